// What a key does inside a song list. The list is one Tab stop: a cursor row moves with the arrows
// and the page keys, and the selection follows it unless Ctrl holds it still.

export interface ListKey {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export type SelectMode = 'only' | 'toggle' | 'range' | 'keep';

export type ListIntent =
  | { kind: 'move'; to: number; select: SelectMode }
  | { kind: 'select'; at: number; select: SelectMode }
  | { kind: 'play'; at: number }
  | { kind: 'menu'; at: number }
  | { kind: 'all' }
  | { kind: 'clear' };

/** The intent of a key pressed with the cursor on row `cursor` (-1: none yet) of `count` rows, where
 *  `page` rows fill the view; null for keys the list leaves to the rest of the page. */
export function listKeyIntent(e: ListKey, cursor: number, count: number, page: number): ListIntent | null {
  const command = e.ctrlKey || e.metaKey;
  if (e.altKey || count === 0) return null;
  const last = count - 1;
  const from = Math.min(Math.max(cursor, -1), last);
  const step = (to: number): ListIntent => ({
    kind: 'move',
    to: Math.min(last, Math.max(0, to)),
    select: e.shiftKey ? 'range' : command ? 'keep' : 'only',
  });
  switch (e.key) {
    case 'ArrowDown': return step(from + 1);
    case 'ArrowUp': return step(from === -1 ? 0 : from - 1);
    case 'PageDown': return step(Math.max(0, from) + Math.max(1, page));
    case 'PageUp': return step(from - Math.max(1, page));
    case 'Home': return step(0);
    case 'End': return step(last);
  }
  const at = Math.max(0, from);
  if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey && !command)) return { kind: 'menu', at };
  if (e.key === 'Enter' && !e.shiftKey && !command) return { kind: 'play', at };
  if (e.key === ' ') return { kind: 'select', at, select: e.shiftKey ? 'range' : command ? 'toggle' : 'only' };
  if (command && !e.shiftKey && e.key.toLowerCase() === 'a') return { kind: 'all' };
  if (e.key === 'Escape' && !e.shiftKey && !command) return { kind: 'clear' };
  return null;
}
