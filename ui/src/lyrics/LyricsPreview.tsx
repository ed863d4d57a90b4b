import { useMemo } from 'preact/hooks';
import type { SongDetail } from '../catalog/song';
import { LyricsLines } from './LyricsLines';
import { layoutLyrics } from './timing';

/** The song page's lyrics: the whole text, to read. */
export function LyricsPreview({ detail, loading }: { detail: SongDetail | null; loading: boolean }) {
  const layout = useMemo(() => layoutLyrics(detail), [detail]);
  return (
    <div class="glass lyrics-preview">
      <h2>lyrics</h2>
      {loading && !detail && <div class="muted small-note">fetching lyrics…</div>}
      {detail && layout.kind === 'none' && <div class="muted small-note">no lyrics for this song.</div>}
      {layout.kind !== 'none' && <LyricsLines layout={layout} />}
    </div>
  );
}
