import { describe, expect, it } from 'vitest';
import { roveTarget, type RoveAxis } from './roving';

// Four cards; the third has one control, the others two (a play button and a title).
const itemsIn = (card: number) => (card === 2 ? 1 : 2);

describe('a roving shelf', () => {
  it.each<[string, string, RoveAxis, number, number, [number, number] | null]>([
    ['right goes to the next card', 'ArrowRight', 'row', 0, 0, [1, 0]],
    ['left goes to the card before', 'ArrowLeft', 'row', 1, 1, [0, 1]],
    ['left on the first card stays', 'ArrowLeft', 'row', 0, 0, [0, 0]],
    ['right on the last card stays', 'ArrowRight', 'row', 3, 0, [3, 0]],
    ['down goes to the title of the same card', 'ArrowDown', 'row', 1, 0, [1, 1]],
    ['up from the title goes back to its play button', 'ArrowUp', 'row', 1, 1, [1, 0]],
    ['a card with one control takes its only one', 'ArrowRight', 'row', 1, 1, [2, 0]],
    ['home and end reach the ends', 'End', 'row', 0, 1, [3, 1]],
    ['home goes to the first card', 'Home', 'row', 3, 0, [0, 0]],
    ['a column steps cards with up and down', 'ArrowDown', 'column', 0, 1, [1, 1]],
    ['and the controls with left and right', 'ArrowRight', 'column', 0, 0, [0, 1]],
    ['other keys are the page\'s', 'Enter', 'row', 0, 0, null],
  ])('%s', (_, key, axis, card, item, want) => {
    const to = roveTarget(key, { card, item }, 4, itemsIn, axis);
    expect(to && [to.card, to.item]).toEqual(want);
  });

  it('an empty shelf has nowhere to go', () => {
    expect(roveTarget('ArrowRight', { card: 0, item: 0 }, 0, itemsIn, 'row')).toBeNull();
  });
});

describe('a roving grid', () => {
  // Ten cards, four to a line.
  it.each<[string, string, number, number]>([
    ['right steps one card', 'ArrowRight', 3, 4],
    ['down goes a line down', 'ArrowDown', 1, 5],
    ['up goes a line up', 'ArrowUp', 6, 2],
    ['up on the first line stays', 'ArrowUp', 2, 2],
    ['down with no card below stays', 'ArrowDown', 7, 7],
    ['end is the last card', 'End', 0, 9],
  ])('%s', (_, key, card, want) => {
    expect(roveTarget(key, { card, item: 0 }, 10, () => 1, 'grid', 4)).toEqual({ card: want, item: 0 });
  });
});
