import { back, forward } from '../browse/router';
import { clearSearch, focusSearchNow, searchText } from '../search/searchState';
import { changeVolume, nextSong, previousSong, seekBy, STEPS, toggleMute, togglePlay } from '../player/player';
import { shortcutFor } from '../player/shortcuts';
import { closeOverlay, showPanel } from './panel';
import { shortcutListOpen } from './ShortcutList';
import { nowPlayingOpen } from './compact';
import { showVolumeIndicator } from '../player/VolumeIndicator';

function isTyping(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el) return false;
  if (el.isContentEditable) return true;
  if (el.tagName === 'TEXTAREA') return true;
  return el.tagName === 'INPUT' && !['range', 'checkbox', 'radio', 'button'].includes((el as HTMLInputElement).type);
}

export function onGlobalKey(e: KeyboardEvent): void {
  if (e.defaultPrevented) return;
  const action = shortcutFor(e, isTyping(e.target));
  if (!action) return;
  const target = e.target as HTMLElement | null;
  // A focused button takes space for itself, a focused slider its arrows.
  if (action === 'togglePlay' && target?.tagName === 'BUTTON') return;
  if (e.key.startsWith('Arrow') && !e.altKey && target instanceof HTMLInputElement && target.type === 'range') return;
  e.preventDefault();
  switch (action) {
    case 'togglePlay': togglePlay(); break;
    case 'seekBack': seekBy(-STEPS.seek); break;
    case 'seekForward': seekBy(STEPS.seek); break;
    case 'volumeUp': changeVolume(STEPS.volume); showVolumeIndicator(); break;
    case 'volumeDown': changeVolume(-STEPS.volume); showVolumeIndicator(); break;
    case 'next': nextSong(); break;
    case 'previous': previousSong(); break;
    case 'lyrics': showPanel('lyrics'); break;
    case 'mute': toggleMute(); showVolumeIndicator(); break;
    case 'help': shortcutListOpen.value = true; break;
    case 'search': focusSearchNow(); break;
    case 'escape':
      if (nowPlayingOpen.value) nowPlayingOpen.value = false;
      else if (!closeOverlay() && searchText.value) clearSearch();
      break;
    case 'back': back(); break;
    case 'forward': forward(); break;
  }
}
