// The song's place as the page shows it. Reading the audio element on every frame kept a loop of
// style, layout and a full-window composite running for as long as a song played. Instead the
// player keeps an anchor (where the song was at a moment of the page's clock, and whether it moves
// on from there): the progress bar runs from it as a compositor animation, the lyrics schedule
// their next change from it, and the texts follow a tick of at most four a second.

import { formatRemaining, formatTime } from '../shared/format';

/** The times and the position texts change at most this often. */
export const TEXT_TICK_MS = 250;
/** A reading this far from the anchor's own count means the song stalled or jumped. */
export const DRIFT_S = 0.25;

export interface Anchor {
  /** Seconds into the song at `stamp`. */
  at: number;
  /** The page's clock (ms) when the song was at `at`. */
  stamp: number;
  /** Whether the song moves on from there in real time. */
  moving: boolean;
}

export const STILL_AT_START: Anchor = { at: 0, stamp: 0, moving: false };

export function timeAt(anchor: Anchor, nowMs: number): number {
  return anchor.moving ? anchor.at + Math.max(0, nowMs - anchor.stamp) / 1000 : anchor.at;
}

/** Whether a reading of the engine no longer matches the anchor, so a new one is due. */
export function drifted(anchor: Anchor, seconds: number, moving: boolean, nowMs: number): boolean {
  return anchor.moving !== moving || Math.abs(timeAt(anchor, nowMs) - seconds) > DRIFT_S;
}

/** What the seek bar writes for a place in the song. All of it follows the whole second, so a
 *  length with a fraction (as the engine reports most files) does not move the remaining time
 *  at another moment than the elapsed one: one change, one frame, a second. */
/** Where the focused seek slider's key `key` goes from `at` in a song of `length` seconds, held to
 *  the song; null for a key the slider leaves to the page. Page Up/Down take six steps at once. */
export function seekKeyTarget(key: string, at: number, length: number, step: number): number | null {
  if (!(length > 0)) return null;
  const by = (n: number) => Math.min(Math.max(at + n * step, 0), length);
  switch (key) {
    case 'ArrowLeft': case 'ArrowDown': return by(-1);
    case 'ArrowRight': case 'ArrowUp': return by(1);
    case 'PageDown': return by(-6);
    case 'PageUp': return by(6);
    case 'Home': return 0;
    case 'End': return length;
    default: return null;
  }
}

/** The place in a song of `length` seconds under a pointer at `x` over a track from `left`, `width`
 *  wide: held to the track's ends. */
export function pointerTime(x: number, left: number, width: number, length: number): number {
  if (!(length > 0) || !(width > 0)) return 0;
  return (Math.min(Math.max(x - left, 0), width) / width) * length;
}

export function seekTexts(seconds: number, length: number): { elapsed: string; remaining: string; now: number } {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const total = Number.isFinite(length) && length > 0 ? Math.floor(length) : length;
  return { elapsed: formatTime(whole), remaining: formatRemaining(whole, total), now: whole };
}

/** The progress bar's course from now: from the fraction it shows now to `to` over `ms`; a still
 *  bar (paused, or the length unknown) has `ms` 0 and stays at `from`. */
export interface ProgressMotion {
  from: number;
  to: number;
  ms: number;
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export function progressMotion(anchor: Anchor, length: number, nowMs: number): ProgressMotion {
  if (!(length > 0)) return { from: 0, to: 0, ms: 0 };
  const at = timeAt(anchor, nowMs);
  const from = clamp01(at / length);
  if (!anchor.moving || from >= 1) return { from, to: from, ms: 0 };
  return { from, to: 1, ms: (length - at) * 1000 };
}

/** The element of a bar that moves, as far as drawing it goes (an HTMLElement in the page). */
export interface Moving {
  style: { transform: string };
  animate?(keyframes: Keyframe[], options: KeyframeAnimationOptions): { cancel(): void };
}

/**
 * Draws a motion on an element through its transform only, so the compositor moves it without
 * style, layout or paint on the page. `shape` turns a fraction into a transform. Returns what
 * stops the motion.
 */
export function drawMotion(el: Moving, motion: ProgressMotion, shape: (fraction: number) => string): () => void {
  el.style.transform = shape(motion.from);
  if (motion.ms <= 0 || !el.animate) return () => undefined;
  const run = el.animate([{ transform: shape(motion.from) }, { transform: shape(motion.to) }], {
    duration: motion.ms,
    easing: 'linear',
    fill: 'forwards',
  });
  return () => run.cancel();
}

/** A repeating timer as the caller's clock gives it; returns what stops it. */
export type Every = (ms: number, run: () => void) => () => void;

export const realEvery: Every = (ms, run) => {
  const id = setInterval(run, ms);
  return () => clearInterval(id);
};

/** Where the clock's readings go: the position for texts, the anchor for what moves by itself. */
export interface ClockOutput {
  position(seconds: number): void;
  anchor(anchor: Anchor): void;
}

/**
 * Follows a playing song at the text tick: each tick publishes the position, and a new anchor only
 * when the song stopped moving or moved off the anchor's count (a stall, a seek), so the progress
 * bar's animation is not restarted four times a second. It stops by itself once the song pauses.
 */
export class PositionClock {
  private current: Anchor = STILL_AT_START;
  private stopTick: (() => void) | null = null;

  constructor(
    private readonly read: () => { seconds: number; moving: boolean },
    private readonly out: ClockOutput,
    private readonly every: Every = realEvery,
    private readonly now: () => number = () => performance.now(),
  ) {}

  get running(): boolean {
    return this.stopTick !== null;
  }

  start(): void {
    if (this.stopTick) {
      // Already ticking (playing after buffering): only the anchor may be due, the texts wait.
      this.sync(false, false);
      return;
    }
    this.sync(true);
    this.stopTick = this.every(TEXT_TICK_MS, () => this.sync(false));
  }

  /** Shows a still song at `seconds` (a new song, a stop, a place the engine reported while paused). */
  hold(seconds: number): void {
    this.out.position(seconds);
    if (this.current.moving || this.current.at !== seconds) {
      this.current = { at: seconds, stamp: this.now(), moving: false };
      this.out.anchor(this.current);
    }
  }

  /** Reads the engine at once: after a seek, a pause or a new song. */
  sync(force: boolean, publish = true): void {
    const { seconds, moving } = this.read();
    if (publish) this.out.position(seconds);
    const now = this.now();
    if (force || drifted(this.current, seconds, moving, now)) {
      this.current = { at: seconds, stamp: now, moving };
      this.out.anchor(this.current);
    }
    if (!moving && this.stopTick) {
      this.stopTick();
      this.stopTick = null;
    }
  }
}
