import { useEffect, useLayoutEffect } from 'preact/hooks';
import { songById } from '../catalog/catalog';
import { formatTime } from '../shared/format';
import { Icon } from '../shared/Icon';
import { markedParts } from './lyricsHits';
import { askLyrics, canSearchLyrics, lyricsAnswer, openHit } from './lyricsSearch';

/** The search's "in the lyrics" section: lines that hold the query's words, marked, with where
 *  in the song they are. Shown only while the native index answers this very query. */
export function LyricsResults({ q }: { q: string }) {
  const able = canSearchLyrics();
  useEffect(() => {
    if (able) askLyrics(q);
  }, [q, able]);
  const answer = lyricsAnswer.value;
  // For the keystroke-to-list figure: when a new answer is on the page.
  useLayoutEffect(() => {
    if (answer) performance.mark('lyrics-results-committed', { detail: answer.query });
  }, [answer]);
  if (!able || !answer || answer.query !== q.trimStart() || answer.hits.length === 0) return null;
  return (
    <section class="lyrics-results" aria-label="in the lyrics" data-role="lyrics-results" data-query={answer.query}>
      <h2>in the lyrics</h2>
      <ul>
        {answer.hits.map((hit) => {
          const song = songById(hit.id)!;
          return (
            <li key={`${hit.id}:${hit.line}`}>
              <button
                class="lyrics-hit glass"
                data-song={hit.id}
                data-line={hit.line}
                title={hit.start !== null ? `play from ${formatTime(hit.start)}` : 'open at this line'}
                onClick={() => void openHit(hit)}
              >
                <Icon name={hit.start !== null ? 'play' : 'lyrics'} size={15} />
                <span class="lyrics-hit-text">
                  <span class="lyrics-hit-line">
                    {markedParts(hit.text, hit.words[0], hit.words[1]).map((part, i) => (part.marked ? <mark key={i}>{part.text}</mark> : part.text))}
                  </span>
                  <span class="lyrics-hit-song muted">
                    {song.title} · {song.author}
                  </span>
                </span>
                {hit.start !== null && <span class="lyrics-hit-at muted">{formatTime(hit.start)}</span>}
              </button>
            </li>
          );
        })}
      </ul>
    </section>
  );
}
