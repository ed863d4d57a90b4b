import { afterEach, describe, expect, it } from 'vitest';
import { markLatest } from './marks';

describe('benchmark marks', () => {
  afterEach(() => performance.clearMarks());

  it('keeps one entry however often a name is marked', () => {
    let before = 0;
    for (let i = 0; i < 500; i++) {
      markLatest('committed');
      before = performance.now();
    }
    const marks = performance.getEntriesByName('committed');
    expect(marks).toHaveLength(1);
    expect(marks[0]!.startTime).toBeLessThanOrEqual(before);
  });

  it('leaves other names alone', () => {
    performance.mark('other');
    markLatest('committed');
    markLatest('committed');
    expect(performance.getEntriesByName('other')).toHaveLength(1);
    expect(performance.getEntriesByType('mark')).toHaveLength(2);
  });
});
