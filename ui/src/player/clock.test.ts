import { describe, expect, it } from 'vitest';
import { drawMotion, pointerTime, PositionClock, seekKeyTarget, progressMotion, seekTexts, TEXT_TICK_MS, type Anchor, type Every, type Moving } from './clock';

/** A page clock that tests step: timers fire as time passes. */
function fakeTime() {
  let now = 0;
  const timers: Array<{ every: number; due: number; run: () => void; live: boolean }> = [];
  const every: Every = (ms, run) => {
    const timer = { every: ms, due: now + ms, run, live: true };
    timers.push(timer);
    return () => (timer.live = false);
  };
  const advance = (ms: number) => {
    const end = now + ms;
    for (;;) {
      const next = timers.filter((t) => t.live).sort((a, b) => a.due - b.due)[0];
      if (!next || next.due > end) break;
      now = next.due;
      next.due += next.every;
      next.run();
    }
    now = end;
  };
  return { every, advance, now: () => now };
}

/** A song that plays from `at` in real time once `playing` is set, as the engine reports it. */
function playingSong(time: ReturnType<typeof fakeTime>) {
  const song = { at: 0, since: 0, moving: false };
  return {
    read: () => ({ seconds: song.moving ? song.at + (time.now() - song.since) / 1000 : song.at, moving: song.moving }),
    play: () => Object.assign(song, { since: time.now(), moving: true }),
    pause: () => Object.assign(song, { at: song.at + (time.now() - song.since) / 1000, moving: false }),
    jump: (at: number) => Object.assign(song, { at, since: time.now() }),
  };
}

function clockUnderTest() {
  const time = fakeTime();
  const song = playingSong(time);
  const positions: number[] = [];
  const anchors: Anchor[] = [];
  const clock = new PositionClock(song.read, { position: (s) => positions.push(s), anchor: (a) => anchors.push(a) }, time.every, time.now);
  return { time, song, clock, positions, anchors };
}

describe('the position clock', () => {
  it('publishes the position at most four times a second while a song plays', () => {
    const { time, song, clock, positions } = clockUnderTest();
    song.play();
    clock.start();
    clock.start(); // a second play event starts no second tick
    time.advance(10_000);
    expect(positions.length).toBeLessThanOrEqual(1 + (10_000 / TEXT_TICK_MS));
    expect(positions.length).toBeGreaterThanOrEqual(10_000 / TEXT_TICK_MS);
    expect(positions.at(-1)).toBeCloseTo(10);
  });

  it('anchors once while the song runs on, and again after a seek or a pause', () => {
    const { time, song, clock, anchors } = clockUnderTest();
    song.play();
    clock.start();
    time.advance(5_000);
    expect(anchors).toEqual([{ at: 0, stamp: 0, moving: true }]);

    song.jump(60); // the engine moved without the page asking (a seek from the system's controls)
    time.advance(TEXT_TICK_MS);
    expect(anchors.at(-1)).toMatchObject({ moving: true });
    expect(anchors.at(-1)!.at).toBeCloseTo(60 + TEXT_TICK_MS / 1000);

    song.pause();
    time.advance(TEXT_TICK_MS);
    expect(anchors.at(-1)).toMatchObject({ moving: false });
    expect(clock.running).toBe(false);
    const settled = anchors.length;
    time.advance(10_000);
    expect(anchors.length).toBe(settled);
  });

  it('holds a still place without ticking', () => {
    const { time, clock, positions, anchors } = clockUnderTest();
    clock.hold(42);
    clock.hold(42);
    time.advance(5_000);
    expect(positions).toEqual([42, 42]);
    expect(anchors).toEqual([{ at: 42, stamp: 0, moving: false }]);
  });
});

