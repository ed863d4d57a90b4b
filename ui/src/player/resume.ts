// Saves the listening session as it changes and puts it back once the catalog is in.

import { effect } from '@preact/signals';
import { navigate, route } from '../browse/router';
import { songById } from '../catalog/catalog';
import { saveSetting, settings } from '../settings/settings';
import { playing, position, queue, restoreQueue, seeks } from './player';
import { parseSession, queueOf, SESSION_KEY, sessionOf } from './sessionStore';

/** While a song plays its place is written this often; pauses, seeks and song changes at once. */
const PLAYING_SAVE_MS = 10_000;
let restored = false;
let lastSaved = '';

function save(): void {
  if (!restored) return;
  const text = JSON.stringify(sessionOf(queue.peek(), position.peek(), route.peek()));
  if (text === lastSaved) return;
  lastSaved = text;
  saveSetting(SESSION_KEY, JSON.parse(text));
}

/** Once, after the first catalog load: the stored queue, song, place and view come back. */
export function restoreSession(): void {
  if (restored) return;
  restored = true;
  const saved = parseSession(settings.peek()[SESSION_KEY]);
  if (!saved) return;
  const { queue: q, at } = queueOf(saved, (id) => songById(id) !== undefined);
  if (q.items.length) restoreQueue(q, at);
  if (saved.route && saved.route.view !== 'home') navigate(saved.route, { replace: true });
  lastSaved = JSON.stringify(sessionOf(queue.peek(), at, route.peek()));
}

export function followSession(): void {
  let timer: ReturnType<typeof setInterval> | null = null;
  effect(() => {
    void queue.value;
    void route.value;
    void seeks.value;
    const isPlaying = playing.value;
    save();
    if (isPlaying && !timer) timer = setInterval(save, PLAYING_SAVE_MS);
    if (!isPlaying && timer) {
      clearInterval(timer);
      timer = null;
    }
  });
  // A reload or a close between two writes still keeps the latest place.
  window.addEventListener('pagehide', save);
}
