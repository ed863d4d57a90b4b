import type { Bridge } from './bridge';

/** Opens the web channel and hands over the "bridge" object. */
export function connectBridge(): Promise<Bridge> {
  return new Promise((resolve, reject) => {
    if (typeof QWebChannel === 'undefined' || typeof qt === 'undefined' || !qt) {
      reject(new Error('no web channel: the page runs outside the player'));
      return;
    }
    new QWebChannel(qt.webChannelTransport, (channel) => {
      const bridge = channel.objects.bridge;
      if (bridge) resolve(bridge);
      else reject(new Error('the web channel has no bridge'));
    });
  });
}

/** Calls a slot that answers with text and waits for the answer. */
export function ask(call: (answer: (text: string) => void) => void): Promise<string> {
  return new Promise((resolve) => call(resolve));
}
