// The player: the page's own audio element, the queue and the modes. Buttons ask; what the player
// shows (playing, time, volume) follows the audio element's events, and the modes follow the
// stored settings.

import { batch, computed, effect, signal } from '@preact/signals';
import { bridge, log } from '../bridge/handle';
import { mediaBase } from '../app/session';
import { showToast } from '../app/toasts';
import { offline, reportOffline, reportOnline } from '../app/network';
import { catalog, songById } from '../catalog/catalog';
import { requestDetail } from '../catalog/details';
import { playableUrl } from '../catalog/media';
import type { Song } from '../catalog/song';
import { isDownloaded } from '../library/library';
import { listOrder, listPositions } from '../browse/listState';
import { numberSetting, boolSetting, saveSetting, textSetting } from '../settings/settings';
import { PositionClock, STILL_AT_START, type Anchor } from './clock';
import { nativeEngine, pageEngine, type Engine, type EngineEvents, type NativeEngine } from './engine';
import { graphEngine, type GraphEngine } from '../sound/graphEngine';
import { equalizerGraph } from '../sound/equalizerGraph';
import { equalizerNow } from '../sound/equalizerState';
import { followOutputs } from '../sound/outputState';
import { measure } from '../sound/measurer';
import { levelling, levelTarget, measured, recordMeasured, songGain } from '../sound/levels';
import { chooseTransition, isEraSuccessor, TRANSITION_RULES } from '../sound/transitions';
import { sleepLevel, sleepRemaining, sleepText, startSleep, type SleepChoice, type SleepTimer } from '../sound/sleepTimer';
import {
  addToQueue, appendToList, autoplayIds, clearUpcoming, currentItem, EMPTY_QUEUE, jumpTo, move, next, nextUpItems, playNext,
  previous, queuedNotice, queueFrom, removeAt, setShuffle, type Queue, type QueueItem, type Repeat,
} from './queue';

export const REPEATS: readonly Repeat[] = ['off', 'all', 'one'];
/** Songs that fail one after another before the player gives up skipping. */
const MAX_FAILURES = 5;
const SKIP_DELAY_MS = 700;
const SEEK_STEP = 5;
const VOLUME_STEP = 0.05;

export const queue = signal<Queue>(EMPTY_QUEUE);
export const currentSong = signal<Song | null>(null);
export const playing = signal(false);
export const buffering = signal(false);
/** The position for texts and reports: it changes at most four times a second. */
export const position = signal(0);
/** Where the song was at a moment of the page's clock: what moves by itself (the progress bar,
 *  the lyrics) runs from here. */
export const anchor = signal<Anchor>(STILL_AT_START);
export const duration = signal(0);
export const volume = signal(0.8);
/** Counts the jumps in position the listener asked for, so those who mirror the player follow. */
export const seeks = signal(0);
/** Counts the starts of a song (one per play, as the library counts plays), for those who report plays. */
export const starts = signal(0);
export const muted = signal(false);
export const shuffle = computed(() => boolSetting('shuffle', false));
export const repeat = computed<Repeat>(() => textSetting('repeat', REPEATS, 'off'));
/** When the queue ends, playback goes on with the rest of the last song's era. */
export const autoplay = computed(() => boolSetting('autoplay', true));
/** Songs whose audio the media host does not have (it answered 404): their rows say so. */
export const missingAudio = signal<ReadonlySet<number>>(new Set());
/** Songs autoplay adds at a time. */
const AUTOPLAY_BATCH = 200;

let pagePlayer: Engine | null = null;
/** The page's engine when it is the Web Audio one (joins, levelling, the equaliser). */
export let soundEngine: GraphEngine | null = null;
/** The title of the song that plays outside the sound graph (its host refuses CORS), or null. */
export const plainSong = signal<string | null>(null);
/** The queue item the engine has prepared to follow, so its own move on lands on that item. */
let preparedKey: number | null = null;
/** Which song each address plays, for the levelling gains the engine asks for. */
const songOfUrl = new Map<string, number>();
let nativePlayer: NativeEngine | null = null;
let engine: Engine | null = null;
let recorded = false;
let failures = 0;
let skipTimer: ReturnType<typeof setTimeout> | null = null;
let volumeSaveTimer: ReturnType<typeof setTimeout> | null = null;
const clock = new PositionClock(
  () => {
    const player = engine;
    return { seconds: player ? player.currentTime() : position.peek(), moving: !!player && !player.paused() && !buffering.peek() };
  },
  {
    position: (seconds) => (position.value = seconds),
    anchor: (next) => (anchor.value = next),
  },
);

