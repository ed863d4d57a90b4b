// The player: the page's own audio element, the queue and the modes. Buttons ask; what the player
// shows (playing, time, volume) follows the audio element's events, and the modes follow the
// stored settings.

import { batch, computed, signal } from '@preact/signals';
import { bridge, log, mediaBase } from '../app/session';
import { showToast } from '../app/toasts';
import { songById } from '../catalog/catalog';
import { requestDetail } from '../catalog/details';
import { playableUrl } from '../catalog/media';
import type { Song } from '../catalog/song';
import { isDownloaded, notePlayed } from '../library/library';
import { numberSetting, boolSetting, saveSetting, textSetting } from '../settings/settings';
import {
  addToQueue, clearUpcoming, currentItem, EMPTY_QUEUE, jumpTo, move, next, playNext, previous, queueFrom, removeAt,
  setShuffle, type Queue, type QueueItem, type Repeat,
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
export const position = signal(0);
export const duration = signal(0);
export const volume = signal(0.8);
export const muted = signal(false);
export const shuffle = computed(() => boolSetting('shuffle', false));
export const repeat = computed<Repeat>(() => textSetting('repeat', REPEATS, 'off'));

let audio: HTMLAudioElement | null = null;
let recorded = false;
let failures = 0;
let skipTimer: ReturnType<typeof setTimeout> | null = null;
let volumeSaveTimer: ReturnType<typeof setTimeout> | null = null;
let clockRunning = false;

export function audioElement(): HTMLAudioElement {
  if (!audio) audio = createAudio();
  return audio;
}

function createAudio(): HTMLAudioElement {
  const el = new Audio();
  el.preload = 'auto';
  el.addEventListener('play', () => {
    playing.value = true;
    startClock();
  });
  el.addEventListener('pause', () => {
    playing.value = false;
    position.value = el.currentTime;
  });
  el.addEventListener('playing', () => {
    buffering.value = false;
    failures = 0;
    const song = currentSong.value;
    // One play per start of a song: resuming after a pause or a seek is the same play.
    if (song && !recorded) {
      recorded = true;
      bridge()?.recordPlay(song.id, () => notePlayed(song.id));
    }
  });
  el.addEventListener('waiting', () => (buffering.value = true));
  el.addEventListener('seeking', () => (position.value = el.currentTime));
  el.addEventListener('timeupdate', () => {
    if (!clockRunning) position.value = el.currentTime;
  });
  el.addEventListener('durationchange', () => {
    if (Number.isFinite(el.duration) && el.duration > 0) duration.value = el.duration;
  });
  el.addEventListener('volumechange', () => {
    batch(() => {
      volume.value = el.volume;
      muted.value = el.muted;
    });
  });
  el.addEventListener('ended', () => advance(true));
  el.addEventListener('error', () => {
    if (!el.getAttribute('src')) return;
    const song = currentSong.value;
    failed(song ? `couldn't play "${song.title}"` : "couldn't play this song", el.error?.message ?? '');
  });
  el.volume = volume.value;
  return el;
}

/** Reads the stored volume and mute once the settings are known. */
export function applyStoredSettings(): void {
  const el = audioElement();
  el.volume = Math.min(1, Math.max(0, numberSetting('volume', 0.8)));
  el.muted = boolSetting('muted', false);
}

function startClock(): void {
  if (clockRunning) return;
  clockRunning = true;
  const tick = () => {
    const el = audio;
    if (!el || el.paused) {
      clockRunning = false;
      return;
    }
    position.value = el.currentTime;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

function failed(text: string, detail: string): void {
  buffering.value = false;
  failures++;
  log('warning', `playback failed: ${text}${detail ? ` (${detail})` : ''}`);
  showToast('err', text);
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

function load(item: QueueItem | null, autoplay: boolean): void {
  const el = audioElement();
  if (skipTimer) {
    clearTimeout(skipTimer);
    skipTimer = null;
  }
  if (!item) {
    stop();
    return;
  }
  const song = songById(item.id) ?? (currentSong.value?.id === item.id ? currentSong.value : undefined);
  batch(() => {
    currentSong.value = song ?? null;
    position.value = 0;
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
  if (!url) {
    el.removeAttribute('src');
    el.load();
    failed(`"${song.title}" has no audio`, '');
    return;
  }
  el.src = url;
  if (autoplay) play();
}

function play(): void {
  const el = audioElement();
  if (!el.getAttribute('src')) {
    const item = currentItem(queue.value);
    if (item) load(item, true);
    return;
  }
  el.play().catch((e: unknown) => {
    // An interrupted play (a new song was loaded) is not a failure; the error event reports real ones.
    if (e instanceof DOMException && e.name === 'AbortError') return;
    log('debug', `play refused: ${String(e)}`);
  });
}

export function stop(): void {
  const el = audioElement();
  el.pause();
  if (el.getAttribute('src')) el.currentTime = 0;
  batch(() => {
    playing.value = false;
    buffering.value = false;
    position.value = 0;
  });
}

function advance(ended: boolean): void {
  const step = next(queue.value, repeat.value, ended);
  if (step.item && ended && step.item.key === currentItem(queue.value)?.key) {
    // Repeat one: the same song again counts as a new play.
    recorded = false;
    const el = audioElement();
    el.currentTime = 0;
    play();
    return;
  }
  queue.value = step.queue;
  if (!step.item) {
    stop();
    return;
  }
  // Asking for another song means wanting to hear it, also from a pause.
  load(step.item, true);
}

// Requests from the page

export function playList(ids: readonly number[], start: number): void {
  queue.value = queueFrom(ids, start, shuffle.value, Math.random);
  failures = 0;
  load(currentItem(queue.value), true);
}

export function togglePlay(): void {
  const el = audioElement();
  if (el.paused) play();
  else el.pause();
}

export function pause(): void {
  audioElement().pause();
}

export function nextSong(): void {
  advance(false);
}

export function previousSong(): void {
  const step = previous(queue.value, repeat.value, audioElement().currentTime);
  if (!step.item) return;
  if (step.item.key === currentItem(queue.value)?.key) {
    seek(0);
    return;
  }
  queue.value = step.queue;
  load(step.item, true);
}

export function seek(seconds: number): void {
  const el = audioElement();
  if (!el.getAttribute('src')) return;
  const end = Number.isFinite(el.duration) ? el.duration : duration.value;
  el.currentTime = Math.max(0, Math.min(seconds, end > 0 ? end - 0.05 : seconds));
}

export function seekBy(delta: number): void {
  seek(audioElement().currentTime + delta);
}

export function setVolume(value: number): void {
  const el = audioElement();
  el.volume = Math.min(1, Math.max(0, value));
  if (el.muted && value > 0) el.muted = false;
  // Dragging the slider changes the volume many times a second; the library file is written once
  // the hand rests.
  if (volumeSaveTimer) clearTimeout(volumeSaveTimer);
  volumeSaveTimer = setTimeout(() => {
    saveSetting('volume', Math.round(el.volume * 100) / 100);
    saveSetting('muted', el.muted);
  }, 400);
}

export function changeVolume(delta: number): void {
  setVolume(audioElement().volume + delta);
}

export function toggleMute(): void {
  const el = audioElement();
  el.muted = !el.muted;
  saveSetting('muted', el.muted);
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
  showToast('ok', ids.length === 1 ? 'playing next' : `${ids.length} songs play next`);
}

export function queueAdd(ids: readonly number[]): void {
  const wasEmpty = queue.value.items.length === 0;
  queue.value = addToQueue(queue.value, ids);
  if (wasEmpty) load(currentItem(queue.value), false);
  showToast('ok', ids.length === 1 ? 'added to the queue' : `${ids.length} songs added to the queue`);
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
    case 'pause': pause(); break;
    case 'stop': stop(); break;
    case 'next': nextSong(); break;
    case 'prev': previousSong(); break;
  }
}

export const STEPS = { seek: SEEK_STEP, volume: VOLUME_STEP };
