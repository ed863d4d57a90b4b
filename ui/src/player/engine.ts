// What plays the sound: the page's own audio element, or the system's audio player behind the
// bridge. The player drives either through the same few calls and hears back through the same
// events, so controls, shortcuts and lyrics timing do not care which one plays.

import type { Bridge } from '../bridge/bridge';
import type { Transition } from '../sound/transitions';

export interface EngineEvents {
  /** Playback started or resumed. */
  play(): void;
  /** Playback paused (also when stopped by the engine). */
  pause(): void;
  /** Sound is coming out: buffering is over. */
  playing(): void;
  waiting(): void;
  /** A position the engine reports on its own (not the clock's reading). */
  time(seconds: number): void;
  duration(seconds: number): void;
  ended(): void;
  error(detail: string): void;
  volume(volume: number, muted: boolean): void;
  /** The engine went on to the prepared next song by itself (joined or crossfaded). */
  advanced?(): void;
}

export interface Engine {
  readonly kind: 'page' | 'native';
  /** Sets the source; `startAt` seconds once the media is ready. */
  load(url: string, autoplay: boolean, startAt?: number): void;
  /** Drops the source: nothing plays until the next load. */
  unload(): void;
  hasSource(): boolean;
  play(): void;
  pause(): void;
  paused(): boolean;
  /** The position now, smooth enough to light lyrics word by word. */
  currentTime(): number;
  seek(seconds: number): void;
  /** Seconds, 0 while unknown. */
  duration(): number;
  setVolume(volume: number): void;
  setMuted(muted: boolean): void;
  volume(): number;
  muted(): boolean;
  /** The song that follows the playing one and how it follows; null for none. Engines that join
   *  songs play it on at the end and report `advanced`; the others report `ended`. */
  prepareNext?(url: string | null, transition: Transition | null): void;
}

export function pageEngine(events: EngineEvents): Engine {
  const el = new Audio();
  el.preload = 'auto';
  let startAt = 0;
  el.addEventListener('play', () => events.play());
  el.addEventListener('pause', () => events.pause());
  el.addEventListener('playing', () => events.playing());
  el.addEventListener('waiting', () => events.waiting());
  el.addEventListener('seeking', () => events.time(el.currentTime));
  el.addEventListener('timeupdate', () => events.time(el.currentTime));
  // A file the app scheme serves can only be placed once enough of it has arrived, so the start
  // position is asked for again as data comes in, until a seek lands there.
  const placeStart = () => {
    if (startAt > 0 && Math.abs(el.currentTime - startAt) > 0.25) el.currentTime = startAt;
  };
  for (const moment of ['loadedmetadata', 'canplay', 'progress']) el.addEventListener(moment, placeStart);
  el.addEventListener('seeked', () => {
    if (Math.abs(el.currentTime - startAt) <= 0.25) startAt = 0;
  });
  el.addEventListener('durationchange', () => {
    if (Number.isFinite(el.duration) && el.duration > 0) events.duration(el.duration);
  });
  el.addEventListener('volumechange', () => events.volume(el.volume, el.muted));
  el.addEventListener('ended', () => events.ended());
  el.addEventListener('error', () => {
    if (el.getAttribute('src')) events.error(el.error?.message ?? '');
  });
  return {
    kind: 'page',
    load(url, autoplay, at = 0) {
      startAt = at;
      el.src = url;
      if (autoplay) this.play();
    },
    unload() {
      el.pause();
      el.removeAttribute('src');
      el.load();
    },
    hasSource: () => !!el.getAttribute('src'),
    play() {
      el.play().catch((e: unknown) => {
        // An interrupted play (a new song was loaded) is not a failure; the error event reports real ones.
        if (e instanceof DOMException && e.name === 'AbortError') return;
        events.error(String(e));
      });
    },
    pause: () => el.pause(),
    paused: () => el.paused,
    currentTime: () => el.currentTime,
    seek(seconds) {
      startAt = 0;
      el.currentTime = seconds;
    },
    duration: () => (Number.isFinite(el.duration) ? el.duration : 0),
    setVolume(volume) {
      el.volume = volume;
    },
    setMuted(muted) {
      el.muted = muted;
    },
    volume: () => el.volume,
    muted: () => el.muted,
  };
}

/** The native player reports its position five times a second; between reports the position is
 *  carried on by the clock, so lyrics move as smoothly as with the page's own audio. */
export function nativeEngine(bridge: Bridge, events: EngineEvents, now: () => number = () => performance.now()): NativeEngine {
  let source = '';
  let isPaused = true;
  let reported = 0;
  let reportedAt = 0;
  let length = 0;
  let level = 1;
  let silent = false;
  let startAt = 0;

  const report = (seconds: number) => {
    reported = seconds;
    reportedAt = now();
  };
  const engine: NativeEngine = {
    kind: 'native',
    load(url, autoplay, at = 0) {
      source = url;
      startAt = at;
      isPaused = !autoplay;
      report(at);
      length = 0;
      bridge.nativeLoad(url, autoplay);
    },
    unload() {
      source = '';
      isPaused = true;
      bridge.nativeStop();
    },
    hasSource: () => source !== '',
    play() {
      if (!source) return;
      bridge.nativePlay();
    },
    pause() {
      if (!source) return;
      bridge.nativePause();
    },
    paused: () => isPaused,
    currentTime() {
      if (isPaused) return reported;
      const at = reported + (now() - reportedAt) / 1000;
      return length > 0 ? Math.min(at, length) : at;
    },
    seek(seconds) {
      if (!source) return;
      report(seconds);
      bridge.nativeSeek(Math.round(seconds * 1000));
      events.time(seconds);
    },
    duration: () => length,
    setVolume(volume) {
      level = volume;
      bridge.nativeVolume(volume);
      events.volume(level, silent);
    },
    setMuted(muted) {
      silent = muted;
      bridge.nativeMuted(muted);
      events.volume(level, silent);
    },
    volume: () => level,
    muted: () => silent,

    onState(state) {
      if (!source) return;
      switch (state) {
        case 'buffering':
          events.waiting();
          break;
        case 'playing':
          isPaused = false;
          reportedAt = now();
          events.play();
          events.playing();
          break;
        case 'paused':
        case 'stopped':
          if (!isPaused) {
            reported = engine.currentTime();
            isPaused = true;
            events.pause();
          }
          break;
        case 'ended':
          isPaused = true;
          events.ended();
          break;
        // "error" is followed by its message on nativeError, which reports it.
      }
    },
    onPosition(positionMs, durationMs) {
      if (!source) return;
      if (durationMs > 0 && durationMs / 1000 !== length) {
        length = durationMs / 1000;
        events.duration(length);
      }
      // The seek asked for at load waits until the media knows its length.
      if (startAt > 0 && durationMs > 0) {
        const at = startAt;
        startAt = 0;
        engine.seek(at);
        return;
      }
      report(positionMs / 1000);
      events.time(reported);
    },
    onError(message) {
      if (!source) return;
      isPaused = true;
      events.error(message);
    },
  };
  return engine;
}

export interface NativeEngine extends Engine {
  onState(state: string): void;
  onPosition(positionMs: number, durationMs: number): void;
  onError(message: string): void;
}
