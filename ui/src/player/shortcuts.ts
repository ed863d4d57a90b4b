// The keyboard map of the player. Keys that type text do nothing while the listener types.

export type Shortcut =
  | 'togglePlay' | 'seekBack' | 'seekForward' | 'volumeUp' | 'volumeDown'
  | 'next' | 'previous' | 'lyrics' | 'mute' | 'search' | 'escape' | 'back' | 'forward' | 'help';

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
}

export function shortcutFor(e: KeyLike, typing: boolean): Shortcut | null {
  const command = e.ctrlKey || e.metaKey;
  if (command && !e.altKey && e.key.toLowerCase() === 'f') return 'search';
  if (e.key === 'Escape') return 'escape';
  if (typing) return null;
  if (e.altKey && !command) {
    if (e.key === 'ArrowLeft') return 'back';
    if (e.key === 'ArrowRight') return 'forward';
    return null;
  }
  if (command || e.altKey) return null;
  switch (e.key) {
    case ' ': return 'togglePlay';
    case 'ArrowLeft': return 'seekBack';
    case 'ArrowRight': return 'seekForward';
    case 'ArrowUp': return 'volumeUp';
    case 'ArrowDown': return 'volumeDown';
    case '/': return 'search';
    case '?': return 'help';
  }
  switch (e.key.toLowerCase()) {
    case 'n': return 'next';
    case 'p': return 'previous';
    case 'l': return 'lyrics';
    case 'm': return 'mute';
  }
  return null;
}

/** Every key the player knows, as the list that "?" opens shows them. */
export const SHORTCUT_HELP: ReadonlyArray<{ group: string; keys: ReadonlyArray<{ keys: string; what: string }> }> = [
  {
    group: 'playing',
    keys: [
      { keys: 'Space', what: 'play or pause' },
      { keys: 'N / P', what: 'next / previous song' },
      { keys: '← / →', what: 'seek back / forward 5 s' },
      { keys: '↑ / ↓', what: 'volume up / down' },
      { keys: 'M', what: 'mute' },
      { keys: 'L', what: 'lyrics' },
    ],
  },
  {
    group: 'going around',
    keys: [
      { keys: '/ or Ctrl+F', what: 'search' },
      { keys: 'Alt+← / Alt+→', what: 'back / forward' },
      { keys: 'Tab / Shift+Tab', what: 'next / previous region' },
      { keys: 'Escape', what: 'close, clear' },
      { keys: '?', what: 'this list' },
    ],
  },
  {
    group: 'in a song list',
    keys: [
      { keys: '↑ / ↓, Home / End, Page Up / Down', what: 'move' },
      { keys: 'Enter', what: 'play from the song' },
      { keys: 'Space', what: 'select; with Ctrl add, with Shift a range' },
      { keys: 'Shift+↑ / Shift+↓', what: 'select a range' },
      { keys: 'Ctrl+A', what: 'select all songs of the list' },
      { keys: 'Menu key or Shift+F10', what: 'the song\'s menu' },
      { keys: 'Escape', what: 'clear the selection' },
    ],
  },
  {
    group: 'in the queue',
    keys: [
      { keys: 'Alt+↑ / Alt+↓', what: 'move the song' },
      { keys: 'Delete', what: 'remove the song' },
    ],
  },
  {
    group: 'on the seek bar',
    keys: [
      { keys: '← / → or ↓ / ↑', what: 'back / forward 5 s' },
      { keys: 'Page Down / Page Up', what: 'back / forward 30 s' },
      { keys: 'Home / End', what: 'start / end of the song' },
    ],
  },
  {
    group: 'in a row of cards',
    keys: [
      { keys: '← / →', what: 'the card before / after' },
      { keys: '↑ / ↓', what: 'its cover / its title; a line up / down among the eras' },
      { keys: 'Home / End', what: 'first / last card' },
    ],
  },
];
