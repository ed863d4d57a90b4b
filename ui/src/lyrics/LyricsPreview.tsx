import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { bridge } from '../bridge/handle';
import type { SongDetail } from '../catalog/song';
import { lyricsFocus } from '../search/lyricsSearch';
import { Icon } from '../shared/Icon';
import { Menu, type MenuItem } from '../shared/Menu';
import { LyricsLines } from './LyricsLines';
import { layoutLyrics, plainText, type LyricsLayout } from './timing';

/** The forms "save lyrics as…" offers, as far as the lyrics have the timing for them. */
function saveForms(layout: LyricsLayout, save: (form: string) => void): MenuItem[] {
  const items: MenuItem[] = [];
  if (layout.kind === 'words') items.push({ label: 'word-timed .lrc', action: () => save('words') });
  if (layout.kind === 'words' || layout.kind === 'lines') items.push({ label: 'line-timed .lrc', action: () => save('lines') });
  items.push({ label: 'plain .lrc', action: () => save('plain') });
  items.push({ label: 'timed text .ttml', action: () => save('ttml') });
  return items;
}

/** The song page's lyrics: the whole text, to read, to save as a file or to copy. */
export function LyricsPreview({ songId, detail, loading }: { songId: number; detail: SongDetail | null; loading: boolean }) {
  const layout = useMemo(() => layoutLyrics(detail), [detail]);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const focus = lyricsFocus.value;
  const focusLine = focus && focus.id === songId ? focus.line : null;

  // A lyrics search without timing led here: show that line.
  useEffect(() => {
    if (focusLine === null || layout.kind === 'none') return;
    const line = root.current?.querySelector<HTMLElement>(`[data-line="${focusLine}"]`);
    line?.classList.add('found');
    line?.scrollIntoView({ block: 'center' });
  }, [focusLine, layout]);

  const b = bridge();
  const canSave = songId > 0 && typeof b?.saveLyricsAs === 'function';
  return (
    <div class="glass lyrics-preview" ref={root}>
      <div class="lyrics-preview-head">
        <h2>lyrics</h2>
        {layout.kind !== 'none' && (
          <div class="lyrics-preview-actions">
            {canSave && (
              <button
                class="pill small"
                data-action="save-lyrics"
                aria-haspopup="menu"
                onClick={(e) => {
                  const r = e.currentTarget.getBoundingClientRect();
                  setMenu({ x: r.left, y: r.bottom + 6 });
                }}
              >
                <Icon name="saved" size={14} /> save lyrics as…
              </button>
            )}
            <button class="pill small" data-action="copy-lyrics" onClick={() => b?.copyText(plainText(layout))}>
              copy lyrics
            </button>
          </div>
        )}
      </div>
      {loading && !detail && <div class="muted small-note">fetching lyrics…</div>}
      {detail && layout.kind === 'none' && <div class="muted small-note">no lyrics for this song.</div>}
      {layout.kind !== 'none' && <LyricsLines layout={layout} />}
      {menu && <Menu x={menu.x} y={menu.y} items={saveForms(layout, (form) => b?.saveLyricsAs?.(songId, form))} onClose={() => setMenu(null)} />}
    </div>
  );
}
