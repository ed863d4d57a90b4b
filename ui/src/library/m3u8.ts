// Playlists as M3U8 text, so they can leave the player and come back. An exported line carries the
// song's media address; an imported line is matched back to a catalog song by its path, whether the
// address is absolute (any host) or relative to the file, and failing that by the "artist - title"
// its EXTINF line (or its file name) gives, then by the title alone: lists from other players
// point at files the catalog never had.

import { audioUrl } from '../catalog/media';

export interface M3uSong {
  id: number;
  title: string;
  author: string;
  path: string;
  dur: number;
}

export function exportM3u8(name: string, songs: readonly M3uSong[], mediaBase: string): string {
  const lines = ['#EXTM3U', `#PLAYLIST:${oneLine(name)}`];
  for (const s of songs) {
    const seconds = Number.isFinite(s.dur) && s.dur > 0 ? Math.round(s.dur) : -1;
    lines.push(`#EXTINF:${seconds},${oneLine(s.author ? `${s.author} - ${s.title}` : s.title)}`);
    lines.push(audioUrl(mediaBase, s.path));
  }
  return `${lines.join('\n')}\n`;
}

function oneLine(text: string): string {
  return text.replace(/[\r\n]+/g, ' ').trim();
}

export interface M3uImport {
  name: string | null;
  ids: number[];
  /** Entries that match no catalog song, by their title when the file gives one. */
  unknown: string[];
  /** How many entries were matched which way. */
  matched: { address: number; artistTitle: number; title: number };
}

/** Titles and "artist - title" texts compared without case, spacing or dash style. */
function textKey(text: string): string {
  return text.normalize('NFKC').toLowerCase().replace(/[\u2010-\u2015]/g, '-').replace(/\s+/g, ' ').trim();
}

/** The file name without its folders and extension: "Artist - Title" in many players' lists. */
function baseName(address: string): string {
  let p = address.trim().replace(/\\/g, '/').replace(/[?#].*$/, '');
  try {
    p = decodeURIComponent(p);
  } catch {
    /* keep the text as written */
  }
  return p.slice(p.lastIndexOf('/') + 1).replace(/\.[a-z0-9]{1,5}$/i, '');
}

/** The title part of "artist - title"; the whole text when it has no such dash. */
function titlePart(text: string): string {
  const at = text.indexOf(' - ');
  return at === -1 ? text : text.slice(at + 3);
}

function normalise(path: string): string {
  let p = path.trim().replace(/\\/g, '/');
  try {
    p = decodeURI(p);
  } catch {
    /* keep the text as written */
  }
  return p.replace(/^\/+|\/+$/g, '').toLowerCase();
}

/** Strips what can come before a catalog path: a scheme and host, then the media folders. */
function candidates(address: string): string[] {
  let p = address.trim().replace(/\\/g, '/');
  p = p.replace(/^[a-z][a-z0-9+.-]*:\/\/[^/]*/i, '').replace(/^file:\/*/i, '').replace(/[?#].*$/, '');
  p = p.replace(/^(\.\.?\/)+/, '').replace(/^[a-z]:\//i, '');
  const out = [normalise(p)];
  const at = p.toLowerCase().lastIndexOf('/songs/');
  if (at !== -1) out.unshift(normalise(p.slice(at + 7)));
  else if (p.toLowerCase().startsWith('songs/')) out.unshift(normalise(p.slice(6)));
  return out;
}

export function importM3u8(text: string, songs: readonly M3uSong[]): M3uImport {
  const byPath = new Map<string, number>();
  const byArtistTitle = new Map<string, number>();
  const byTitle = new Map<string, number>();
  // The first song of the catalog's order wins a shared title, as it does in the lists.
  const keep = (map: Map<string, number>, key: string, id: number) => {
    if (key && !map.has(key)) map.set(key, id);
  };
  for (const s of songs) {
    if (s.path) byPath.set(normalise(s.path), s.id);
    if (s.author) keep(byArtistTitle, textKey(`${s.author} - ${s.title}`), s.id);
    keep(byTitle, textKey(s.title), s.id);
  }
  const result: M3uImport = { name: null, ids: [], unknown: [], matched: { address: 0, artistTitle: 0, title: 0 } };
  const find = (line: string, extTitle: string | null): [number, keyof M3uImport['matched']] | null => {
    const byAddress = candidates(line).map((c) => byPath.get(c)).find((x) => x !== undefined);
    if (byAddress !== undefined) return [byAddress, 'address'];
    const named = [extTitle, baseName(line)].filter((t): t is string => !!t);
    for (const t of named) {
      const id = byArtistTitle.get(textKey(t));
      if (id !== undefined) return [id, 'artistTitle'];
    }
    if (extTitle) {
      const id = byTitle.get(textKey(extTitle)) ?? byTitle.get(textKey(titlePart(extTitle)));
      if (id !== undefined) return [id, 'title'];
    }
    return null;
  };
  let pendingTitle: string | null = null;
  for (const raw of text.replace(/^\uFEFF/, '').split(/\r\n|\r|\n/)) {
    const line = raw.trim();
    if (!line) continue;
    if (line.startsWith('#')) {
      if (line.startsWith('#EXTINF:')) {
        // The duration ends at the first comma; the title may hold more commas.
        const comma = line.indexOf(',');
        pendingTitle = comma === -1 ? null : line.slice(comma + 1).trim() || null;
      } else if (line.startsWith('#PLAYLIST:')) result.name = line.slice(10).trim() || null;
      continue;
    }
    const found = find(line, pendingTitle);
    if (found === null) result.unknown.push(pendingTitle ?? line);
    else {
      result.ids.push(found[0]);
      result.matched[found[1]]++;
    }
    pendingTitle = null;
  }
  return result;
}

/** What the listener is told of an import: "12 songs · 8 by address, 3 by artist and title, 1 by
 *  title"; only the ways that matched are named. */
export function importSummary(found: M3uImport): string {
  const n = found.ids.length;
  const ways = [
    [found.matched.address, 'by address'],
    [found.matched.artistTitle, 'by artist and title'],
    [found.matched.title, 'by title'],
  ] as const;
  const named = ways.filter(([k]) => k > 0).map(([k, how]) => `${k.toLocaleString('en-US')} ${how}`);
  return `${n.toLocaleString('en-US')} ${n === 1 ? 'song' : 'songs'}${named.length ? ` · ${named.join(', ')}` : ''}`;
}

/** A file name from a playlist's name: no separators, no dots leading anywhere. */
export function m3uFileName(name: string): string {
  const base = name.replace(/[\\/:*?"<>|\u0000-\u001f]+/g, ' ').replace(/\.{2,}/g, '.').replace(/^[.\s]+|[.\s]+$/g, '').trim();
  return `${base || 'playlist'}.m3u8`;
}