/** Whether songs play through the system's audio player instead of the page. */
export const nativePlayback = computed(() => boolSetting('nativePlayback', false));

const events: EngineEvents = {
  play() {
    playing.value = true;
    clock.start();
  },
  pause() {
    playing.value = false;
    clock.sync(true);
  },
  playing() {
    buffering.value = false;
    clock.start();
    failures = 0;
    const song = currentSong.value;
    if (song && !isDownloaded(song.id) && song.id > 0) reportOnline();
    // One start per play of a song: resuming after a pause or a seek is the same play. Whether it
    // counts in the library is decided by the listening time (playCount.ts).
    if (song && !recorded) {
      recorded = true;
      starts.value++;
    }
  },
  waiting() {
    buffering.value = true;
    clock.sync(true);
  },
  time(seconds) {
    // While the clock ticks it reads the engine itself; otherwise the engine's own reports count.
    if (clock.running) return;
    clock.hold(seconds);
  },
  duration(seconds) {
    if (Number.isFinite(seconds) && seconds > 0) duration.value = seconds;
  },
  ended() {
    if (sleep.peek()?.choice === 'song') {
      stop();
      setSleep(null);
      return;
    }
    advance(true);
  },
  advanced() {
    // The engine joined or faded into the prepared song: the queue follows without a new load.
    const at = queue.value.items.findIndex((item) => item.key === preparedKey);
    const step = at >= 0 ? jumpTo(queue.value, at) : next(queue.value, repeat.value, true);
    preparedKey = null;
    const song = step.item ? songById(step.item.id) ?? null : null;
    batch(() => {
      queue.value = step.queue;
      currentSong.value = song;
      clock.hold(0);
      duration.value = song?.dur ?? 0;
      buffering.value = false;
    });
    recorded = false;
    if (song) requestDetail(song.id);
  },
  error(detail) {
    const song = currentSong.value;
    const url = song ? playableUrl(mediaBase(), song, isDownloaded(song.id)) : '';
    if (!song || !REMOTE.test(url)) {
      failed(song ? `couldn't play “${song.title}”` : "couldn't play this song", detail);
      return;
    }
    // The engine can't tell a missing file from a missing connection: ask the host once.
    const attempt = attempts;
    void probe(url).then((answer) => {
      if (currentSong.value !== song || attempt !== attempts) return;
      if (answer === 'missing') {
        missingAudio.value = new Set(missingAudio.value).add(song.id);
        failed(`“${song.title}” is missing on the media host`, detail || 'not found (404)');
      } else if (answer === 'ok') failed(`couldn't play “${song.title}”`, detail);
      else lostConnection(song, detail);
    });
  },
  volume(level, silent) {
    batch(() => {
      volume.value = level;
      muted.value = silent;
    });
  },
};

/** The engine that plays now: the system's audio player when chosen and present, else the page. */
function current(): Engine {
  if (!engine) engine = choose();
  return engine;
}

function choose(): Engine {
  const b = bridge();
  if (nativePlayback.value && b) {
    if (!nativePlayer) {
      const made = nativeEngine(b, events);
      b.nativeState.connect((state) => made === nativePlayer && engine === made && made.onState(state));
      b.nativePosition.connect((at, length) => made === nativePlayer && engine === made && made.onPosition(at, length));
      b.nativeError.connect((message) => engine === made && made.onError(message));
      nativePlayer = made;
    }
    return nativePlayer;
  }
  if (!pagePlayer) pagePlayer = makePageEngine();
  return pagePlayer;
}

function makePageEngine(): Engine {
  if (typeof AudioContext === 'undefined') return pageEngine(events);
  const eraOf = (id: number) => songById(id)?.era ?? null;
  soundEngine = graphEngine(
    events,
    {
      gainFor(url) {
        const id = songOfUrl.get(url);
        return id === undefined ? null : songGain(id, eraOf);
      },
      plain(url) {
        const id = url === null ? undefined : songOfUrl.get(url);
        plainSong.value = id === undefined ? null : songById(id)?.title ?? url;
      },
      decoded(url, buffer) {
        const id = songOfUrl.get(url);
        // Each song is measured once; its figures come back from the cache in later runs.
        if (id === undefined || measured.peek().has(id)) return;
        void measure(buffer).then((value) => {
          if (!value) return;
          recordMeasured(bridge(), id, value);
          soundEngine?.relevel();
        });
      },
    },
    (message) => log('info', message),
  );
  const eq = equalizerGraph(soundEngine.context, soundEngine.insert);
  effect(() => eq.apply(equalizerNow.value));
  followOutputs(soundEngine);
  return soundEngine;
}

