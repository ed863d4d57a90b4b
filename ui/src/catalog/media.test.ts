import { describe, expect, it } from 'vitest';
import { audioUrl, imageUrl, playableUrl } from './media';

const BASE = 'http://media.test';

describe('addresses', () => {
  it.each([
    ['/2019/a b.mp3/', `${BASE}/songs/2019/a b.mp3`],
    ['HTTPS://x/y.mp3', 'HTTPS://x/y.mp3'],
    ['era/12-song.FLAC', `${BASE}/songs/era/12-song.FLAC`],
    ['', ''],
  ])('audio of %j', (path, url) => {
    expect(audioUrl(BASE, path)).toBe(url);
  });

  it.each([
    ['covers/x.jpg', `${BASE}/images/covers/x.jpg`],
    ['/playlist-covers/p.png', `${BASE}/playlist-covers/p.png`],
    ['liked-songs/l.png', `${BASE}/liked-songs/l.png`],
    ['images/covers/x.png', `${BASE}/images/covers/x.png`],
    ['/covers/x.png/', `${BASE}/images/covers/x.png`],
    ['http://elsewhere/x.png', 'http://elsewhere/x.png'],
    [null, null],
    ['', null],
  ])('image of %j', (img, url) => {
    expect(imageUrl(BASE, img)).toBe(url);
  });

  it('plays a downloaded copy from disk', () => {
    expect(playableUrl(BASE, { id: 42, path: 'a.mp3' }, true)).toBe('zk://app/__dl/42');
    expect(playableUrl(BASE, { id: 42, path: 'a.mp3' }, false)).toBe(`${BASE}/songs/a.mp3`);
  });
});
