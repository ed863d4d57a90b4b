import { computed } from '@preact/signals';
import { boolSetting, saveSetting, textSetting } from '../settings/settings';

export type PanelView = 'lyrics' | 'queue';
const VIEWS: readonly PanelView[] = ['lyrics', 'queue'];

export const panelView = computed(() => textSetting('rightPanel', VIEWS, 'lyrics'));
export const panelOpen = computed(() => boolSetting('rightPanelOpen', true));

/** Shows a view in the right panel; asking for the view already shown closes the panel. */
export function showPanel(view: PanelView): void {
  if (panelOpen.value && panelView.value === view) {
    saveSetting('rightPanelOpen', false);
    return;
  }
  if (panelView.value !== view) saveSetting('rightPanel', view);
  if (!panelOpen.value) saveSetting('rightPanelOpen', true);
}

export function closePanel(): void {
  saveSetting('rightPanelOpen', false);
}
