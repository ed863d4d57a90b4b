// The sleep timer as values: when it ends and how loud the last seconds are. The player ticks it
// with its own clock; nothing here reads the time.

export type SleepChoice = 15 | 30 | 45 | 60 | 'song';
export const SLEEP_CHOICES: readonly SleepChoice[] = [15, 30, 45, 60, 'song'];
/** The sound fades out over the last seconds before the stop. */
export const SLEEP_FADE = 10;

export interface SleepTimer {
  choice: SleepChoice;
  /** Page-clock milliseconds of the stop; null when it stops at the end of the song. */
  endsAt: number | null;
}

export function startSleep(choice: SleepChoice, nowMs: number): SleepTimer {
  return { choice, endsAt: choice === 'song' ? null : nowMs + choice * 60_000 };
}

/** Seconds left; at the end of the song, what the song has left. */
export function sleepRemaining(timer: SleepTimer, nowMs: number, songLeft: number): number {
  const left = timer.endsAt === null ? songLeft : (timer.endsAt - nowMs) / 1000;
  return Math.max(0, left);
}

/** The level for the time left: full until the fade, then down to silence. */
export function sleepLevel(remaining: number): number {
  return Math.min(1, Math.max(0, remaining / SLEEP_FADE));
}

export function sleepText(remaining: number): string {
  const s = Math.ceil(remaining);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
