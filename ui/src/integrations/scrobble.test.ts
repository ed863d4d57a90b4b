import { describe, expect, it } from 'vitest';
import { neededSeconds, PlayTracker } from './scrobble';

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
    expect(play.due(200)).toBe(false);
    play.observe(100, false);
    expect(play.due(200)).toBe(true);
    play.scrobbled = true;
    expect(play.due(200)).toBe(false);
    const long = new PlayTracker(0);
    for (let t = 0; t <= 240; t += 1) long.observe(t, false);
    expect(long.due(1000)).toBe(true);
    expect(long.due(25)).toBe(false);
  });
});
