// Discord presence and Last.fm as the native side reports them (the init payload's
// "discordStatus" and "lastfm" members, then every `discordStatus` and `lastfmStatus`), and the
// requests the settings make of them.

import { signal } from '@preact/signals';
import { bridge } from '../bridge/handle';
import type { Bridge } from '../bridge/bridge';
import { parseJson } from '../shared/json';

export interface LastfmStatus {
  enabled: boolean;
  ready: boolean;
  connected: boolean;
  user: string;
  pending: boolean;
  error: string;
  queued: number;
}

export const NO_LASTFM: LastfmStatus = { enabled: true, ready: false, connected: false, user: '', pending: false, error: '', queued: 0 };

export const discordState = signal('off');
export const lastfmStatus = signal<LastfmStatus>(NO_LASTFM);

/** The status object from its JSON text or value; members of another type fall back to "none". */
export function readLastfmStatus(value: unknown): LastfmStatus | null {
  const raw = typeof value === 'string' ? parseJson<unknown>(value, null) : value;
  if (!raw || typeof raw !== 'object') return null;
  const s = raw as Record<string, unknown>;
  const bool = (key: string, fallback: boolean) => (typeof s[key] === 'boolean' ? (s[key] as boolean) : fallback);
  const text = (key: string) => (typeof s[key] === 'string' ? (s[key] as string) : '');
  return {
    enabled: bool('enabled', true),
    ready: bool('ready', false),
    connected: bool('connected', false),
    user: text('user'),
    pending: bool('pending', false),
    error: text('error'),
    queued: typeof s.queued === 'number' && Number.isFinite(s.queued) ? s.queued : 0,
  };
}

/** What the Last.fm card says under its title. */
export function lastfmLine(status: LastfmStatus): string {
  if (!status.ready) return 'enter your api key and shared secret';
  if (status.connected) return `connected as ${status.user || 'your account'}`;
  if (status.pending) return 'approve in your browser, then press finish';
  return 'not connected';
}

export function wireIntegrations(b: Bridge): void {
  b.init.connect((text) => {
    const payload = parseJson<{ discordStatus?: unknown; lastfm?: unknown } | null>(text, null);
    if (typeof payload?.discordStatus === 'string') discordState.value = payload.discordStatus;
    const status = readLastfmStatus(payload?.lastfm);
    if (status) lastfmStatus.value = status;
  });
  b.discordStatus?.connect((state) => (discordState.value = state));
  b.lastfmStatus?.connect((text) => {
    const status = readLastfmStatus(text);
    if (status) lastfmStatus.value = status;
  });
}

export function configureDiscord(clientId: string, enabled: boolean): void {
  bridge()?.configureDiscord?.(clientId.trim(), enabled);
}

export function configureLastfm(apiKey: string, secret: string, enabled: boolean): void {
  bridge()?.lastfmConfigure?.(apiKey.trim(), secret.trim(), enabled);
}

export function connectLastfm(): void {
  bridge()?.lastfmConnect?.();
}

export function finishLastfm(): void {
  bridge()?.lastfmFinish?.();
}

export function disconnectLastfm(): void {
  bridge()?.lastfmDisconnect?.();
}
