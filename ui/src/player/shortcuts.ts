// The keyboard map of the player. Keys that type text do nothing while the listener types.

export type Shortcut =
  | 'togglePlay' | 'seekBack' | 'seekForward' | 'volumeUp' | 'volumeDown'
  | 'next' | 'previous' | 'lyrics' | 'mute' | 'search' | 'escape' | 'back' | 'forward';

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
  }
  switch (e.key.toLowerCase()) {
    case 'n': return 'next';
    case 'p': return 'previous';
    case 'l': return 'lyrics';
    case 'm': return 'mute';
  }
  return null;
}
