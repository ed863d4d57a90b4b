// The audio outputs as the page knows them, and the one the page's engine plays on. Chromium names
// the outputs only to a page that may capture sound, so the list is read after the listener asks
// for it and the native side granted that permission; the page never opens a capture.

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

/** Reads the outputs' names, after the native side allowed our page to learn them. */
export async function listOutputs(): Promise<void> {
  const b = bridge();
  if (!navigator.mediaDevices) return;
  await new Promise<void>((resolve) => (b?.askOutputNames ? b.askOutputNames(resolve) : resolve()));
  const listed = await readOutputs().catch(() => null);
  if (!listed) log('info', 'the audio outputs could not be named');
  setOutputs(listed);
}

/** How often the list is read again while an output is chosen: an enumeration costs little. */
const RECHECK_MS = 2000;

let engineNow: GraphEngine | null = null;
let routing = Promise.resolve();

/** Names of outputs seen in this run, so a note can name one that has gone. */
const seenNames = new Map<string, string>();

function setOutputs(listed: Output[] | null): void {
  for (const o of listed ?? []) seenNames.set(o.id, o.name);
  outputs.value = listed;
}

function nameOf(id: string): string {
  return seenNames.get(id) ?? 'the chosen output';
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
  const reread = () => {
    if (outputs.peek() === null) return;
    void readOutputs()
      .catch(() => null)
      .then((listed) => {
        const before = JSON.stringify(outputs.peek());
        setOutputs(listed ?? []);
        if (JSON.stringify(outputs.peek()) !== before) return applyOutput(chosenOutput());
      });
  };
  navigator.mediaDevices?.addEventListener('devicechange', reread);
  // Chromium on Linux hears of sound cards coming and going, not of the sound server's own
  // outputs: while another output than the default is chosen, the list is read again now and then.
  setInterval(() => chosenOutput() && reread(), RECHECK_MS);
}
