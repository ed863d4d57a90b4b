// Folding for matching: letter case, accents and a few letters that don't decompose are all
// ignored, so "Echos" finds "Échos" and "strasse" finds "Straße".

const COMBINING = /[\u0300-\u036f\u1ab0-\u1aff\u1dc0-\u1dff\u20d0-\u20ff\ufe20-\ufe2f]/g;
const ASCII = /^[\x00-\x7f]*$/;

const SPECIAL: Record<string, string> = {
  'ß': 'ss', 'ẞ': 'ss', 'æ': 'ae', 'œ': 'oe', 'ø': 'o', 'ł': 'l', 'đ': 'd', 'ð': 'd', 'þ': 'th',
  'ı': 'i', '‘': "'", '’': "'", 'ʼ': "'", '“': '"', '”': '"', '–': '-', '—': '-',
};

const charCache = new Map<string, string>();

function foldChar(ch: string): string {
  const cached = charCache.get(ch);
  if (cached !== undefined) return cached;
  let out = ch.toLowerCase().normalize('NFD').replace(COMBINING, '');
  let mapped = '';
  for (const c of out) mapped += SPECIAL[c] ?? c;
  out = mapped;
  charCache.set(ch, out);
  return out;
}

export function fold(text: string): string {
  if (ASCII.test(text)) return text.toLowerCase();
  let out = '';
  for (const ch of text) out += foldChar(ch);
  return out;
}

export interface FoldedText {
  folded: string;
  /** For each folded UTF-16 unit, the index of the original unit it came from; one extra entry
   *  at the end holds the original length. */
  map: number[];
}

export function foldWithMap(text: string): FoldedText {
  const map: number[] = [];
  if (ASCII.test(text)) {
    for (let i = 0; i <= text.length; i++) map.push(i);
    return { folded: text.toLowerCase(), map };
  }
  let folded = '';
  let index = 0;
  for (const ch of text) {
    const part = foldChar(ch);
    folded += part;
    for (let k = 0; k < part.length; k++) map.push(index);
    index += ch.length;
  }
  map.push(text.length);
  return { folded, map };
}

const WORD_CHAR = /[\p{L}\p{N}]/u;

function isWordChar(ch: string | undefined): boolean {
  return ch !== undefined && WORD_CHAR.test(ch);
}

/** Start and end (exclusive) of the original text's parts that match any of the folded terms,
 *  sorted and merged. Only whole words count, so "in" marks "in" and not the inside of "rain";
 *  the last term may be a word's beginning, as it is while the listener is still typing it. */
export function matchRanges(text: string, terms: readonly string[]): Array<[number, number]> {
  const wanted = terms.filter((t) => t.length > 0);
  if (wanted.length === 0 || text.length === 0) return [];
  const { folded, map } = foldWithMap(text);
  const found: Array<[number, number]> = [];
  wanted.forEach((term, n) => {
    const prefixOk = n === wanted.length - 1;
    let at = folded.indexOf(term);
    while (at !== -1) {
      const next = folded.indexOf(term, at + Math.max(term.length, 1));
      const startsWord = !isWordChar(folded[at - 1]) || !isWordChar(term[0]);
      const endsWord = prefixOk || !isWordChar(folded[at + term.length]) || !isWordChar(term[term.length - 1]);
      if (!startsWord || !endsWord) {
        at = next;
        continue;
      }
      const start = map[at] ?? 0;
      // The end is the start of the original character after the last matched one, so a match
      // that ends inside the "ss" of "ß" still covers the whole letter.
      const last = map[at + term.length - 1] ?? start;
      let k = at + term.length;
      while (k < map.length - 1 && map[k] === last) k++;
      const end = map[k] ?? text.length;
      found.push([start, Math.max(end, start + 1)]);
      at = next;
    }
  });
  found.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: Array<[number, number]> = [];
  for (const range of found) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([range[0], range[1]]);
  }
  return merged;
}

/** `text` trimmed in curly quotes; quotes the listener typed around it (a phrase) are not doubled. */
export function quoted(text: string): string {
  const bare = text.trim().replace(/^["“”„]+|["“”„]+$/g, '').trim();
  return `“${bare}”`;
}
