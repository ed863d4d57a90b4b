import { describe, expect, it } from 'vitest';
import { exportM3u8, importM3u8, m3uFileName } from './m3u8';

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
    expect(back).toEqual({ name: 'Mine', ids: [3, 1, 2], unknown: [] });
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
    expect(importM3u8(text, SONGS)).toEqual({ name: null, ids: [1], unknown: ['Somebody - Gone, Gone, Gone', 'plain/unknown.mp3'] });
  });

  it('takes no title from an EXTINF line over to the next entry', () => {
    const text = '#EXTINF:1,First\nera one/night again.mp3\nmissing.mp3\n';
    expect(importM3u8(text, SONGS).unknown).toEqual(['missing.mp3']);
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
