import { describe, expect, it } from 'vitest';
import { neededSeconds, PlayTracker } from './scrobble';
import { playCountSeconds } from '../player/playCount';

describe('the played rule', () => {
  it.each([
    [30, null],
    [20, null],
    [31, 15.5],
    [200, 100],
    [480, 240],
    [3600, 240],
    [0, null],
    [Number.NaN, null],
  ])('a song of %s s counts after %s s', (length, needed) => {
    expect(neededSeconds(length)).toBe(needed);
  });
});

describe('the play count rule', () => {
  it.each([
    [200, 30],
    [50, 25],
    [60, 30],
    [20, 19.25],
    [0, 30],
    [Number.NaN, 30],
  ])('a song of %s s counts after %s s', (length, needed) => {
    expect(playCountSeconds(length)).toBe(needed);
  });

  it('skipping through songs never counts', () => {
    const play = new PlayTracker(0);
    play.observe(0, false);
    play.observe(0.4, false);
    play.observe(120, true); // a seek near the end
    play.observe(120.3, false);
    expect(play.due(200, playCountSeconds)).toBe(false);
  });
});

describe('heard time', () => {
  it('counts playing time, not seeks or pauses', () => {
    const play = new PlayTracker(1000);
    for (let t = 0; t <= 60; t += 0.5) play.observe(t, false);
    expect(play.heard).toBeCloseTo(60);
    play.observe(150, true); // a seek forward
    play.observe(151, false);
    expect(play.heard).toBeCloseTo(61);
    play.rest(); // paused, then resumed elsewhere
    play.observe(170, false);
    play.observe(171, false);
    expect(play.heard).toBeCloseTo(62);
    play.observe(10, false); // backwards: nothing
    expect(play.heard).toBeCloseTo(62);
  });

  it('is due once, at half the length or four minutes', () => {
    const play = new PlayTracker(0);
    for (let t = 0; t < 99; t += 1) play.observe(t, false);
    expect(play.due(200, neededSeconds)).toBe(false);
    play.observe(100, false);
    expect(play.due(200, neededSeconds)).toBe(true);
    play.counted = true;
    expect(play.due(200, neededSeconds)).toBe(false);
    const long = new PlayTracker(0);
    for (let t = 0; t <= 240; t += 1) long.observe(t, false);
    expect(long.due(1000, neededSeconds)).toBe(true);
    expect(long.due(25, neededSeconds)).toBe(false);
  });
});