/** The sleep timer while it runs, and the time it shows (whole seconds, so the bar is redrawn
 *  once a second). */
export const sleep = signal<SleepTimer | null>(null);
export const sleepShown = signal('');
let sleepTick: ReturnType<typeof setInterval> | null = null;

export function setSleep(choice: SleepChoice | null): void {
  if (sleepTick) clearInterval(sleepTick);
  sleepTick = null;
  soundEngine?.setSleepLevel(1);
  sleep.value = choice === null ? null : startSleep(choice, performance.now());
  if (sleep.value) {
    sleepTick = setInterval(tickSleep, 250);
    tickSleep();
  }
  // At the end of the song nothing follows: the engine prepares no join.
  prepareFollowing();
}

function tickSleep(): void {
  const timer = sleep.peek();
  if (!timer) return;
  const player = current();
  const songLeft = player.hasSource() ? Math.max(0, (player.duration() || duration.peek()) - player.currentTime()) : 0;
  const left = sleepRemaining(timer, performance.now(), songLeft);
  sleepShown.value = sleepText(left);
  if (engine === soundEngine) soundEngine?.setSleepLevel(sleepLevel(left));
  if (timer.endsAt !== null && left <= 0) {
    pause();
    setSleep(null);
  }
}

/** Tells the engine which song follows and how, from the queue, the modes and the catalog. */
function prepareFollowing(): void {
  const player = engine;
  if (!player?.prepareNext) return;
  const song = currentSong.peek();
  const step = next(queue.peek(), repeat.peek(), true);
  const nextSong = step.item ? songById(step.item.id) : undefined;
  if (!song || !step.item || !nextSong || !hasAudio(nextSong) || sleep.peek()?.choice === 'song') {
    preparedKey = null;
    player.prepareNext(null, null);
    return;
  }
  const url = playableUrl(mediaBase(), nextSong, isDownloaded(nextSong.id));
  songOfUrl.set(url, nextSong.id);
  const data = catalog.peek();
  const transition = chooseTransition({
    eraSuccessor: isEraSuccessor(data.songs, data.positionOf, song, nextSong),
    crossfade: numberSetting('crossfade', 0),
    rule: textSetting('transitions', TRANSITION_RULES, 'catalog'),
    currentLength: player.duration() || song.dur || 0,
    nextLength: nextSong.dur || 0,
  });
  preparedKey = step.item.key;
  player.prepareNext(url, transition);
}

// Levels follow the settings and the measurements as they arrive.
effect(() => {
  void levelling();
  void levelTarget();
  void measured.value;
  soundEngine?.relevel();
});

// Whatever changes what follows (the queue, the modes, the settings, the song) prepares it anew,
// once the change that caused it is complete.
let preparing = false;
effect(() => {
  void queue.value;
  void repeat.value;
  void currentSong.value;
  void duration.value;
  void numberSetting('crossfade', 0);
  void textSetting('transitions', TRANSITION_RULES, 'catalog');
  if (preparing) return;
  preparing = true;
  queueMicrotask(() => {
    preparing = false;
    prepareFollowing();
  });
});

/** Follows the playback setting: the song goes on in the other engine where it was, playing or not. */
export function switchEngine(): void {
  const before = engine;
  engine = choose();
  if (!before || before === engine) return;
  const wasPlaying = !before.paused();
  const at = before.currentTime();
  const level = before.volume();
  const silent = before.muted();
  const hadSource = before.hasSource();
  before.unload();
  engine.setVolume(level);
  engine.setMuted(silent);
  const song = currentSong.value;
  if (!hadSource || !song) return;
  const url = playableUrl(mediaBase(), song, isDownloaded(song.id));
  if (url) {
    buffering.value = wasPlaying;
    engine.load(url, wasPlaying, at);
    prepareFollowing();
  }
}

