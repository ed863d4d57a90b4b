import { describe, expect, it } from 'vitest';
import { folderList, groupAlbums, groupArtists, localArtUrl, parseLocal, parseScanStatus, scanLine, type LocalSong } from './localMusic';

function song(id: number, title: string, author: string, era: string | null, track: number | null, localArt = false): LocalSong {
  return {
    id, title, author, era, track, localArt, local: true, folder: '/m', size: 1, nativeUrl: '', path: `/m/${title}.mp3`,
    img: null, dur: 60, len: '1:00', cat: 'local', created: '2024-01-01T00:00:00', plays: 0, prod: null, eng: null, loc: null,
    rec: null, rel: null, prev: null, leaked: null, leakType: null, up: null, src: 'local', alt: [], disp: null, sub: null,
    lyr: false, wt: false, est: false,
  };
}

describe('local music', () => {
  it('keeps only usable records from the index text', () => {
    const text = JSON.stringify([song(-1, 'a', 'x', null, null), { id: 5, title: 't', author: 'a' }, { id: -2 }, 'junk']);
    expect(parseLocal(text).map((s) => s.id)).toEqual([-1]);
    expect(parseLocal('not json')).toEqual([]);
    expect(parseLocal('{"id": -1}')).toEqual([]);
  });

  it('groups albums case-insensitively, ordered by track, loose songs last', () => {
    const albums = groupAlbums([
      song(-1, 'ten', 'Zephra', 'Night', 10),
      song(-2, 'loose', 'Someone', null, null),
      song(-3, 'two', 'Zephra', 'night', 2, true),
      song(-4, 'one', 'Other', 'Alpha', 1),
    ]);
    expect(albums.map((a) => [a.name, a.songs.map((s) => s.title)])).toEqual([
      ['Alpha', ['one']],
      ['night', ['two', 'ten']],
      ['', ['loose']],
    ]);
    expect(albums[1]!.cover?.id).toBe(-3);
  });

  it('groups artists and counts their albums', () => {
    const artists = groupArtists([song(-1, 'a', 'Zephra', 'One', 1), song(-2, 'b', 'zephra ', 'Two', 1), song(-3, 'c', 'Ana', null, null)]);
    expect(artists.map((a) => [a.name, a.detail, a.songs.length])).toEqual([
      ['Ana', '1 album', 1],
      ['Zephra', '2 albums', 2],
    ]);
  });

  it('reads scan reports and words them', () => {
    expect(parseScanStatus('{"state": "scanning", "files": 12}')).toEqual({ state: 'scanning', files: 12 });
    expect(parseScanStatus('{"state": "failed", "error": "disk gone"}')).toEqual({ state: 'failed', error: 'disk gone' });
    expect(parseScanStatus('garbage')).toEqual({ state: 'idle' });
    expect(scanLine({ state: 'scanning', files: 0 }, 3)).toBe('scanning…');
    expect(scanLine({ state: 'done', count: 1 }, 1)).toBe('1 song found');
    expect(scanLine({ state: 'scanning', files: 12480 }, 3)).toBe('scanning… 12,480 files so far');
    expect(scanLine({ state: 'done', count: 2345 }, 2345)).toBe('2,345 songs found');
    expect(scanLine({ state: 'idle' }, 1200)).toBe('1,200 songs');
    expect(scanLine({ state: 'failed', error: 'x' }, 0)).toBe('the last scan failed: x');
  });

  it('serves covers only for local songs that have one', () => {
    expect(localArtUrl({ id: -42, localArt: true })).toBe('zk://app/__localart/42');
    expect(localArtUrl({ id: -42, localArt: false })).toBeNull();
    expect(localArtUrl({ id: 42, localArt: true })).toBeNull();
  });

  it('reads the folder setting defensively', () => {
    expect(folderList(['/a', 3, '/b'])).toEqual(['/a', '/b']);
    expect(folderList('/a')).toEqual([]);
    expect(folderList(null)).toEqual([]);
  });
});
