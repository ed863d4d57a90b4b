// The line being sung now, for the places that show one line rather than the whole lyrics.

import { useEffect, useMemo, useState } from 'preact/hooks';
import { details, requestDetail } from '../catalog/details';
import { currentSong } from '../player/player';
import { layoutLyrics, momentAt, type LyricsLayout } from './timing';
import { atLyricsChanges } from './wake';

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
  useEffect(() => atLyricsChanges(layout, (at) => setText(lineTextAt(layout, at))), [layout]);
  return text;
}
