/** 65 -> "1:05", 3725 -> "1:02:05"; anything not a finite, non-negative number shows as "0:00". */
export function formatTime(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  const ss = s < 10 ? `0${s}` : String(s);
  if (h > 0) return `${h}:${m < 10 ? `0${m}` : m}:${ss}`;
  return `${m}:${ss}`;
}

/** The time left as the player shows it: "-1:05". */
export function formatRemaining(position: number, duration: number): string {
  if (!Number.isFinite(duration) || duration <= 0) return '-0:00';
  return `-${formatTime(Math.max(0, duration - Math.max(0, position)))}`;
}

/** A song's length: its whole-seconds duration when known, else the catalog's own length text. */
export function songLength(dur: number, len: string | null): string {
  if (dur > 0) return formatTime(dur);
  return len ?? '';
}

const whole = new Intl.NumberFormat('en-US');

export function formatCount(n: number): string {
  return whole.format(n);
}

/** Plays in a compact form: 999, 1.2k, 34k, 1.5M. */
export function formatPlays(n: number): string {
  if (!Number.isFinite(n) || n <= 0) return '0';
  if (n < 1000) return String(Math.floor(n));
  if (n < 10_000) return `${(Math.floor(n / 100) / 10).toFixed(1).replace(/\.0$/, '')}k`;
  if (n < 1_000_000) return `${Math.floor(n / 1000)}k`;
  return `${(Math.floor(n / 100_000) / 10).toFixed(1).replace(/\.0$/, '')}M`;
}

export function plural(n: number, one: string, many: string): string {
  return `${formatCount(n)} ${n === 1 ? one : many}`;
}

const UNITS = ['bytes', 'KB', 'MB', 'GB'];

/** 1536 → "1.5 KB", 3146431 → "3.0 MB"; bytes as whole numbers. */
export function formatBytes(bytes: number): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return unit === 0 ? `${Math.round(value)} bytes` : `${value.toFixed(1)} ${UNITS[unit]}`;
}