/** Reads the stored volume and mute once the settings are known. */
export function applyStoredSettings(): void {
  const player = current();
  const level = Math.min(1, Math.max(0, numberSetting('volume', 0.8)));
  if (level > 0) audibleLevel = level;
  player.setVolume(level);
  player.setMuted(boolSetting('muted', false));
}

const REMOTE = /^https?:\/\//i;
const PROBE_MS = 6000;

/** What the host of an address says about it: it has the file, it has not (404), or no answer
 *  at all. A host that refuses to be read from the page still answers, and counts as having it. */
async function probe(url: string): Promise<'ok' | 'missing' | 'unreachable'> {
  const status = await new Promise<number>((resolve) => {
    const request = new XMLHttpRequest();
    request.open('HEAD', url);
    request.timeout = PROBE_MS;
    request.onload = () => resolve(request.status);
    request.onerror = request.ontimeout = () => resolve(0);
    request.send();
  });
  if (status === 404 || status === 410) return 'missing';
  if (status > 0) return 'ok';
  // No status to read: a host that answers without letting the page read it still answers.
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), PROBE_MS);
  return fetch(url, { method: 'HEAD', mode: 'no-cors', cache: 'no-store', signal: abort.signal })
    .then(() => 'ok' as const, () => 'unreachable' as const)
    .finally(() => clearTimeout(timer));
}

/** Whether a song can play now: offline, only the saved ones and the listener's own can. */
export function canPlayNow(id: number): boolean {
  return offline.value === null || id < 0 || isDownloaded(id);
}
const playableItem = (item: QueueItem) => canPlayNow(item.id);

/** The offline spell whose skipped songs have been told about: one notice per spell. */
let skipsToldFor: number | null = null;
const SKIPPED_OFFLINE = 'streamed songs are skipped while offline';

function noteSkipped(skipped: number): void {
  const spell = offline.value?.since ?? null;
  if (skipped === 0 || spell === null || skipsToldFor === spell) return;
  skipsToldFor = spell;
  showToast('ok', SKIPPED_OFFLINE);
}

/** The connection went while a streamed song was to play: the page shows its offline state, and
 *  playback goes on with the next song that is saved, or stops and says why. */
function lostConnection(song: Song, detail: string): void {
  if (skipTimer) clearTimeout(skipTimer);
  skipTimer = null;
  failures = 0;
  reportOffline('audio', `${song.title}: ${detail || 'no answer from the media host'}`);
  const step = next(queue.value, repeat.value, false, playableItem);
  if (step.item) {
    noteSkipped(1);
    queue.value = step.queue;
    load(step.item, true);
    return;
  }
  stop();
  showToast('err', `“${song.title}” can't be reached while offline, and no song after it is saved`);
}

const UNPLAYABLE = { key: 'unplayable', many: (n: number) => `${n} songs could not be played` };
/** Counts loads, so that a late answer about an earlier attempt changes nothing. */
let attempts = 0;
/** The attempt whose failure has been told: the engine may report one failure more than once. */
let failureTold = -1;

function failed(text: string, detail: string): void {
  buffering.value = false;
  if (failureTold === attempts) return;
  failureTold = attempts;
  failures++;
  log('warning', `playback failed: ${text}${detail ? ` (${detail})` : ''}`);
  showToast('err', text, UNPLAYABLE);
  if (skipTimer) clearTimeout(skipTimer);
  if (failures >= Math.min(MAX_FAILURES, queue.value.items.length)) {
    failures = 0;
    stop();
    if (queue.value.items.length > 1) showToast('err', 'playback stopped: the songs could not be reached');
    return;
  }
  skipTimer = setTimeout(() => {
    skipTimer = null;
    advance(false);
  }, SKIP_DELAY_MS);
}

function load(item: QueueItem | null, autoplay: boolean, startAt = 0): void {
  const player = current();
  if (skipTimer) {
    clearTimeout(skipTimer);
    skipTimer = null;
  }
  attempts++;
  if (!item) {
    stop();
    return;
  }
  const song = songById(item.id) ?? (currentSong.value?.id === item.id ? currentSong.value : undefined);
  batch(() => {
    currentSong.value = song ?? null;
    clock.hold(startAt);
    duration.value = song?.dur ?? 0;
    buffering.value = autoplay;
  });
  recorded = false;
  if (!song) {
    failed('this song is no longer in the catalog', '');
    return;
  }
  requestDetail(song.id);
  const url = playableUrl(mediaBase(), song, isDownloaded(song.id));
  if (url) songOfUrl.set(url, song.id);
  if (!url) {
    player.unload();
    failed(`“${song.title}” has no audio`, '');
    return;
  }
  player.load(url, autoplay, startAt);
  prepareFollowing();
}

