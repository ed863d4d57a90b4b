// Which audio output plays: the listener's choice while the system has it, else the default one.
// Pure: the adapter (outputState.ts) feeds it what Chromium lists.

export interface Output {
  id: string;
  name: string;
}

export interface Routing {
  /** The output to play on, "" for the system's default. */
  sink: string;
  /** The chosen output is not there: playback fell back to the default. */
  missing: boolean;
}

/** Chromium's own entries for "whatever the system picks": the default choice covers them. */
const SYSTEM_CHOICES = new Set(['', 'default', 'communications']);

/** The outputs a listener can choose between, named and without Chromium's aliases. A list
 *  without ids (no permission) holds nothing to choose. */
export function choosableOutputs(devices: readonly { kind: string; deviceId: string; label: string }[]): Output[] {
  const seen = new Set<string>();
  const outputs: Output[] = [];
  for (const d of devices) {
    if (d.kind !== 'audiooutput' || SYSTEM_CHOICES.has(d.deviceId) || seen.has(d.deviceId)) continue;
    seen.add(d.deviceId);
    outputs.push({ id: d.deviceId, name: d.label.trim() || 'unnamed output' });
  }
  return outputs;
}

/**
 * Where to play. `listed` is what the system has now, or null while it cannot be told (the list is
 * not readable yet): then the choice is tried, and a refusal counts as missing.
 */
export function route(chosen: string, listed: readonly Output[] | null): Routing {
  if (SYSTEM_CHOICES.has(chosen)) return { sink: '', missing: false };
  if (listed === null || listed.some((o) => o.id === chosen)) return { sink: chosen, missing: false };
  return { sink: '', missing: true };
}
