import { describe, expect, it } from 'vitest';
import { formatPlays, formatRemaining, formatTime, formatTotal, lengthSeconds, relativeTime, songLength, totalLength } from './format';

describe('time', () => {
  it.each([
    [0, '0:00'],
    [5.9, '0:05'],
    [65, '1:05'],
    [600, '10:00'],
    [3725, '1:02:05'],
    [-3, '0:00'],
    [NaN, '0:00'],
    [Infinity, '0:00'],
  ])('%s s -> %s', (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });

  it('shows the time left, never below zero', () => {
    expect(formatRemaining(10, 70)).toBe('-1:00');
    expect(formatRemaining(80, 70)).toBe('-0:00');
    expect(formatRemaining(0, NaN)).toBe('-0:00');
  });

  it.each([
    { dur: 185, len: '3:04', seconds: 185, shown: '3:05' },
    { dur: 0, len: '1:23', seconds: 83, shown: '1:23' },
    { dur: 0, len: '01:23', seconds: 83, shown: '1:23' },
    { dur: 0, len: '1:02:03', seconds: 3723, shown: '1:02:03' },
    { dur: 0, len: '83', seconds: 83, shown: '1:23' },
    { dur: 0, len: ' 83 s ', seconds: 83, shown: '1:23' },
    { dur: 0, len: '~3 min', seconds: null, shown: '–' },
    { dur: 0, len: '1:75', seconds: null, shown: '–' },
    { dur: 0, len: '0:00', seconds: null, shown: '–' },
    { dur: NaN, len: null, seconds: null, shown: '–' },
  ])('length $dur / $len -> $shown', ({ dur, len, seconds, shown }) => {
    expect(lengthSeconds(dur, len)).toBe(seconds);
    expect(songLength(dur, len)).toBe(shown);
  });

  it.each([
    { songs: [{ dur: 3600, len: null }, { dur: 0, len: '05:00' }], text: '1 h 5 min' },
    { songs: [{ dur: 0, len: '2:30' }, { dur: 0, len: null }], text: 'about 3 min' },
    { songs: [{ dur: 0, len: null }], text: '' },
    { songs: [{ dur: 20, len: null }], text: '1 min' },
  ])('total of $songs.length songs -> "$text"', ({ songs, text }) => {
    expect(formatTotal(totalLength(songs))).toBe(text);
  });

  it.each([
    [0, '0'],
    [999, '999'],
    [1250, '1.2k'],
    [34567, '34k'],
    [1_560_000, '1.5M'],
  ])('plays %s -> %s', (n, text) => {
    expect(formatPlays(n)).toBe(text);
  });
});

describe('relativeTime', () => {
  // Local noon, so that "yesterday" and the days before do not depend on the time zone's hours.
  const now = new Date(2026, 5, 10, 12, 0, 0).getTime() / 1000;
  it.each([
    [10, 'just now'],
    [5 * 60, '5 min ago'],
    [3 * 3600, '3 h ago'],
    [13 * 3600, 'yesterday'],
    [35 * 3600, 'yesterday'],
    [3 * 86400, '3 days ago'],
    [8 * 86400, 'Jun 2'],
    [400 * 86400, 'May 6, 2025'],
    [-30, 'just now'],
  ])('%s s before -> %s', (ago, text) => {
    expect(relativeTime(now - ago, now)).toBe(text);
  });
});
