// The audio outputs as the page knows them, and the one the page's engine plays on. Chromium names
// the outputs only to a page that may capture sound, so the list is read after the listener asks
// for it (the native side then grants that permission once); the capture is stopped at once.

import { effect, signal } from '@preact/signals';
import { bridge, log } from '../bridge/handle';
import { settings } from '../settings/settings';
import type { GraphEngine } from './graphEngine';
import { choosableOutputs, route, type Output } from './outputs';

/** The system's outputs by name; null until they could be read. */
export const outputs = signal<Output[] | null>(null);
/** The output playing now, "" for the default. */
export const activeOutput = signal('');
/** Why the chosen output does not play, or "". */
export const outputNote = signal('');

export function chosenOutput(): string {
  const value = settings.value.outputDevice;
  return typeof value === 'string' ? value : '';
}

async function readOutputs(): Promise<Output[] | null> {
  const listed = choosableOutputs(await navigator.mediaDevices.enumerateDevices());
  // Without the permission Chromium lists one output with neither id nor name.
  return listed.length ? listed : null;
}

/** Reads the outputs' names, asking for the one-off permission that takes. */
export async function listOutputs(): Promise<void> {
  const b = bridge();
  if (!navigator.mediaDevices) return;
  try {
    await new Promise<void>((resolve) => (b?.askOutputNames ? b.askOutputNames(resolve) : resolve()));
    const capture = await navigator.mediaDevices.getUserMedia({ audio: true });
    for (const track of capture.getTracks()) track.stop();
  } catch (e) {
    log('info', `outputs not named: ${e instanceof Error ? e.message : String(e)}`);
  }
  outputs.value = await readOutputs().catch(() => null);
}

let engineNow: GraphEngine | null = null;
let routing = Promise.resolve();

function nameOf(id: string): string {
  return outputs.peek()?.find((o) => o.id === id)?.name ?? 'the chosen output';
}

/** Plays on the chosen output when the system has it, else on the default one with a note. */
function applyOutput(chosen: string): Promise<void> {
  const engine = engineNow;
  if (!engine) return Promise.resolve();
  routing = routing.then(async () => {
    const { sink, missing } = route(chosen, outputs.peek());
    try {
      await engine.setSink(sink);
      activeOutput.value = sink;
      outputNote.value = missing ? `${nameOf(chosen)} is not there: playing on the default output` : '';
    } catch (e) {
      log('info', `output ${chosen} refused: ${e instanceof Error ? e.message : String(e)}`);
      await engine.setSink('').catch(() => undefined);
      activeOutput.value = '';
      outputNote.value = `${nameOf(chosen)} could not be used: playing on the default output`;
    }
  });
  return routing;
}

/** Keeps the engine on the chosen output as the setting and the system's outputs change. */
export function followOutputs(engine: GraphEngine): void {
  engineNow = engine;
  let started = false;
  effect(() => {
    const chosen = chosenOutput();
    // A choice kept from an earlier run: the listener made it, so its names are read again.
    if (chosen && !started && outputs.peek() === null) {
      started = true;
      void listOutputs().then(() => applyOutput(chosenOutput()));
      return;
    }
    void applyOutput(chosen);
  });
  navigator.mediaDevices?.addEventListener('devicechange', () => {
    if (outputs.peek() === null) return;
    void readOutputs()
      .catch(() => null)
      .then((listed) => {
        outputs.value = listed ?? [];
        return applyOutput(chosenOutput());
      });
  });
}
