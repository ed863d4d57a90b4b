// A shelf of cards is one Tab stop: the arrows walk it and Tab leaves it. Only the control last
// used stays in the Tab order, so coming back lands where the listener left.

import { useLayoutEffect, useRef } from 'preact/hooks';

/** Which way the cards run: a row steps cards with Left/Right, a column with Up/Down; the other
 *  pair steps between the controls of one card (a cover's play button and its title). A grid of
 *  one-control cards steps with Left/Right and by a whole line with Up/Down. */
export type RoveAxis = 'row' | 'column' | 'grid';

export interface RovePlace {
  card: number;
  item: number;
}

/** Where `key` moves the focus from `at` among `cards` cards, `itemsIn(card)` controls each, laid
 *  out `columns` to a line in a grid; null for keys the shelf leaves to the page. */
export function roveTarget(key: string, at: RovePlace, cards: number, itemsIn: (card: number) => number, axis: RoveAxis, columns = 1): RovePlace | null {
  if (cards === 0) return null;
  if (axis === 'grid') {
    const line = Math.max(columns, 1);
    const to = (card: number): RovePlace => ({ card: Math.min(Math.max(card, 0), cards - 1), item: 0 });
    switch (key) {
      case 'ArrowLeft': return to(at.card - 1);
      case 'ArrowRight': return to(at.card + 1);
      case 'ArrowUp': return at.card - line >= 0 ? to(at.card - line) : at;
      case 'ArrowDown': return at.card + line < cards ? to(at.card + line) : at;
      case 'Home': return to(0);
      case 'End': return to(cards - 1);
      default: return null;
    }
  }
  const [prevCard, nextCard, prevItem, nextItem] = axis === 'row' ? ['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown'] : ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];
  const toCard = (card: number): RovePlace => {
    const c = Math.min(Math.max(card, 0), cards - 1);
    return { card: c, item: Math.min(at.item, itemsIn(c) - 1) };
  };
  switch (key) {
    case prevCard: return toCard(at.card - 1);
    case nextCard: return toCard(at.card + 1);
    case prevItem: return { card: at.card, item: Math.max(at.item - 1, 0) };
    case nextItem: return { card: at.card, item: Math.min(at.item + 1, itemsIn(at.card) - 1) };
    case 'Home': return toCard(0);
    case 'End': return toCard(cards - 1);
    default: return null;
  }
}

const CONTROLS = 'button, a[href]';

function controlsOf(card: HTMLElement): HTMLElement[] {
  return card.matches(CONTROLS) ? [card] : [...card.querySelectorAll<HTMLElement>(CONTROLS)];
}

/** Makes the element behind the returned ref a roving shelf over its `[data-rove]` cards. */
export function useRoving<T extends HTMLElement>(axis: RoveAxis) {
  const box = useRef<T>(null);
  const at = useRef<RovePlace>({ card: 0, item: 0 });
  const cards = () => [...(box.current?.querySelectorAll<HTMLElement>('[data-rove]') ?? [])];
  const settle = () => {
    const all = cards();
    if (all.length && at.current.card >= all.length) at.current = { card: all.length - 1, item: 0 };
    all.forEach((card, c) => controlsOf(card).forEach((el, i) => (el.tabIndex = c === at.current.card && i === Math.min(at.current.item, controlsOf(card).length - 1) ? 0 : -1)));
  };
  // After every render: new cards come in out of the Tab order.
  useLayoutEffect(settle);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const onFocus = (e: FocusEvent) => {
      const all = cards();
      const card = all.findIndex((c) => c.contains(e.target as Node));
      if (card === -1) return;
      at.current = { card, item: Math.max(controlsOf(all[card]!).indexOf(e.target as HTMLElement), 0) };
      settle();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.altKey || e.metaKey || e.shiftKey) return;
      const all = cards();
      // A grid's line is as many cards as sit level with the first.
      const columns = all.filter((c) => c.offsetTop === all[0]!.offsetTop).length;
      const to = roveTarget(e.key, at.current, all.length, (c) => Math.max(controlsOf(all[c]!).length, 1), axis, columns);
      if (!to) return;
      e.preventDefault();
      e.stopPropagation();
      controlsOf(all[to.card]!)[to.item]?.focus();
    };
    el.addEventListener('focusin', onFocus);
    el.addEventListener('keydown', onKey);
    return () => {
      el.removeEventListener('focusin', onFocus);
      el.removeEventListener('keydown', onKey);
    };
  }, [axis]);
  return box;
}
