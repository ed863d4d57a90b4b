import { catalog, songById } from '../catalog/catalog';
import { navigate } from '../browse/router';
import { playList } from '../player/player';
import { library } from './library';

function when(seconds: number): string {
  return new Date(seconds * 1000).toLocaleString();
}

/** The last plays, newest first, with each song's play count and a way to play it again. */
export function HistoryView() {
  void catalog.value;
  const { history, playCounts } = library.value;
  const rows = history.slice(-200).reverse();
  return (
    <section class="page history-page">
      <header class="page-head">
        <div class="kicker">your library</div>
        <h1 class="view-title">recently played</h1>
      </header>
      {rows.length === 0 && <p class="muted">songs you play show up here.</p>}
      <div class="history-list">
        {rows.map((h, i) => {
          const song = songById(h.id);
          return (
            <div key={`${h.at}:${i}`} class="history-row" data-id={h.id}>
              {song ? (
                <button class="link ellipsis" title={song.title} onClick={() => navigate({ view: 'song', id: h.id })}>{song.title}</button>
              ) : (
                <span class="muted">song #{h.id} (no longer in the catalog)</span>
              )}
              <span class="muted small-note">{song?.author ?? ''}</span>
              <span class="muted small-note tabular" title="plays">{playCounts[String(h.id)] ?? 0}×</span>
              <span class="muted small-note">{when(h.at)}</span>
              <button class="pill small" disabled={!song} onClick={() => playList([h.id], 0)}>play again</button>
            </div>
          );
        })}
      </div>
    </section>
  );
}
