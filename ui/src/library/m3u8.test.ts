import { describe, expect, it } from 'vitest';
import { exportM3u8, importM3u8, importSummary, m3uFileName } from './m3u8';

const BASE = 'http://127.0.0.1:9000/media';
const SONGS = [
  { id: 1, title: 'Night, Again, Slowly', author: 'Zephra', path: 'era one/night again.mp3', dur: 201.4 },
  { id: 2, title: 'Über Ñandú 東京', author: 'Zéphra', path: '/era two/uber.m4a', dur: 95 },
  { id: 3, title: 'No Author', author: '', path: 'loose/x.ogg', dur: 0 },
];

describe('M3U8 export', () => {
  it('writes the header, EXTINF lines and media addresses', () => {
    const text = exportM3u8('Mine', SONGS, BASE);
    expect(text.split('\n')).toEqual([
      '#EXTM3U',
      '#PLAYLIST:Mine',
      '#EXTINF:201,Zephra - Night, Again, Slowly',
      `${BASE}/songs/era one/night again.mp3`,
      '#EXTINF:95,Zéphra - Über Ñandú 東京',
      `${BASE}/songs/era two/uber.m4a`,
      '#EXTINF:-1,No Author',
      `${BASE}/songs/loose/x.ogg`,
      '',
    ]);
  });

  it('comes back as the same songs in the same order, with its name', () => {
    const back = importM3u8(exportM3u8('Mine', [SONGS[2]!, SONGS[0]!, SONGS[1]!], BASE), SONGS);
    expect(back).toEqual({ name: 'Mine', ids: [3, 1, 2], unknown: [], matched: { address: 3, artistTitle: 0, title: 0 } });
  });
});

describe('M3U8 import', () => {
  it.each([
    ['relative to the file', 'era one/night again.mp3', 1],
    ['relative with dots', '../songs/era%20one/night%20again.mp3', 1],
    ['absolute on another host', 'https://example.org/x/songs/era two/uber.m4a', 2],
    ['a Windows path', 'C:\\Music\\songs\\loose\\x.ogg', 3],
    ['case and a query', 'http://h/songs/ERA ONE/Night Again.mp3?x=1', 1],
    ['encoded non-ASCII', `${BASE}/songs/era%20two/uber.m4a`, 2],
  ])('maps an address %s', (_case, line, id) => {
    expect(importM3u8(`#EXTM3U\n${line}\n`, SONGS).ids).toEqual([id]);
  });

  it('reports unknown songs by their EXTINF title, commas and all', () => {
    const text = '\uFEFF#EXTM3U\r\n#EXTINF:12,Somebody - Gone, Gone, Gone\r\nhttp://h/songs/nowhere.mp3\r\nera one/night again.mp3\r\nplain/unknown.mp3\r\n';
    expect(importM3u8(text, SONGS)).toMatchObject({ name: null, ids: [1], unknown: ['Somebody - Gone, Gone, Gone', 'plain/unknown.mp3'] });
  });

  it('takes no title from an EXTINF line over to the next entry', () => {
    const text = '#EXTINF:1,First\nera one/night again.mp3\nmissing.mp3\n';
    expect(importM3u8(text, SONGS).unknown).toEqual(['missing.mp3']);
  });
});

describe('M3U8 import by name', () => {
  const SHARED = [...SONGS, { id: 4, title: 'Night, Again, Slowly', author: 'Someone Else', path: 'elsewhere/n.mp3', dur: 0 }];
  it.each<[string, string, number | null, 'address' | 'artistTitle' | 'title' | null]>([
    ['artist - title from EXTINF', '#EXTINF:201,Zephra - Night, Again, Slowly\nD:/rips/track01.flac', 1, 'artistTitle'],
    ['without case, spacing or dash style', '#EXTINF:-1,zéphra  –  über ñandú 東京\n/x/01.mp3', 2, 'artistTitle'],
    ['artist - title from the file name', 'C:\\Music\\Zephra - Night, Again, Slowly.mp3', 1, 'artistTitle'],
    ['a file name with encoded spaces', 'http://h/a/Zephra%20-%20Night%2C%20Again%2C%20Slowly.mp3', 1, 'artistTitle'],
    ['the title alone', '#EXTINF:95,Über Ñandú 東京\n/x/02.mp3', 2, 'title'],
    ['the title after another artist', '#EXTINF:95,Some DJ - No Author\n/x/03.mp3', 3, 'title'],
    ['a shared title goes to the first in catalog order', '#EXTINF:1,Night, Again, Slowly\n/x/04.mp3', 1, 'title'],
    ['the artist picks among shared titles', '#EXTINF:1,Someone Else - Night, Again, Slowly\n/x/05.mp3', 4, 'artistTitle'],
    ['the address still comes first', '#EXTINF:1,Zephra - Über Ñandú 東京\nera one/night again.mp3', 1, 'address'],
    ['nothing matches', '#EXTINF:1,Zephra - Never Made\n/x/06.mp3', null, null],
    ['a bare file name is no title', 'x/No Author.mp3', null, null],
  ])('%s', (_, body, id, how) => {
    const found = importM3u8(`#EXTM3U\n${body}\n`, SHARED);
    expect(found.ids).toEqual(id === null ? [] : [id]);
    const counted = Object.entries(found.matched).filter(([, n]) => n > 0).map(([k]) => k);
    expect(counted).toEqual(how === null ? [] : [how]);
  });

  it('says how many matched which way', () => {
    expect(importSummary({ name: null, ids: [1, 2, 3, 4], unknown: [], matched: { address: 2, artistTitle: 1, title: 1 } })).toBe('4 songs · 2 by address, 1 by artist and title, 1 by title');
    expect(importSummary({ name: null, ids: [1], unknown: ['x'], matched: { address: 0, artistTitle: 0, title: 1 } })).toBe('1 song · 1 by title');
    expect(importSummary({ name: null, ids: [], unknown: ['x'], matched: { address: 0, artistTitle: 0, title: 0 } })).toBe('0 songs');
  });
});

describe('export file names', () => {
  it.each([
    ['Mine', 'Mine.m3u8'],
    ['../../etc/passwd', 'etc passwd.m3u8'],
    ['a/b\\c', 'a b c.m3u8'],
    ['...', 'playlist.m3u8'],
    ['東京 mix', '東京 mix.m3u8'],
  ])('%s gives %s', (name, file) => {
    expect(m3uFileName(name)).toBe(file);
  });
});
