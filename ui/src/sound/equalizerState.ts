// The equaliser the listener hears: the stored setting, or the one being dragged before it is
// stored. Sliders move the sound at once; the library file is written once the hand rests.

import { computed, signal } from '@preact/signals';
import { saveSetting, settings } from '../settings/settings';
import type { Json } from '../shared/json';
import { readEqualizer, readPresets, type EqualizerPreset, type EqualizerSetting } from './equalizer';

const draft = signal<EqualizerSetting | null>(null);
let saveTimer: ReturnType<typeof setTimeout> | null = null;

export const storedEqualizer = computed(() => readEqualizer(settings.value.equalizer));
export const equalizerNow = computed(() => draft.value ?? storedEqualizer.value);
export const ownPresets = computed(() => readPresets(settings.value.equalizerPresets));

const presetJson = (p: EqualizerPreset): Json => ({ name: p.name, preamp: p.preamp, bands: [...p.bands] });

export function changeEqualizer(next: EqualizerSetting, delayMs = 350): void {
  draft.value = next;
  if (saveTimer) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    saveSetting('equalizer', { preamp: next.preamp, bands: next.bands }, () => {
      if (draft.value === next) draft.value = null;
    });
  }, delayMs);
}

export function saveOwnPreset(name: string): void {
  const clean = name.trim().slice(0, 40);
  if (!clean) return;
  const eq = equalizerNow.value;
  const kept = ownPresets.value.filter((p) => p.name !== clean);
  saveSetting('equalizerPresets', [...kept, { name: clean, ...eq }].map(presetJson));
}

export function deleteOwnPreset(name: string): void {
  saveSetting('equalizerPresets', ownPresets.value.filter((p) => p.name !== name).map(presetJson));
}
