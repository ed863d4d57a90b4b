// What the page learns once, at start: the start-up payload's facts.

import { signal } from '@preact/signals';
import type { Song } from '../catalog/song';
import type { Json } from '../shared/json';
import type { LibraryView } from '../library/libraryView';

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

export const app = signal<StartupPayload['app'] | null>(null);
export const maximized = signal(false);
export const channelError = signal<string | null>(null);

export function mediaBase(): string {
  return app.value?.mediaBase ?? '';
}

export function selftestMode(): boolean {
  return new URLSearchParams(location.search).get('selftest') === '1';
}
