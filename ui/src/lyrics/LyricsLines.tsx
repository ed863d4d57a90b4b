import { Fragment } from 'preact';
import type { LyricsLayout } from './timing';

/** The lyrics as lines of word spans; the follower marks them as the song goes. */
export function LyricsLines({ layout, onLine }: { layout: LyricsLayout; onLine?: ((line: number) => void) | undefined }) {
  const timed = layout.kind === 'words' || layout.kind === 'lines';
  return (
    <div class={`lyrics-lines kind-${layout.kind}`}>
      {layout.lines.map((line, li) =>
        line.tokens.length === 0 ? (
          <p key={li} class="lyric-gap" aria-hidden="true" />
        ) : (
          <p
            key={li}
            class={`lyric-line${timed && line.start !== null ? ' timed' : ''}`}
            data-line={li}
            data-start={line.start ?? undefined}
            title={timed && line.start !== null && onLine ? 'play from this line' : undefined}
            tabIndex={timed && line.start !== null && onLine ? 0 : undefined}
            onClick={timed && line.start !== null && onLine ? () => onLine(li) : undefined}
            onKeyDown={
              timed && line.start !== null && onLine
                ? (e) => {
                    if (e.key === 'Enter' || e.key === ' ') {
                      e.preventDefault();
                      onLine(li);
                    }
                  }
                : undefined
            }
          >
            {line.tokens.map((token, ti) => (
              <Fragment key={ti}>
                <span class={token.start !== null ? 'w t' : 'w'}>{token.text}</span>
                {token.space ? ' ' : ''}
              </Fragment>
            ))}
          </p>
        ),
      )}
    </div>
  );
}
