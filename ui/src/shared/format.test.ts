import { describe, expect, it } from 'vitest';
import { formatPlays, formatRemaining, formatTime, songLength } from './format';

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

  it('prefers the whole-seconds duration over the length text', () => {
    expect(songLength(185, '3:04')).toBe('3:05');
    expect(songLength(0, '~3 min')).toBe('~3 min');
    expect(songLength(0, null)).toBe('');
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
