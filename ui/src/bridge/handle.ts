// The bridge object once the channel is up. It lives on its own so that every feature can reach
// the native side without importing the start-up session or each other.

import type { Bridge } from './bridge';

let bridgeObject: Bridge | null = null;

export function setBridge(bridge: Bridge): void {
  bridgeObject = bridge;
}

/** The bridge, once the channel is up. Calls made before that are dropped: nothing in the page
 *  can ask for native work before the start-up payload has arrived. */
export function bridge(): Bridge | null {
  return bridgeObject;
}

/** Logs through the native log, which keeps the page's lines beside the player's own. */
export function log(level: 'debug' | 'info' | 'warning' | 'error', message: string): void {
  bridgeObject?.log(level, message);
}
