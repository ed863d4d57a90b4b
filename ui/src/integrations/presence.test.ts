import { describe, expect, it } from 'vitest';
import { presenceOf } from './presence';
import { song as makeSong } from '../test/songs';
import { readLastfmStatus, lastfmLine, NO_LASTFM } from './integrations';

describe('presence', () => {
  it('is nothing without a song', () => {
    expect(presenceOf(null, true, 3, 100, 'http://m')).toBeNull();
  });

  it('carries the song, its place and the state', () => {
    const song = makeSong({ id: 7, title: 'Glass Hours' });
    const payload = presenceOf(song, false, -2, 180.25, 'http://m')!;
    expect(payload.title).toBe(song.title);
    expect(payload.pos).toBe(0);
    expect(payload.dur).toBe(180.25);
    expect(payload.playing).toBe(false);
  });
});

describe('last.fm status', () => {
  it('reads the object and tolerates odd members', () => {
    expect(readLastfmStatus('{"enabled":false,"ready":true,"connected":true,"user":"bob","pending":false,"error":"","queued":2}'))
      .toEqual({ enabled: false, ready: true, connected: true, user: 'bob', pending: false, error: '', queued: 2 });
    expect(readLastfmStatus('{"user":5,"queued":"x"}')).toEqual(NO_LASTFM);
    expect(readLastfmStatus('nope')).toBeNull();
  });

  it('says where the listener stands', () => {
    expect(lastfmLine(NO_LASTFM)).toBe('enter your api key and shared secret');
    expect(lastfmLine({ ...NO_LASTFM, ready: true, pending: true })).toBe('approve in your browser, then press finish');
    expect(lastfmLine({ ...NO_LASTFM, ready: true, connected: true, user: 'bob' })).toBe('connected as bob');
  });
});
