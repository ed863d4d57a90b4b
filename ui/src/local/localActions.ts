// What the page asks of the native side for the listener's folders; the answers arrive as signals.

import { bridge } from '../bridge/handle';
import { scanStatus } from './localMusic';

export function addLocalFolder(): void {
  bridge()?.addLocalFolder?.();
}

export function removeLocalFolder(folder: string): void {
  bridge()?.removeLocalFolder?.(folder);
}

export function rescanLocal(): void {
  scanStatus.value = { state: 'scanning', files: 0 };
  bridge()?.rescanLocal?.();
}
