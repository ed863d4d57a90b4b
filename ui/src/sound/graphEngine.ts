// The page's audio engine on Web Audio. A song starts on an audio element routed into the graph,
// so its first sound comes as soon as the element has some; meanwhile the whole song is decoded
// and the engine hands over to the decoded samples, whose end it knows to the sample. The next
// song is decoded ahead and started on the context's clock exactly at that end (joined), or that
// many seconds earlier under equal-power curves (crossfaded).
//
// Two decks take turns: the one playing and the one coming in. Only the playing song and, in its
// last seconds, the next one are held decoded.

import type { Engine, EngineEvents } from '../player/engine';
import { DecodeFailures } from './decodeFailures';
import { fadeCurve, SKIP_FADE, type Transition } from './transitions';

export interface SongSound {
  /** Gain for the song (levelling), linear; null while its loudness is unknown. */
  gainFor(url: string): number | null;
  /** A decoded song, to measure once. */
  decoded(url: string, buffer: AudioBuffer): void;
  /** The playing song plays outside the graph (its host refuses CORS), or null for none. */
  plain(url: string | null): void;
}

export interface GraphEngine extends Engine {
  /** Applies the levelling gains again (a setting or a measurement changed), without a jump. */
  relevel(): void;
  /** The sleep timer's fade: 1 is full, 0 silence. */
  setSleepLevel(level: number): void;
  readonly context: AudioContext;
  /** Puts a chain of effects after the songs and before the volume: the equaliser hooks in here. */
  insert(first: AudioNode, last: AudioNode): void;
  /** Plays on the output with this id ("" for the default); fails when Chromium refuses it. */
  setSink(id: string): Promise<void>;
}

type Mode = 'idle' | 'element' | 'buffer' | 'plain';

interface Deck {
  el: HTMLAudioElement;
  elGain: GainNode;
  srcGain: GainNode;
  level: GainNode;
  fade: GainNode;
  url: string;
  mode: Mode;
  buffer: AudioBuffer | null;
  source: AudioBufferSourceNode | null;
  /** Buffer mode, playing: the context time at which the song's position 0 passed. */
  origin: number;
  /** Buffer mode, paused: the position to resume from. */
  held: number;
  /** Where in the song the held samples begin: the song's start, or after a trim to its tail. */
  tailFrom: number;
  /** Counts loads of this deck, so late decodes of an earlier song are dropped. */
  generation: number;
  startAt: number;
}

interface Prepared {
  url: string;
  transition: Transition;
  buffer: AudioBuffer | null;
  failed: boolean;
  decoding: boolean;
  /** Context time at which the next song starts; null while not scheduled. */
  at: number | null;
}

/** The next song is decoded once the playing one has this many seconds left. */
const DECODE_AHEAD = 20;
/** A join closer than this to now is too late to schedule reliably. */
const SCHEDULE_MARGIN = 0.05;
const HANDOVER_FADE = 0.03;
const CURVE_POINTS = 256;

const REMOTE = /^https?:\/\//i;

export function loadBytes(url: string): Promise<ArrayBuffer> {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', url);
    xhr.responseType = 'arraybuffer';
    xhr.onload = () => {
      if ((xhr.status === 0 || (xhr.status >= 200 && xhr.status < 300)) && xhr.response) resolve(xhr.response as ArrayBuffer);
      else reject(new Error(`status ${xhr.status}`));
    };
    // A host without CORS headers lands here too.
    xhr.onerror = () => reject(new Error('not readable (no CORS answer?)'));
    xhr.send();
  });
}