function play(): void {
  const player = current();
  if (!player.hasSource()) {
    const item = currentItem(queue.value);
    if (item) load(item, true);
    return;
  }
  player.play();
}

export function stop(): void {
  const player = current();
  player.pause();
  if (player.hasSource()) player.seek(0);
  batch(() => {
    playing.value = false;
    buffering.value = false;
    clock.hold(0);
  });
}

function advance(ended: boolean): void {
  const step = next(queue.value, repeat.value, ended, playableItem);
  noteSkipped(step.skipped);
  if (step.item && ended && step.item.key === currentItem(queue.value)?.key) {
    // Repeat one: the same song again counts as a new play.
    recorded = false;
    current().seek(0);
    play();
    return;
  }
  queue.value = step.queue;
  if (!step.item) {
    if (!continueEra()) stop();
    return;
  }
  // Asking for another song means wanting to hear it, also from a pause.
  load(step.item, true);
}

/** At the end of the queue, with autoplay on: the rest of the last song's era joins the queue
 *  and plays on. False when there is nothing to go on with. */
function continueEra(): boolean {
  const last = currentItem(queue.value);
  const song = last ? songById(last.id) : undefined;
  if (!autoplay.value || !song || song.id < 0 || !song.era) return false;
  const data = catalog.value;
  const era = song.era;
  const order = Array.from(listPositions(data, (s) => s.era === era, listOrder.value, { lyrics: false, wordTimed: false }), (p) => data.songs[p]!.id);
  const queued = new Set(queue.value.items.map((item) => item.id));
  const ids = autoplayIds(order, song.id, queued, (id) => {
    const s = songById(id);
    return !!s && hasAudio(s) && canPlayNow(id);
  }, AUTOPLAY_BATCH);
  if (ids.length === 0) return false;
  const grown = appendToList(queue.value, ids);
  const step = next(grown, 'off', false);
  queue.value = step.queue;
  load(step.item, true);
  return true;
}

// Requests from the page

/** Whether a song has anything to play: a file of the listener's, a download or a media path the
 *  host has not said it lacks. */
export function hasAudio(song: Pick<Song, 'id' | 'path'>): boolean {
  if (song.id < 0 || isDownloaded(song.id)) return true;
  return typeof song.path === 'string' && song.path.trim() !== '' && !missingAudio.value.has(song.id);
}

/** Plays a list from one of its songs, from its start or from `at` seconds in. Songs without
 *  audio are left out of the queue; starting on one starts on the next that has some. Offline,
 *  the streamed songs stay in the queue for later, and playback starts on the next saved one.
 *  Songs queued to play next stay next up. */
export function playList(ids: readonly number[], start: number, at?: number): void {
  const playable = (id: number) => {
    const song = songById(id);
    return !song || hasAudio(song);
  };
  const kept: number[] = [];
  let from = -1;
  ids.forEach((id, i) => {
    if (!playable(id)) return;
    if (from < 0 && i >= start) from = kept.length;
    kept.push(id);
  });
  if (kept.length === 0) {
    showToast('err', ids.length === 1 ? 'this song has no audio' : 'none of these songs has audio');
    return;
  }
  const startAt = from < 0 ? 0 : from;
  const ready = kept.findIndex((id, i) => i >= startAt && canPlayNow(id));
  if (ready < 0 && !kept.some(canPlayNow)) {
    showToast('err', ids.length === 1 ? "this song isn't saved, and the player is offline" : 'none of these songs is saved, and the player is offline');
    return;
  }
  const chosen = ready < 0 ? kept.findIndex(canPlayNow) : ready;
  noteSkipped(chosen !== startAt ? 1 : 0);
  queue.value = queueFrom(kept, chosen, shuffle.value, Math.random, nextUpItems(queue.value));
  failures = 0;
  load(currentItem(queue.value), true, at);
}

/** Puts back a saved queue, paused on its song at the saved place. */
export function restoreQueue(saved: Queue, at: number): void {
  queue.value = saved;
  failures = 0;
  const item = currentItem(saved);
  if (item) load(item, false, at);
}

