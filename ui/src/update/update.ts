// The update status as the native side reports it (the init payload's "update" member, then every
// `updateStatus`), and what the title bar's notice and the settings show of it.

import { signal } from '@preact/signals';
import type { Bridge } from '../bridge/bridge';
import { formatBytes, formatDayTime } from '../shared/format';
import { parseJson } from '../shared/json';

export interface UpdateStatus {
  state: string;
  current: string;
  error?: string;
  version?: string;
  notes?: string;
  size?: number;
  checked?: number;
  done?: number;
  total?: number;
}

export const updateStatus = signal<UpdateStatus>({ state: 'idle', current: '' });
/** The version the listener put off with "later": its notice stays hidden for this run. */
export const putOff = signal<string | null>(null);

function readStatus(value: unknown): UpdateStatus | null {
  if (!value || typeof value !== 'object' || typeof (value as UpdateStatus).state !== 'string') return null;
  return value as UpdateStatus;
}

export function wireUpdates(bridge: Bridge): void {
  bridge.init.connect((payload) => {
    const status = readStatus(parseJson<{ update?: unknown } | null>(payload, null)?.update);
    if (status) updateStatus.value = status;
  });
  bridge.updateStatus.connect((text) => {
    const status = readStatus(parseJson<unknown>(text, null));
    if (status) updateStatus.value = status;
  });
}

/** "1.0 MB of 3.0 MB", or the bytes alone when the total is not known. */
export function progressText(done: number, total: number): string {
  return total > 0 ? `${formatBytes(done)} of ${formatBytes(total)}` : formatBytes(done);
}

/** 0..1, or null when the total is not known. */
export function progressFraction(done: number, total: number): number | null {
  return total > 0 ? Math.min(1, Math.max(0, done / total)) : null;
}

export interface Notice {
  version: string;
  /** What the notice says in one line. */
  line: string;
  /** Whether "install now" can do anything now. */
  canInstall: boolean;
  downloading: boolean;
  error: string | null;
}

/** The title bar's notice for a status, or null when there is nothing newer to tell about. A
 *  failed download keeps its notice, with its error, so the listener can try again. */
export function noticeFor(status: UpdateStatus, putOffVersion: string | null): Notice | null {
  const version = status.version ?? '';
  if (!version || version === putOffVersion) return null;
  switch (status.state) {
    case 'available':
      return { version, line: `update ${version} is available`, canInstall: true, downloading: false, error: null };
    case 'downloading':
      return { version, line: `downloading update ${version}…`, canInstall: true, downloading: true, error: null };
    case 'ready':
      return { version, line: `update ${version} is ready to install`, canInstall: true, downloading: false, error: null };
    case 'installing':
      return { version, line: `installing update ${version}…`, canInstall: false, downloading: false, error: null };
    case 'error':
      return status.error?.startsWith('download failed') || status.error?.startsWith('not an installed copy') || status.error === 'could not start the setup'
        ? { version, line: `update ${version}`, canInstall: true, downloading: false, error: status.error }
        : null;
    default:
      return null;
  }
}

/** The settings' one line about updates. */
export function statusLine(status: UpdateStatus): string {
  switch (status.state) {
    case 'checking':
      return 'checking for updates…';
    case 'none':
      return 'sonvey player is up to date';
    case 'available':
      return `sonvey player ${status.version ?? ''} is available`;
    case 'downloading':
      return `downloading sonvey player ${status.version ?? ''}… ${progressText(status.done ?? 0, status.total ?? 0)}`;
    case 'ready':
      return `sonvey player ${status.version ?? ''} is downloaded, it installs next time you open the app`;
    case 'installing':
      return `installing sonvey player ${status.version ?? ''}…`;
    case 'error':
      return status.error ?? 'something went wrong';
    default:
      return 'not checked yet';
  }
}

/** "never", or the local date and time of the last successful check. */
export function checkedText(seconds: number | undefined): string {
  return seconds && seconds > 0 ? formatDayTime(seconds) : 'never';
}
