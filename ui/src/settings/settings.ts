// The listener's preferences as the library keeps them. A change is sent to the native side and
// shown once it has been stored.

import { signal } from '@preact/signals';
import { bridge } from '../bridge/handle';
import type { Json } from '../shared/json';

export const settings = signal<Record<string, Json>>({});

export type GlassLevel = 'full' | 'lite' | 'off';
export const GLASS_LEVELS: readonly GlassLevel[] = ['full', 'lite', 'off'];

export function numberSetting(key: string, fallback: number): number {
  const value = settings.value[key];
  return typeof value === 'number' && Number.isFinite(value) ? value : fallback;
}

export function boolSetting(key: string, fallback: boolean): boolean {
  const value = settings.value[key];
  return typeof value === 'boolean' ? value : fallback;
}

export function textSetting<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
  const value = settings.value[key];
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

export function saveSetting(key: string, value: Json, stored?: () => void): void {
  const b = bridge();
  if (!b) return;
  b.setSetting(key, JSON.stringify(value), () => {
    settings.value = { ...settings.value, [key]: value };
    stored?.();
  });
}

export function glassLevel(): GlassLevel {
  return textSetting('glass', GLASS_LEVELS, 'full');
}
