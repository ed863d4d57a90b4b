import { describe, expect, it } from 'vitest';
import { latestPlays } from './history';

describe('latestPlays', () => {
  it('lists each song once, at its latest play, newest first', () => {
    const history = [{ id: 1, at: 10 }, { id: 2, at: 20 }, { id: 1, at: 30 }, { id: 3, at: 40 }];
    expect(latestPlays(history)).toEqual([{ id: 3, at: 40 }, { id: 1, at: 30 }, { id: 2, at: 20 }]);
    expect(latestPlays([])).toEqual([]);
  });
});
