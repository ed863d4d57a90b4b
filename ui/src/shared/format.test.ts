import { describe, expect, it } from 'vitest';
import { formatBitrate, formatDate, formatDay, formatDayTime, formatPlays, formatRemaining, formatTime, formatTotal, lengthSeconds, relativeTime, songLength, totalLength } from './format';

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

describe('dates in one form', () => {
  it.each([
    ['a catalog day', '2018-06-01', 'Jun 1, 2018'],
    ['a stored moment keeps its day whatever the time zone', '2023-12-31T23:59:59.000+00:00', 'Dec 31, 2023'],
    ['a local file time', '2024-05-01T18:03:09', 'May 1, 2024'],
    ['the first of January', '2020-01-01', 'Jan 1, 2020'],
    ['a leap day', '2024-02-29', 'Feb 29, 2024'],
    ['not a leap year: shown as given', '2023-02-29', '2023-02-29'],
    ['month 13: shown as given', '2019-13-02', '2019-13-02'],
    ['free text: shown as given', 'Early 2018', 'Early 2018'],
    ['a display form already', 'Jun 1, 2018 · Leaked: 2020', 'Jun 1, 2018 · Leaked: 2020'],
    ['nothing', '', ''],
  ])('%s', (_, text, want) => {
    expect(formatDate(text)).toBe(want);
  });

  it('a moment in seconds is the local day', () => {
    const at = new Date(2021, 2, 7, 12, 0, 0).getTime() / 1000;
    expect(formatDay(at)).toBe('Mar 7, 2021');
    expect(formatDay(0)).toBe('');
    expect(formatDayTime(new Date(2021, 2, 7, 9, 5, 0).getTime() / 1000)).toBe('Mar 7, 2021, 09:05');
    expect(formatDayTime(-1)).toBe('');
  });
});

describe('bitrates', () => {
  it.each<[unknown, string]>([
    [320, '320 kbps'],
    ['320', '320 kbps'],
    ['320kbps', '320 kbps'],
    ['256 kb/s', '256 kbps'],
    ['128k', '128 kbps'],
    [320000, '320 kbps'],
    ['1411200 bps', '1,411 kbps'],
    [191.6, '192 kbps'],
    ['VBR', 'VBR'],
    ['~245 kbps', '~245 kbps'],
    [0, '0'],
    [null, ''],
    ['', ''],
  ])('%o -> %s', (value, want) => {
    expect(formatBitrate(value)).toBe(want);
  });
});