export function togglePlay(): void {
  const player = current();
  if (player.paused()) play();
  else player.pause();
}

export function resume(): void {
  if (current().paused()) play();
}

export function pause(): void {
  current().pause();
}

export function nextSong(): void {
  advance(false);
}

export function previousSong(): void {
  const step = previous(queue.value, repeat.value, current().currentTime(), playableItem);
  noteSkipped(step.skipped);
  if (!step.item) return;
  if (step.item.key === currentItem(queue.value)?.key) {
    seek(0);
    return;
  }
  queue.value = step.queue;
  load(step.item, true);
}

export function seek(seconds: number): void {
  const player = current();
  if (!player.hasSource()) return;
  const end = player.duration() || duration.value;
  player.seek(Math.max(0, Math.min(seconds, end > 0 ? end - 0.05 : seconds)));
  clock.sync(true);
  seeks.value++;
}

export function seekBy(delta: number): void {
  seek(current().currentTime() + delta);
}

/** The level before the volume went to zero, for the mute button to come back to. */
let audibleLevel = 0.8;

export function setVolume(value: number): void {
  const player = current();
  const level = Math.min(1, Math.max(0, value));
  if (level > 0) audibleLevel = level;
  player.setVolume(level);
  if (player.muted() && value > 0) player.setMuted(false);
  // Dragging the slider changes the volume many times a second; the library file is written once
  // the hand rests.
  if (volumeSaveTimer) clearTimeout(volumeSaveTimer);
  volumeSaveTimer = setTimeout(() => {
    saveSetting('volume', Math.round(player.volume() * 100) / 100);
    saveSetting('muted', player.muted());
  }, 400);
}

export function changeVolume(delta: number): void {
  setVolume(current().volume() + delta);
}

/** Mutes, or brings the sound back: at the level from before it went to zero when the slider was
 *  pulled all the way down. */
export function toggleMute(): void {
  const player = current();
  const silent = player.muted() || player.volume() === 0;
  if (!silent) {
    player.setMuted(true);
  } else {
    player.setMuted(false);
    if (player.volume() === 0) setVolume(audibleLevel);
  }
  saveSetting('muted', player.muted());
}

export function toggleShuffle(): void {
  const on = !shuffle.value;
  saveSetting('shuffle', on, () => {
    queue.value = setShuffle(queue.value, on, Math.random);
  });
}

export function cycleRepeat(): void {
  const at = REPEATS.indexOf(repeat.value);
  saveSetting('repeat', REPEATS[(at + 1) % REPEATS.length]!);
}

export function queueNext(ids: readonly number[]): void {
  const wasEmpty = queue.value.items.length === 0;
  queue.value = playNext(queue.value, ids);
  if (wasEmpty) load(currentItem(queue.value), false);
  showToast('ok', queuedNotice(ids.length, 'next'));
}

export function queueAdd(ids: readonly number[]): void {
  const wasEmpty = queue.value.items.length === 0;
  queue.value = addToQueue(queue.value, ids);
  if (wasEmpty) load(currentItem(queue.value), false);
  showToast('ok', queuedNotice(ids.length, 'end'));
}

export function queueMove(from: number, to: number): void {
  queue.value = move(queue.value, from, to);
}

export function queueRemove(index: number): void {
  const wasCurrent = index === queue.value.pos;
  queue.value = removeAt(queue.value, index);
  if (wasCurrent) load(currentItem(queue.value), playing.value);
}

export function queueClear(): void {
  queue.value = clearUpcoming(queue.value);
}

export function queueJump(index: number): void {
  const step = jumpTo(queue.value, index);
  queue.value = step.queue;
  load(step.item, true);
}

/** After a catalog reload the playing song keeps playing; its record is refreshed when it is
 *  still in the catalog. */
export function refreshCurrentSong(): void {
  const song = currentSong.value;
  if (!song) return;
  const fresh = songById(song.id);
  if (fresh && fresh !== song) currentSong.value = fresh;
}

export function handleMediaKey(name: string): void {
  switch (name) {
    case 'playpause': togglePlay(); break;
    case 'play': resume(); break;
    case 'pause': pause(); break;
    case 'stop': stop(); break;
    case 'next': nextSong(); break;
    case 'prev': previousSong(); break;
  }
}

export const STEPS = { seek: SEEK_STEP, volume: VOLUME_STEP };
