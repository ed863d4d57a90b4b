// The line being sung now, for the places that show one line rather than the whole lyrics.

import { effect } from '@preact/signals';
import { useEffect, useMemo, useState } from 'preact/hooks';
import { details, requestDetail } from '../catalog/details';
import { timeAt } from '../player/clock';
import { anchor, currentSong } from '../player/player';
import { layoutLyrics, momentAt, nextChangeAfter, type LyricsLayout } from './timing';

/** The text of the line at `audioTime`: the current timed line, "" between lines or before the
 *  first, null when the lyrics are not timed. */
export function lineTextAt(layout: LyricsLayout, audioTime: number): string | null {
  if (layout.kind !== 'words' && layout.kind !== 'lines') return null;
  const line = momentAt(layout, audioTime).line;
  return line === -1 ? '' : (layout.lines[line]?.text ?? '');
}

/** The playing song's current lyric line; it wakes at the song's changes, not every frame. */
export function useCurrentLine(): string | null {
  const song = currentSong.value;
  const entry = song ? details.value.get(song.id) : undefined;
  const detail = entry?.state === 'ready' ? entry.record : null;
  const layout = useMemo(() => layoutLyrics(detail), [detail]);
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    if (song) requestDetail(song.id);
  }, [song?.id]);
  useEffect(() => {
    let wake: ReturnType<typeof setTimeout> | null = null;
    const stop = effect(() => {
      const from = anchor.value;
      const show = () => {
        wake = null;
        const at = timeAt(from, performance.now());
        setText(lineTextAt(layout, at));
        const next = from.moving ? nextChangeAfter(layout, at) : null;
        if (next !== null) wake = setTimeout(show, (next - at) * 1000 + 4);
      };
      if (wake) clearTimeout(wake);
      show();
    });
    return () => {
      stop();
      if (wake) clearTimeout(wake);
    };
  }, [layout]);
  return text;
}
