import { describe, expect, it } from 'vitest';
import type { Bridge } from '../bridge/bridge';
import { song } from '../test/songs';
import { nativeEngine, type EngineEvents } from './engine';
import { sessionOf } from './mediaSession';
import { queueFrom } from './queue';

function harness() {
  const calls: string[] = [];
  const heard: string[] = [];
  let clock = 1000;
  const bridge = new Proxy({}, {
    get: (_t, name: string) => (...args: unknown[]) => calls.push(`${name}(${args.join(',')})`),
  }) as unknown as Bridge;
  const events: EngineEvents = {
    play: () => heard.push('play'),
    pause: () => heard.push('pause'),
    playing: () => heard.push('playing'),
    waiting: () => heard.push('waiting'),
    time: (s) => heard.push(`time ${s}`),
    duration: (s) => heard.push(`duration ${s}`),
    ended: () => heard.push('ended'),
    error: (d) => heard.push(`error ${d}`),
    volume: (v, m) => heard.push(`volume ${v} ${m}`),
  };
  const engine = nativeEngine(bridge, events, () => clock);
  return { engine, calls, heard, advance: (ms: number) => (clock += ms) };
}

describe('the system audio player as an engine', () => {
  it('follows the native states and carries the position between reports', () => {
    const h = harness();
    h.engine.load('zk://app/__dl/5', true);
    expect(h.calls).toEqual(['nativeLoad(zk://app/__dl/5,true)']);
    h.engine.onState('loading');
    h.engine.onState('buffering');
    h.engine.onState('playing');
    h.engine.onPosition(2000, 180000);
    expect(h.heard).toEqual(['waiting', 'play', 'playing', 'duration 180', 'time 2']);
    h.advance(150);
    expect(h.engine.currentTime()).toBeCloseTo(2.15);
    expect(h.engine.paused()).toBe(false);
    h.engine.onState('paused');
    h.advance(5000);
    expect(h.engine.paused()).toBe(true);
    expect(h.engine.currentTime()).toBeCloseTo(2.15);
    h.engine.onState('ended');
    expect(h.heard.slice(-2)).toEqual(['pause', 'ended']);
  });

  it('reports a missing file and ignores what arrives after unload', () => {
    const h = harness();
    h.engine.load('zk://app/__dl/9', true);
    h.engine.onError('file not found on disk');
    expect(h.heard).toEqual(['error file not found on disk']);
    h.engine.unload();
    h.engine.onState('playing');
    h.engine.onPosition(1000, 2000);
    h.engine.onError('late');
    expect(h.heard).toEqual(['error file not found on disk']);
    expect(h.calls.at(-1)).toBe('nativeStop()');
  });

  it('starts where the other engine left off once the length is known', () => {
    const h = harness();
    h.engine.load('https://media/a.mp3', false, 42.5);
    h.engine.onPosition(0, 0);
    expect(h.calls).toEqual(['nativeLoad(https://media/a.mp3,false)']);
    h.engine.onPosition(0, 200000);
    expect(h.calls.at(-1)).toBe('nativeSeek(42500)');
    expect(h.engine.currentTime()).toBe(42.5);
  });

  it('keeps volume and mute itself, as the native side reports neither', () => {
    const h = harness();
    h.engine.setVolume(0.3);
    h.engine.setMuted(true);
    expect(h.calls).toEqual(['nativeVolume(0.3)', 'nativeMuted(true)']);
    expect(h.heard).toEqual(['volume 0.3 false', 'volume 0.3 true']);
    expect([h.engine.volume(), h.engine.muted()]).toEqual([0.3, true]);
  });
});

describe('the session the system controls show', () => {
  const queue = queueFrom([1, 2, 3], 0, false, Math.random);
  it.each([
    { what: 'first of three', q: queue, repeat: 'off' as const, next: true },
    { what: 'last, no repeat', q: { ...queue, pos: 2 }, repeat: 'off' as const, next: false },
    { what: 'last, repeat all', q: { ...queue, pos: 2 }, repeat: 'all' as const, next: true },
  ])('$what', ({ q, repeat, next }) => {
    const s = sessionOf(song({ id: 2, title: 'Ünïcode', era: 'Zenith Tapes', img: 'a.jpg' }), true, 12.5, 180, q, repeat, 'http://m');
    expect(s).toMatchObject({ status: 'playing', id: 2, title: 'Ünïcode', artist: 'Zephra', album: 'Zenith Tapes', length: 180, position: 12.5, art: 'http://m/images/a.jpg', canNext: next });
  });

  it('nothing loaded is stopped with no song', () => {
    expect(sessionOf(null, false, 3, 10, queue, 'off', 'http://m')).toMatchObject({ status: 'stopped', id: 0, canNext: false });
  });
});
