import { computed, signal } from '@preact/signals';
import { boolSetting, settings, saveSetting, textSetting } from '../settings/settings';
import { layoutFor, SIDEBAR_FULL_MIN, windowWidth } from './layout';

export type PanelView = 'lyrics' | 'queue';
const VIEWS: readonly PanelView[] = ['lyrics', 'queue'];

// In a narrow window the side bar starts as icons; opening it there lasts for the session and
// leaves the stored choice, that of the wide window, alone.
const openedNarrow = signal(false);
export const layout = computed(() => layoutFor(windowWidth.value, boolSetting('sidebarCollapsed', false), openedNarrow.value));
export const sidebarCollapsed = computed(() => layout.value.sidebar === 'icons');

export function toggleSidebar(): void {
  const stored = boolSetting('sidebarCollapsed', false);
  if (windowWidth.value < SIDEBAR_FULL_MIN && !stored) openedNarrow.value = !openedNarrow.value;
  else saveSetting('sidebarCollapsed', !stored);
}

export const panelView = computed(() => textSetting('rightPanel', VIEWS, 'lyrics'));
// Laid over the main view the panel hides the list under it: it opens only when asked, for this
// session, and the stored choice stays that of the wide window.
const overlayOpen = signal(false);
const overlaid = computed(() => layout.value.panel === 'overlay');
const columnOpen = computed(() => {
  const value = settings.value['rightPanelOpen'];
  return typeof value === 'boolean' ? value : true;
});
export const panelOpen = computed(() => (overlaid.value ? overlayOpen.value : columnOpen.value));

function setOpen(open: boolean): void {
  if (overlaid.value) overlayOpen.value = open;
  else if (columnOpen.value !== open) saveSetting('rightPanelOpen', open);
}

/** Shows a view in the right panel; asking for the view already shown closes the panel. */
export function showPanel(view: PanelView): void {
  if (panelOpen.value && panelView.value === view) {
    setOpen(false);
    return;
  }
  if (panelView.value !== view) saveSetting('rightPanel', view);
  setOpen(true);
}

/** Shows a view in the right panel, leaving it open when it shows already. */
export function openPanel(view: PanelView): void {
  if (panelView.value !== view) saveSetting('rightPanel', view);
  setOpen(true);
}

export function closePanel(): void {
  setOpen(false);
}

/** Escape closes a panel laid over the view; it reports whether it did. */
export function closeOverlay(): boolean {
  if (!overlaid.value || !overlayOpen.value) return false;
  overlayOpen.value = false;
  return true;
}
