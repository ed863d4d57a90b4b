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

const CLOCK = /^(?:(\d+):)?(\d{1,2}):(\d{2})$/;
const PLAIN_SECONDS = /^(\d+(?:\.\d+)?)\s*s?$/i;

/** A song's length in seconds from any form the catalog uses: the whole-seconds duration, or a
 *  length text such as "1:23", "01:23", "1:02:03", "83" or "83 s". Null when unknown. */
export function lengthSeconds(dur: number, len: string | null | undefined): number | null {
  if (Number.isFinite(dur) && dur > 0) return dur;
  const text = (len ?? '').trim();
  const clock = CLOCK.exec(text);
  if (clock) {
    const seconds = Number(clock[1] ?? 0) * 3600 + Number(clock[2]) * 60 + Number(clock[3]);
    return Number(clock[3]) < 60 && seconds > 0 ? seconds : null;
  }
  const plain = PLAIN_SECONDS.exec(text);
  if (plain) {
    const seconds = Number(plain[1]);
    return seconds > 0 ? seconds : null;
  }
  return null;
}

/** A song's length as every list shows it, "–" when unknown. */
export function songLength(dur: number, len: string | null): string {
  const seconds = lengthSeconds(dur, len);
  return seconds === null ? '–' : formatTime(seconds);
}

/** The summed length of songs and whether some had none. */
export function totalLength(songs: Iterable<{ dur: number; len: string | null }>): { seconds: number; missing: number } {
  let seconds = 0;
  let missing = 0;
  for (const song of songs) {
    const known = lengthSeconds(song.dur, song.len);
    if (known === null) missing++;
    else seconds += known;
  }
  return { seconds, missing };
}

/** "2 h 5 min", "45 min", "about 45 min" when some lengths are missing; "" when none is known. */
export function formatTotal(total: { seconds: number; missing: number }): string {
  const { seconds, missing } = total;
  if (seconds <= 0) return '';
  const minutes = Math.max(1, Math.round(seconds / 60));
  const text = minutes >= 60 ? `${Math.floor(minutes / 60)} h ${minutes % 60} min` : `${minutes} min`;
  return missing > 0 ? `about ${text}` : text;
}

const DAY = 86_400;
const dateOnly = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric' });
const dateWithYear = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric' });

/** When something happened, as a listener says it: "just now", "5 min ago", "3 h ago",
 *  "yesterday", "4 days ago", then the date. Times are seconds since the epoch. */
export function relativeTime(at: number, now: number): string {
  const ago = Math.max(0, now - at);
  if (ago < 60) return 'just now';
  if (ago < 3600) return `${Math.floor(ago / 60)} min ago`;
  const then = new Date(at * 1000);
  const today = new Date(now * 1000);
  const midnight = new Date(today.getFullYear(), today.getMonth(), today.getDate()).getTime() / 1000;
  if (at >= midnight) return `${Math.floor(ago / 3600)} h ago`;
  if (at >= midnight - DAY) return 'yesterday';
  const days = Math.floor((midnight - at) / DAY) + 1;
  if (days < 7) return `${days} days ago`;
  return then.getFullYear() === today.getFullYear() ? dateOnly.format(then) : dateWithYear.format(then);
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const ISO_DAY = /^(\d{4})-(\d{2})-(\d{2})/;

function dayText(year: number, month: number, day: number): string {
  return `${MONTHS[month - 1]} ${day}, ${year}`;
}

/** A date as the catalog shows its dates, "Jun 1, 2018": a text that begins with a year-month-day
 *  date gives that day as written (no time zone moves it); any other text, an impossible date
 *  included, is shown as it is given. */
export function formatDate(text: string | null | undefined): string {
  const given = (text ?? '').trim();
  const m = ISO_DAY.exec(given);
  if (!m) return given;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const check = new Date(Date.UTC(year, month - 1, day));
  if (check.getUTCFullYear() !== year || check.getUTCMonth() !== month - 1 || check.getUTCDate() !== day) return given;
  return dayText(year, month, day);
}

/** A moment in seconds since the epoch as the day it was on this computer, in the same form. */
export function formatDay(seconds: number): string {
  if (!Number.isFinite(seconds) || seconds <= 0) return '';
  const d = new Date(seconds * 1000);
  return dayText(d.getFullYear(), d.getMonth() + 1, d.getDate());
}

/** A moment with its time of day, "Jun 1, 2018, 14:05", local time. */
export function formatDayTime(seconds: number): string {
  const day = formatDay(seconds);
  if (!day) return '';
  const d = new Date(seconds * 1000);
  return `${day}, ${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

const BITRATE = /^(\d+(?:\.\d+)?)\s*(kbps|kb\/s|kbit\/s|kbits?|k|bps|b\/s)?$/i;

/** "320 kbps" from the forms a catalog gives a bitrate in: 320, "320", "320kbps", "320 kb/s", or in
 *  bits a second (320000, "320000 bps"). Anything else is shown as given; nothing gives "". */
export function formatBitrate(value: unknown): string {
  if (value === null || value === undefined || value === '') return '';
  const text = String(value).trim();
  const m = BITRATE.exec(text);
  if (!m) return text;
  let rate = Number(m[1]);
  const unit = (m[2] ?? '').toLowerCase();
  // Without a unit a figure this large can only be bits a second.
  if (unit === 'bps' || unit === 'b/s' || (unit === '' && rate >= 8000)) rate /= 1000;
  if (!(rate > 0)) return text;
  return `${formatCount(Math.round(rate))} kbps`;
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
