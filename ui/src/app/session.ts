// What the page learns once, at start: the bridge and the start-up payload's facts.

import { signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import type { Song } from '../catalog/song';
import type { Json } from '../shared/json';
import type { LibraryView } from '../library/library';

export interface StartupPayload {
  app: { name: string; version: string; dataDir: string; logDir: string; frozen: boolean; platform: string; mediaBase?: string };
  settings: Record<string, Json>;
  library: LibraryView;
  catalog: { count: number; version: number; fetchedAt: number };
  maximized: boolean;
  discordStatus: string;
  lastfm: Json;
  local: Song[];
  lyrics: Json;
  update: Json;
}

let bridgeObject: Bridge | null = null;

export function setBridge(bridge: Bridge): void {
  bridgeObject = bridge;
}

/** The bridge, once the channel is up. Calls made before that are dropped: nothing in the page
 *  can ask for native work before the start-up payload has arrived. */
export function bridge(): Bridge | null {
  return bridgeObject;
}

export const app = signal<StartupPayload['app'] | null>(null);
export const maximized = signal(false);
export const channelError = signal<string | null>(null);

export function mediaBase(): string {
  return app.value?.mediaBase ?? '';
}

export function selftestMode(): boolean {
  return new URLSearchParams(location.search).get('selftest') === '1';
}

/** Logs through the native log, which keeps the page's lines beside the player's own. */
export function log(level: 'debug' | 'info' | 'warning' | 'error', message: string): void {
  bridgeObject?.log(level, message);
}
