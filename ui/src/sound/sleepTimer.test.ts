import { describe, expect, it } from 'vitest';
import { sleepLevel, sleepRemaining, sleepText, startSleep } from './sleepTimer';

describe('sleep timer', () => {
  it.each([
    { name: '15 minutes, just set', choice: 15 as const, after: 0, songLeft: 200, left: 900 },
    { name: '30 minutes, 10 s before', choice: 30 as const, after: 1790_000, songLeft: 200, left: 10 },
    { name: 'past its end', choice: 15 as const, after: 901_000, songLeft: 200, left: 0 },
    { name: 'end of the song', choice: 'song' as const, after: 5000, songLeft: 42.5, left: 42.5 },
  ])('$name', ({ choice, after, songLeft, left }) => {
    const timer = startSleep(choice, 1000);
    expect(sleepRemaining(timer, 1000 + after, songLeft)).toBeCloseTo(left, 6);
  });

  it('fades over the last ten seconds', () => {
    expect([60, 10, 5, 0, -1].map(sleepLevel)).toEqual([1, 1, 0.5, 0, 0]);
    expect(sleepText(899.2)).toBe('15:00');
    expect(sleepText(9)).toBe('0:09');
  });
});
