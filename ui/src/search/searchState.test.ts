import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Bridge } from '../bridge/bridge';
import { setBridge } from '../bridge/handle';
import { route } from '../browse/router';
import { lyricsAnswer, wireLyricsSearch } from './lyricsSearch';
import { clearSearch, typeSearch } from './searchState';

// One bridge for the whole file: the lyrics search is wired once, as the page does at start.
const asked: string[] = [];
let answer: (query: string, json: string) => void = () => undefined;
let lyricsSlot = true;
const double = {
  searchLyrics: (query: string) => asked.push(query),
  lyricsFound: { connect: (handler: typeof answer) => (answer = handler), disconnect: () => undefined },
};
setBridge(new Proxy(double, { get: (t, k) => (k === 'searchLyrics' && !lyricsSlot ? undefined : t[k as keyof typeof t]) }) as unknown as Bridge);
wireLyricsSearch(double as unknown as Bridge);

describe('a keystroke and the lyrics answer', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    lyricsSlot = true;
    asked.length = 0;
  });
  afterEach(() => {
    clearSearch();
    vi.runAllTimers();
    vi.useRealTimers();
  });

  it('holds the songs back until the answer, then shows both in one go', () => {
    typeSearch('winter');
    expect(asked).toEqual(['winter']);
    expect(route.value.view).not.toBe('search');
    const seen: string[] = [];
    const stop = route.subscribe((r) => seen.push(`${r.view}:${lyricsAnswer.value?.query ?? '-'}`));
    answer('winter', '[]');
    stop();
    // The route changed once, and the answer was already there when it did.
    expect(seen.slice(1)).toEqual(['search:winter']);
  });

  it('shows the songs after a short wait when no answer comes', () => {
    typeSearch('harbor lights');
    vi.advanceTimersByTime(5);
    expect(route.value.view).not.toBe('search');
    vi.advanceTimersByTime(20);
    expect(route.value).toEqual({ view: 'search', q: 'harbor lights' });
    // A late answer changes nothing more.
    answer('harbor lights', '[]');
    expect(route.value).toEqual({ view: 'search', q: 'harbor lights' });
  });

  it('a later keystroke replaces the held one; clearing the field drops it', () => {
    typeSearch('sig');
    typeSearch('sign');
    answer('sig', '[]');
    expect(route.value.view).not.toBe('search');
    answer('sign', '[]');
    expect(route.value).toEqual({ view: 'search', q: 'sign' });
    typeSearch('signal');
    clearSearch();
    vi.advanceTimersByTime(50);
    answer('signal', '[]');
    expect(route.value.view).not.toBe('search');
  });

  it('does not wait where typing on narrows a query the lyrics hold nothing for', () => {
    typeSearch('zqj');
    answer('zqj', '[]');
    typeSearch('zqjx');
    expect(asked.at(-1)).toBe('zqjx');
    expect(route.value).toEqual({ view: 'search', q: 'zqjx' });
    expect(lyricsAnswer.value).toEqual({ query: 'zqjx', hits: [] });
    // A query of other words waits again.
    typeSearch('moon');
    expect(route.value).toEqual({ view: 'search', q: 'zqjx' });
  });

  it('shows the songs at once where the lyrics cannot be searched', () => {
    lyricsSlot = false;
    typeSearch('harbor');
    expect(asked).toEqual([]);
    expect(route.value).toEqual({ view: 'search', q: 'harbor' });
  });
});