describe('the progress bar', () => {
  it.each([
    ['playing: on to the end over the time left', { at: 30, stamp: 1000, moving: true }, 120, 3000, { from: 32 / 120, to: 1, ms: 88_000 }],
    ['paused: stands where it is', { at: 30, stamp: 1000, moving: false }, 120, 9000, { from: 0.25, to: 0.25, ms: 0 }],
    ['length unknown: empty', { at: 30, stamp: 0, moving: true }, 0, 0, { from: 0, to: 0, ms: 0 }],
    ['past the end: full and still', { at: 130, stamp: 0, moving: true }, 120, 0, { from: 1, to: 1, ms: 0 }],
  ])('%s', (_, anchor, length, now, motion) => {
    const got = progressMotion(anchor, length, now);
    expect(got.from).toBeCloseTo(motion.from);
    expect(got.to).toBe(motion.to);
    expect(got.ms).toBeCloseTo(motion.ms);
  });

  it('is drawn by its transform alone: one animation, nothing per frame', () => {
    const runs: Array<{ keyframes: Keyframe[]; options: KeyframeAnimationOptions; cancelled: boolean }> = [];
    const el: Moving = {
      style: { transform: '' },
      animate(keyframes, options) {
        const run = { keyframes, options, cancelled: false };
        runs.push(run);
        return { cancel: () => (run.cancelled = true) };
      },
    };
    const stop = drawMotion(el, { from: 0.25, to: 1, ms: 90_000 }, (f) => `scaleX(${f})`);
    expect(el.style.transform).toBe('scaleX(0.25)');
    expect(runs).toHaveLength(1);
    expect(runs[0]!.keyframes).toEqual([{ transform: 'scaleX(0.25)' }, { transform: 'scaleX(1)' }]);
    expect(runs[0]!.options).toMatchObject({ duration: 90_000, easing: 'linear' });
    stop();
    expect(runs[0]!.cancelled).toBe(true);

    drawMotion(el, { from: 0.5, to: 0.5, ms: 0 }, (f) => `scaleX(${f})`);
    expect(el.style.transform).toBe('scaleX(0.5)');
    expect(runs).toHaveLength(1);
  });
});

describe('the seek bar texts', () => {
  it('change together once a second, whatever fraction the length has', () => {
    for (const length of [215, 215.376, 215.9]) {
      const moments: number[] = [];
      let last = '';
      // The text tick over 20 s of a playing song, started at an odd place.
      for (let ms = 0; ms <= 20_000; ms += TEXT_TICK_MS) {
        const t = seekTexts(3.1 + ms / 1000, length);
        const shown = `${t.elapsed} ${t.remaining} ${t.now}`;
        if (shown !== last && last !== '') moments.push(ms);
        last = shown;
      }
      expect(moments).toHaveLength(20);
      expect(new Set(moments.map((ms) => ms % 1000)).size).toBe(1);
    }
  });

  it.each([
    [0, 215.376, '0:00', '-3:35'],
    [0.9, 215.376, '0:00', '-3:35'],
    [62.5, 215.376, '1:02', '-2:33'],
    [215.2, 215.376, '3:35', '-0:00'],
    [300, 215.376, '5:00', '-0:00'],
    [12, 0, '0:12', '-0:00'],
    [Number.NaN, Number.NaN, '0:00', '-0:00'],
  ])('at %s s of %s s shows %s and %s', (at, length, elapsed, remaining) => {
    expect(seekTexts(at, length)).toMatchObject({ elapsed, remaining });
  });
});

describe('the time under the pointer', () => {
  it.each([
    ['the middle of the track', 150, 100, 200, 60, 15],
    ['left of the track is the start', 40, 100, 200, 60, 0],
    ['right of the track is the end', 400, 100, 200, 60, 60],
    ['a song without a length', 150, 100, 200, 0, 0],
    ['a track not laid out yet', 150, 100, 0, 60, 0],
  ])('%s', (_, x, left, width, length, want) => {
    expect(pointerTime(x, left, width, length)).toBeCloseTo(want);
  });
});

describe('the seek slider keys', () => {
  it.each([
    ['right steps on', 'ArrowRight', 30, 200, 35],
    ['up steps on as right does', 'ArrowUp', 30, 200, 35],
    ['left steps back', 'ArrowLeft', 30, 200, 25],
    ['left near the start stops at it', 'ArrowLeft', 3, 200, 0],
    ['right near the end stops at it', 'ArrowRight', 198, 200, 200],
    ['page up takes six steps', 'PageUp', 30, 200, 60],
    ['page down takes six back', 'PageDown', 30, 200, 0],
    ['home is the start', 'Home', 120, 200, 0],
    ['end is the end', 'End', 12, 200, 200],
    ['a song without a length does not move', 'ArrowRight', 0, 0, null],
    ['other keys are the page\'s', 'Enter', 30, 200, null],
  ])('%s', (_, key, at, length, want) => {
    expect(seekKeyTarget(key, at, length, 5)).toBe(want);
  });
});
