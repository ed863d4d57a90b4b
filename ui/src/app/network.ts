// One network state for the whole page. A request that fails for lack of a connection puts the
// page offline; the next one that succeeds puts it back. While offline the catalog is asked again
// on its own, waiting longer after each failed try.

import { signal } from '@preact/signals';

/** Waits between tries, in seconds; the last one repeats. */
export const RETRY_DELAYS = [3, 6, 12, 24, 30];
const KEPT_DETAILS = 6;

export interface OfflineState {
  since: number;
  /** The raw error texts, newest last, for the details disclosure. */
  details: string[];
  /** A try is running now. */
  retrying: boolean;
  /** When the next try starts on its own (ms since the epoch), null while one runs. */
  nextTry: number | null;
}

export const offline = signal<OfflineState | null>(null);

/** The end of each catalog refresh, counted, for whoever asked for one to see how it went. */
export const refreshOutcome = signal<{ n: number; ok: boolean; error: string | null }>({ n: 0, ok: true, error: null });

let inFlight = false;

/** Asks for a catalog refresh unless one the page asked for is still running: a second request
 *  would only repeat the current catalog at once and read as a success. */
export function refreshCatalogNow(): void {
  if (inFlight) return;
  inFlight = true;
  retryFn();
}

export function noteRefresh(error: string | null): void {
  inFlight = false;
  refreshOutcome.value = { n: refreshOutcome.value.n + 1, ok: error === null, error };
}

/** Error texts that say the other side could not be reached at all, as the native HTTP client and
 *  the web engine word them; an answer with a status came from a server and is not one. */
export function isConnectionError(text: string): boolean {
  return /cannot connect|could ?n[o']t connect|timed out|connection (broken|refused|reset|closed)|could not resolve|request failed|network|net::err_|no connection|offline/i.test(text);
}

export function retryDelay(failedTries: number): number {
  return RETRY_DELAYS[Math.min(failedTries, RETRY_DELAYS.length - 1)]!;
}

let timer: ReturnType<typeof setTimeout> | null = null;
let tries = 0;
let retryFn: () => void = () => undefined;
let logFn: (message: string) => void = () => undefined;

/** What a try does (ask for the catalog) and where raw errors are logged. */
export function configureNetwork(retry: () => void, log: (message: string) => void): void {
  retryFn = retry;
  logFn = log;
}

function schedule(): void {
  if (timer) clearTimeout(timer);
  const wait = retryDelay(tries) * 1000;
  timer = setTimeout(retryNow, wait);
  if (offline.value) offline.value = { ...offline.value, retrying: false, nextTry: Date.now() + wait };
}

/** A request failed for lack of a connection. */
export function reportOffline(source: string, detail: string): void {
  const text = `${source}: ${detail}`;
  logFn(`offline: ${text}`);
  const was = offline.value;
  if (!was) {
    tries = 0;
    offline.value = { since: Date.now(), details: [text], retrying: false, nextTry: null };
    schedule();
    return;
  }
  const details = [...was.details, text].slice(-KEPT_DETAILS);
  if (was.retrying) {
    // The answer to our own try: wait longer before the next one.
    tries++;
    offline.value = { ...was, details };
    schedule();
  } else {
    offline.value = { ...was, details };
  }
}

/** A request reached the other side: the page is online. */
export function reportOnline(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  tries = 0;
  if (offline.value) {
    logFn('online again');
    offline.value = null;
  }
}

export function retryNow(): void {
  if (timer) clearTimeout(timer);
  timer = null;
  if (!offline.value) return;
  offline.value = { ...offline.value, retrying: true, nextTry: null };
  refreshCatalogNow();
}
