import { describe, expect, it } from 'vitest';
import { back, current, navigate, places } from './router';

describe('history places', () => {
  it('forgets the places of entries that leave the history', () => {
    // A long session of lists, each scrolled, then back from a song page again and again.
    for (let i = 0; i < 300; i++) {
      navigate({ view: 'era', era: `era ${i}` });
      places.set(current.value.key, i * 56);
      navigate({ view: 'song', id: i + 1 });
      places.set(current.value.key, 1);
      back();
    }
    // At most one place for each entry the history holds: a hundred behind and the one shown.
    expect(places.size).toBeLessThanOrEqual(101);
    expect(places.get(current.value.key)).toBe(299 * 56);
  });
});