export function graphEngine(events: EngineEvents, sound: SongSound, log: (message: string) => void): GraphEngine {
  const context = new AudioContext({ latencyHint: 'playback' });
  const input = context.createGain();
  const master = context.createGain();
  const sleepGain = context.createGain();
  input.connect(master);
  master.connect(sleepGain);
  sleepGain.connect(context.destination);
  let sleepLevel = 1;
  // The context plays only on the default output in this Chromium; for another one its sound goes
  // as a stream into an element that can choose. Made on the first choice, so the default path
  // stays as short as it was.
  let sinkStream: MediaStreamAudioDestinationNode | null = null;
  let sinkElement: HTMLAudioElement | null = null;
  let sink = '';
  // Songs whose host refuses CORS play here, outside the graph.
  const plain = new Audio();
  plain.preload = 'auto';

  let level = 0.8;
  let silent = false;
  let isPaused = true;
  let prepared: Prepared | null = null;
  let joinTimer: ReturnType<typeof setTimeout> | null = null;
  let aheadTimer: ReturnType<typeof setTimeout> | null = null;
  /** Context time at which the song faded out of stops using the other deck. */
  let otherFreeAt = 0;
  const failedDecodes = new DecodeFailures();

  function makeDeck(): Deck {
    const el = new Audio();
    el.preload = 'auto';
    el.crossOrigin = 'anonymous';
    const elGain = context.createGain();
    const srcGain = context.createGain();
    const levelGain = context.createGain();
    const fade = context.createGain();
    context.createMediaElementSource(el).connect(elGain);
    elGain.connect(levelGain);
    srcGain.connect(levelGain);
    levelGain.connect(fade);
    fade.connect(input);
    return { el, elGain, srcGain, level: levelGain, fade, url: '', mode: 'idle', buffer: null, source: null, origin: 0, held: 0, tailFrom: 0, generation: 0, startAt: 0 };
  }
  let cur = makeDeck();
  let other = makeDeck();

  const applyMaster = () => {
    master.gain.value = silent ? 0 : level;
    plain.volume = level * sleepLevel;
    plain.muted = silent;
  };
  applyMaster();

  function setGain(param: AudioParam, value: number, at = context.currentTime) {
    param.cancelScheduledValues(0);
    param.setValueAtTime(value, at);
  }

  function position(deck: Deck): number {
    switch (deck.mode) {
      case 'element': return deck.el.currentTime;
      case 'plain': return plain.currentTime;
      case 'buffer': {
        if (!deck.source) return deck.held;
        const at = context.currentTime - deck.origin;
        return Math.max(0, Math.min(at, songLength(deck)));
      }
      default: return 0;
    }
  }

  /** The song's length from its samples: what is held and what a trim let go. */
  function songLength(deck: Deck): number {
    return deck.buffer ? deck.tailFrom + deck.buffer.duration : 0;
  }

  function stopSource(deck: Deck) {
    const source = deck.source;
    deck.source = null;
    if (!source) return;
    source.onended = null;
    try {
      source.stop();
    } catch {
      /* never started */
    }
    source.disconnect();
  }

  /** Plays the deck's samples from song position `offset` at context time `when`. */
  function startSource(deck: Deck, when: number, offset: number) {
    stopSource(deck);
    const source = context.createBufferSource();
    source.buffer = deck.buffer;
    source.connect(deck.srcGain);
    source.onended = () => {
      if (source !== deck.source) return;
      deck.source = null;
      deck.held = songLength(deck);
      if (deck === cur && !(prepared?.at != null)) {
        isPaused = true;
        events.ended();
      }
    };
    source.start(when, Math.max(0, offset - deck.tailFrom));
    deck.source = source;
    deck.origin = when - offset;
  }

  /** Silences a deck and lets go of its song; `fade` seconds of fade-out first. */
  function release(deck: Deck, fade = 0) {
    deck.generation++;
    const now = context.currentTime;
    const source = deck.source;
    const el = deck.el;
    const wasElement = deck.mode === 'element';
    deck.mode = 'idle';
    deck.url = '';
    deck.buffer = null;
    deck.tailFrom = 0;
    deck.source = null;
    if (fade > 0) {
      deck.fade.gain.cancelScheduledValues(0);
      deck.fade.gain.setValueAtTime(deck.fade.gain.value, now);
      deck.fade.gain.linearRampToValueAtTime(0, now + fade);
      if (source) {
        source.onended = null;
        source.stop(now + fade);
      }
      if (wasElement) setTimeout(() => deck.mode === 'idle' && el.pause(), fade * 1000 + 50);
      return;
    }
    setGain(deck.fade.gain, 0);
    if (source) {
      source.onended = null;
      try {
        source.stop();
      } catch {
        /* never started */
      }
    }
    el.pause();
    if (el.getAttribute('src')) {
      el.removeAttribute('src');
      el.load();
    }
  }

  function clearJoin() {
    if (joinTimer) clearTimeout(joinTimer);
    joinTimer = null;
    if (aheadTimer) clearTimeout(aheadTimer);
    aheadTimer = null;
    if (prepared && prepared.at !== null) {
      prepared.at = null;
      stopSource(other);
      other.mode = 'idle';
      setGain(other.fade.gain, 0);
      setGain(cur.fade.gain, 1);
    }
  }

  /** Plans the prepared join from where the playing song is now: decodes the next song when the
   *  end nears and puts it on the clock once both ends are known to the sample. */
  function schedule() {
    clearJoin();
    const next = prepared;
    if (!next || next.failed || isPaused || cur.mode !== 'buffer' || !cur.source || !cur.buffer) return;
    if (context.currentTime < otherFreeAt) {
      aheadTimer = setTimeout(schedule, (otherFreeAt - context.currentTime) * 1000 + 20);
      return;
    }
    const remaining = songLength(cur) - position(cur);
    if (!next.buffer) {
      if (next.decoding) return;
      if (remaining > DECODE_AHEAD) {
        aheadTimer = setTimeout(schedule, (remaining - DECODE_AHEAD) * 1000);
        return;
      }
      trimToTail(cur);
      decodeNext(next);
      return;
    }
    const fade = next.transition.kind === 'crossfade' ? next.transition.seconds : 0;
    const at = cur.origin + songLength(cur) - fade;
    if (at < context.currentTime + SCHEDULE_MARGIN) return; // too late: it follows on `ended`
    other.generation++;
    other.url = next.url;
    other.buffer = next.buffer;
    other.mode = 'buffer';
    other.held = 0;
    other.tailFrom = 0;
    setGain(other.srcGain.gain, 1);
    setGain(other.elGain.gain, 0);
    setGain(other.level.gain, sound.gainFor(next.url) ?? cur.level.gain.value);
    if (fade > 0) {
      const steps = Math.min(CURVE_POINTS, Math.max(2, Math.round(fade * 100)));
      other.fade.gain.cancelScheduledValues(0);
      other.fade.gain.setValueAtTime(0, context.currentTime);
      other.fade.gain.setValueCurveAtTime(fadeCurve(steps, 'in'), at, fade);
      cur.fade.gain.cancelScheduledValues(0);
      cur.fade.gain.setValueAtTime(1, context.currentTime);
      cur.fade.gain.setValueCurveAtTime(fadeCurve(steps, 'out'), at, fade);
    } else {
      setGain(other.fade.gain, 1);
    }
    startSource(other, at, 0);
    next.at = at;
    const wait = () => {
      const left = at - context.currentTime;
      if (left > 0.005) {
        joinTimer = setTimeout(wait, Math.max(1, left * 1000));
        return;
      }
      joinTimer = null;
      moveOn();
    };
    wait();
  }

  /**
   * Before the next song is decoded the playing one lets go of all but its last seconds: a source
   * on a copy of the tail takes over on the context's clock, to the sample, so at most one whole
   * song is held decoded.
   */
  function trimToTail(deck: Deck) {
    const buffer = deck.buffer;
    if (!buffer || !deck.source || deck.tailFrom > 0) return;
    const when = context.currentTime + SCHEDULE_MARGIN;
    const at = when - deck.origin;
    const from = Math.max(0, Math.floor((at - 1) * buffer.sampleRate));
    if (from < buffer.length / 4) return; // a short song: not worth it
    const tail = context.createBuffer(buffer.numberOfChannels, buffer.length - from, buffer.sampleRate);
    for (let c = 0; c < buffer.numberOfChannels; c++) tail.copyToChannel(buffer.getChannelData(c).subarray(from), c);
    const source = deck.source;
    source.onended = null;
    source.stop(when);
    deck.source = null;
    deck.buffer = tail;
    deck.tailFrom = from / buffer.sampleRate;
    startSource(deck, when, at);
  }

  /** A seek before the held tail: the element, still loaded, plays from there, and the song is
   *  decoded anew. */
  function backToElement(deck: Deck, to: number) {
    stopSource(deck);
    deck.mode = 'element';
    deck.buffer = null;
    deck.tailFrom = 0;
    deck.generation++;
    const generation = deck.generation;
    setGain(deck.srcGain.gain, 0);
    setGain(deck.elGain.gain, 1);
    setGain(deck.fade.gain, 1);
    deck.el.currentTime = to;
    if (!isPaused) void deck.el.play().catch(() => undefined);
    void decode(deck.url).then((buffer) => {
      if (buffer && deck.generation === generation && deck === cur) handOver(deck, buffer);
    });
  }

  /** A song still fading out under the playing one stops with a pause or a seek. */
  function endFadingOut() {
    if (context.currentTime >= otherFreeAt) return;
    otherFreeAt = 0;
    release(other);
  }

  function decodeNext(next: Prepared) {
    next.decoding = true;
    // Repeat one joins the song to itself: its samples are already here.
    const reuse = next.url === cur.url && cur.buffer && cur.tailFrom === 0 ? Promise.resolve(cur.buffer) : decode(next.url);
    void reuse.then((buffer) => {
      next.decoding = false;
      if (prepared !== next) return;
      if (!buffer) next.failed = true;
      else next.buffer = buffer;
      schedule();
    });
  }

  /** The next song's start has come: it becomes the playing one. */
  function moveOn() {
    const next = prepared;
    const done = cur;
    cur = other;
    other = done;
    prepared = null;
    // The old song's source ends by itself at its end (or the fade's); its samples go with it.
    // Until then its deck is not free for the song after.
    done.generation++;
    done.mode = 'idle';
    done.url = '';
    done.buffer = null;
    done.tailFrom = 0;
    if (done.source) done.source.onended = null;
    otherFreeAt = (next?.at ?? context.currentTime) + (next?.transition.kind === 'crossfade' ? next.transition.seconds : 0);
    events.advanced?.();
    events.duration(songLength(cur));
    events.playing();
  }

  async function decode(url: string): Promise<AudioBuffer | null> {
    if (failedDecodes.has(url)) return null;
    try {
      const bytes = await loadBytes(url);
      const buffer = await context.decodeAudioData(bytes);
      sound.decoded(url, buffer);
      return buffer;
    } catch (e) {
      // Once per load of the song: it plays on its element, without joins or levelling. A host that
      // refuses CORS has been told of by the element already.
      if (failedDecodes.has(url)) return null;
      failedDecodes.fail(url);
      log(`plain playback for ${url}: ${e instanceof Error ? e.message : String(e)}`);
      return null;
    }
  }

  /** Element to samples: the decoded song takes over where the element is, under a fade so
   *  short that a small misalignment is not heard. */
  function handOver(deck: Deck, buffer: AudioBuffer) {
    deck.buffer = buffer;
    if (deck.mode !== 'element') return;
    // The decoded samples play at normal speed only: a song the element plays faster or slower
    // stays on the element.
    if (deck.el.playbackRate !== 1) return;
    // The decoded length is the song's own, without the codec's padding the element counts.
    events.duration(buffer.duration);
    if (deck.el.paused || isPaused) {
      deck.held = deck.startAt > 0 && deck.el.readyState < 1 ? deck.startAt : deck.el.currentTime;
      deck.el.pause();
      deck.mode = 'buffer';
      setGain(deck.elGain.gain, 0);
      setGain(deck.srcGain.gain, 1);
      return;
    }
    const when = context.currentTime + SCHEDULE_MARGIN;
    const offset = deck.el.currentTime + SCHEDULE_MARGIN;
    if (offset >= buffer.duration - 1) return; // too near the end to matter
    deck.mode = 'buffer';
    deck.srcGain.gain.cancelScheduledValues(0);
    deck.srcGain.gain.setValueAtTime(0, context.currentTime);
    deck.srcGain.gain.linearRampToValueAtTime(1, when + HANDOVER_FADE);
    deck.elGain.gain.cancelScheduledValues(0);
    deck.elGain.gain.setValueAtTime(1, when);
    deck.elGain.gain.linearRampToValueAtTime(0, when + HANDOVER_FADE);
    startSource(deck, when, offset);
    const el = deck.el;
    const generation = deck.generation;
    setTimeout(() => {
      if (deck.generation === generation) el.pause();
    }, (SCHEDULE_MARGIN + HANDOVER_FADE) * 1000 + 100);
    schedule();
  }

  function wireElement(deck: Deck) {
    const el = deck.el;
    const mine = () => deck === cur && deck.mode === 'element';
    el.addEventListener('playing', () => mine() && events.playing());
    el.addEventListener('waiting', () => mine() && events.waiting());
    el.addEventListener('timeupdate', () => mine() && events.time(el.currentTime));
    el.addEventListener('durationchange', () => {
      if (mine() && Number.isFinite(el.duration) && el.duration > 0) events.duration(el.duration);
    });
    const placeStart = () => {
      if (mine() && deck.startAt > 0 && Math.abs(el.currentTime - deck.startAt) > 0.25) el.currentTime = deck.startAt;
    };
    for (const moment of ['loadedmetadata', 'canplay', 'progress']) el.addEventListener(moment, placeStart);
    el.addEventListener('seeked', () => {
      if (Math.abs(el.currentTime - deck.startAt) <= 0.25) deck.startAt = 0;
    });
    el.addEventListener('ended', () => {
      if (!mine()) return;
      isPaused = true;
      events.ended();
    });
    el.addEventListener('error', () => {
      if (!mine() || !el.getAttribute('src')) return;
      if (REMOTE.test(deck.url)) {
        // The host may refuse CORS: the song plays plainly, outside the graph. A failed decode of
        // the same answer may have said so already.
        if (!failedDecodes.has(deck.url)) log(`no CORS answer for ${deck.url}: plain playback`);
        toPlain(deck);
        return;
      }
      events.error(el.error?.message ?? '');
    });
  }
  wireElement(cur);
  wireElement(other);

  plain.addEventListener('playing', () => cur.mode === 'plain' && events.playing());
  plain.addEventListener('waiting', () => cur.mode === 'plain' && events.waiting());
  plain.addEventListener('timeupdate', () => cur.mode === 'plain' && events.time(plain.currentTime));
  plain.addEventListener('durationchange', () => {
    if (cur.mode === 'plain' && Number.isFinite(plain.duration) && plain.duration > 0) events.duration(plain.duration);
  });
  plain.addEventListener('ended', () => {
    if (cur.mode !== 'plain') return;
    isPaused = true;
    events.ended();
  });
  plain.addEventListener('error', () => {
    if (cur.mode === 'plain' && plain.getAttribute('src')) events.error(plain.error?.message ?? '');
  });

  function toPlain(deck: Deck) {
    const at = deck.startAt;
    deck.el.removeAttribute('src');
    deck.el.load();
    deck.mode = 'plain';
    failedDecodes.refuse(deck.url);
    deck.generation++;
    plain.src = deck.url;
    sound.plain(deck.url);
    if (at > 0) plain.addEventListener('loadedmetadata', () => (plain.currentTime = at), { once: true });
    if (!isPaused) void plain.play().catch(() => undefined);
  }

  /** The element on a chosen output buffers what the stream brings while nothing plays, and so
   *  lags more and more: it starts afresh whenever playback starts. */
  function freshSink() {
    if (!sink || !sinkElement || !sinkStream) return;
    sinkElement.srcObject = null;
    sinkElement.srcObject = sinkStream.stream;
    void sinkElement.play().catch(() => undefined);
  }

  function playDeck() {
    void context.resume();
    freshSink();
    isPaused = false;
    switch (cur.mode) {
      case 'element':
        cur.el.play().catch((e: unknown) => {
          if (e instanceof DOMException && e.name === 'AbortError') return;
          if (cur.mode === 'element') events.error(String(e));
        });
        break;
      case 'plain':
        void plain.play().catch(() => undefined);
        break;
      case 'buffer':
        if (!cur.source) {
          if (cur.held >= songLength(cur)) cur.held = 0;
          if (cur.held < cur.tailFrom) {
            backToElement(cur, cur.held);
            break;
          }
          setGain(cur.fade.gain, 1);
          startSource(cur, context.currentTime, cur.held);
        }
        events.playing();
        schedule();
        break;
      default:
        return;
    }
    events.play();
  }

  return {
    kind: 'page',
    context,
    load(url, autoplay, startAt = 0) {
      const wasPlaying = !isPaused && cur.mode !== 'idle';
      // A song not measured yet plays at the level the one before it got.
      const neighbourLevel = cur.level.gain.value;
      if (cur.mode === 'plain') sound.plain(null);
      clearJoin();
      prepared = null;
      if (plain.getAttribute('src')) {
        plain.pause();
        plain.removeAttribute('src');
        plain.load();
      }
      // A song the listener skips away from fades out quickly on its deck while the next comes in.
      const quick = wasPlaying && autoplay ? SKIP_FADE : 0;
      release(other);
      otherFreeAt = 0;
      release(cur, quick);
      if (quick > 0) {
        [cur, other] = [other, cur];
        otherFreeAt = context.currentTime + quick;
      }
      const deck = cur;
      deck.generation++;
      const generation = deck.generation;
      failedDecodes.loading(url);
      deck.url = url;
      deck.mode = 'element';
      deck.buffer = null;
      deck.startAt = startAt;
      setGain(deck.elGain.gain, 1);
      setGain(deck.srcGain.gain, 0);
      setGain(deck.level.gain, sound.gainFor(url) ?? neighbourLevel);
      if (quick > 0) {
        deck.fade.gain.cancelScheduledValues(0);
        deck.fade.gain.setValueAtTime(0, context.currentTime);
        deck.fade.gain.linearRampToValueAtTime(1, context.currentTime + quick);
      } else {
        setGain(deck.fade.gain, 1);
      }
      deck.el.src = url;
      isPaused = true;
      if (autoplay) playDeck();
      else if (wasPlaying) events.pause();
      void decode(url).then((buffer) => {
        if (!buffer || deck.generation !== generation || deck !== cur) return;
        handOver(deck, buffer);
      });
    },
    unload() {
      if (cur.mode === 'plain') sound.plain(null);
      clearJoin();
      prepared = null;
      isPaused = true;
      release(cur);
      release(other);
      plain.pause();
      if (plain.getAttribute('src')) {
        plain.removeAttribute('src');
        plain.load();
      }
    },
    hasSource: () => cur.mode !== 'idle',
    play: playDeck,
    pause() {
      if (cur.mode === 'idle') return;
      const was = isPaused;
      isPaused = true;
      clearJoin();
      endFadingOut();
      if (cur.mode === 'element') cur.el.pause();
      else if (cur.mode === 'plain') plain.pause();
      else {
        cur.held = position(cur);
        stopSource(cur);
      }
      if (!was) events.pause();
    },
    paused: () => isPaused,
    currentTime: () => position(cur),
    seek(seconds) {
      if (cur.mode === 'element') {
        cur.startAt = 0;
        cur.el.currentTime = seconds;
      } else if (cur.mode === 'plain') {
        plain.currentTime = seconds;
      } else if (cur.mode === 'buffer') {
        clearJoin();
        endFadingOut();
        const to = Math.max(0, Math.min(seconds, songLength(cur)));
        if (to < cur.tailFrom) {
          backToElement(cur, to);
        } else if (cur.source) {
          setGain(cur.fade.gain, 1);
          startSource(cur, context.currentTime, to);
          schedule();
        } else {
          cur.held = to;
        }
      }
      events.time(seconds);
    },
    duration() {
      if (cur.mode === 'buffer') return songLength(cur);
      const el = cur.mode === 'plain' ? plain : cur.el;
      return Number.isFinite(el.duration) ? el.duration : 0;
    },
    setVolume(volume) {
      level = volume;
      applyMaster();
      events.volume(level, silent);
    },
    setMuted(muted) {
      silent = muted;
      applyMaster();
      events.volume(level, silent);
    },
    volume: () => level,
    muted: () => silent,
    prepareNext(url, transition) {
      if (prepared && url === prepared.url && transition && sameTransition(prepared.transition, transition)) return;
      clearJoin();
      const kept = prepared && prepared.url === url ? prepared.buffer : null;
      prepared = url && transition ? { url, transition, buffer: kept, failed: failedDecodes.has(url), decoding: false, at: null } : null;
      schedule();
    },
    relevel() {
      for (const deck of [cur, other]) {
        if (deck.mode === 'idle') continue;
        const gain = sound.gainFor(deck.url);
        if (gain === null) continue;
        // Over a couple of seconds, so a measurement arriving mid-song is not heard as a step.
        deck.level.gain.cancelScheduledValues(0);
        deck.level.gain.setValueAtTime(deck.level.gain.value, context.currentTime);
        deck.level.gain.setTargetAtTime(gain, context.currentTime, 0.6);
      }
    },
    setSleepLevel(value) {
      sleepLevel = value;
      sleepGain.gain.setTargetAtTime(value, context.currentTime, 0.1);
      applyMaster();
    },
    insert(first, last) {
      input.disconnect();
      input.connect(first);
      last.connect(master);
    },
    async setSink(id) {
      if (id === sink) return;
      if (id) {
        sinkStream ??= context.createMediaStreamDestination();
        if (!sinkElement) {
          sinkElement = new Audio();
          sinkElement.srcObject = sinkStream.stream;
        }
        try {
          await sinkElement.setSinkId(id);
          await plain.setSinkId(id);
        } catch (e) {
          await plain.setSinkId(sink).catch(() => undefined);
          throw e;
        }
        if (!sink) {
          sleepGain.connect(sinkStream);
          sleepGain.disconnect(context.destination);
        }
        await sinkElement.play();
      } else {
        await plain.setSinkId('');
        if (sinkStream && sink) {
          sleepGain.connect(context.destination);
          sleepGain.disconnect(sinkStream);
        }
        sinkElement?.pause();
      }
      sink = id;
    },
  };
}

function sameTransition(a: Transition, b: Transition): boolean {
  return a.kind === b.kind && (a.kind !== 'crossfade' || b.kind !== 'crossfade' || a.seconds === b.seconds);
}
