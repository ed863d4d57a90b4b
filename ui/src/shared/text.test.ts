import { describe, expect, it } from 'vitest';
import { fold, matchRanges, quoted } from './text';

describe('fold', () => {
  it.each([
    ['Échos', 'echos'],
    ['NAÏVE Café', 'naive cafe'],
    ['Straße', 'strasse'],
    ['Kōyō Studio', 'koyo studio'],
    ['Don’t', "don't"],
    ['夜', '夜'],
    ['plain ascii', 'plain ascii'],
  ])('%s -> %s', (text, folded) => {
    expect(fold(text)).toBe(folded);
  });
});

describe('matchRanges', () => {
  const marked = (text: string, terms: string[]) =>
    matchRanges(text, terms).map(([a, b]) => text.slice(a, b));

  it.each([
    { text: 'Velvet Debris', terms: ['deb'], parts: ['Deb'] },
    { text: 'Échos de nuit', terms: ['echo'], parts: ['Écho'] },
    { text: 'Große Straße', terms: ['strasse'], parts: ['Straße'] },
    { text: 'aß', terms: ['as'], parts: ['aß'] },
    { text: 'glass glass', terms: ['glass'], parts: ['glass', 'glass'] },
    { text: 'Neon Orchard', terms: ['neon o', 'orch'], parts: ['Orch'] },
    { text: 'Raining in Paris', terms: ['in'], parts: ['in'] },
    { text: 'a glass of rain', terms: ['a', 'rain'], parts: ['a', 'rain'] },
    { text: 'Glassy Glass', terms: ['glass', 'gl'], parts: ['Gl', 'Glass'] },
    { text: 'nothing here', terms: ['zzz', ''], parts: [] },
  ])('$text with $terms', ({ text, terms, parts }) => {
    expect(marked(text, terms)).toEqual(parts);
  });
});

describe('quoted', () => {
  it.each([
    ['a plain query', 'velvt harbr', '“velvt harbr”'],
    ['spaces around', '  night  ', '“night”'],
    ['a typed phrase', '"velvet harbor"', '“velvet harbor”'],
    ['a phrase not closed yet', '"velvet har', '“velvet har”'],
    ['curly quotes typed', '“velvet”', '“velvet”'],
    ['quotes inside stay', 'the "blue" take', '“the "blue" take”'],
  ])('%s', (_, text, want) => {
    expect(quoted(text)).toBe(want);
  });
});
