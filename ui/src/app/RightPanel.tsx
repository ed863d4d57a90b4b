import { useEffect, useRef } from 'preact/hooks';
import { LyricsPanel } from '../lyrics/LyricsPanel';
import { QueuePanel } from '../player/QueuePanel';
import { Icon } from '../shared/Icon';
import { closePanel, layout, panelOpen, panelView, showPanel } from './panel';

export function RightPanel() {
  const ref = useRef<HTMLElement>(null);
  const overlay = layout.value.panel === 'overlay';
  const open = panelOpen.value;
  // Laid over the view, the panel gives way to a press anywhere else but the player bar, whose
  // buttons are the ones that open and switch it.
  useEffect(() => {
    if (!overlay || !open) return;
    const away = (e: PointerEvent) => {
      const target = e.target as Element | null;
      if (!target || ref.current?.contains(target) || target.closest('.player-bar, .menu')) return;
      closePanel();
    };
    window.addEventListener('pointerdown', away, true);
    return () => window.removeEventListener('pointerdown', away, true);
  }, [overlay, open]);
  if (!open) return null;
  const view = panelView.value;
  return (
    <aside class="right-panel glass" aria-label={view} ref={ref}>
      <div class="panel-tabs">
        <button class={`tab${view === 'lyrics' ? ' active' : ''}`} onClick={() => view !== 'lyrics' && showPanel('lyrics')}>
          lyrics
        </button>
        <button class={`tab${view === 'queue' ? ' active' : ''}`} onClick={() => view !== 'queue' && showPanel('queue')}>
          queue
        </button>
        <span class="spacer" />
        <button class="round small" title="close panel" aria-label="close panel" onClick={closePanel}>
          <Icon name="close" size={16} />
        </button>
      </div>
      {view === 'lyrics' ? <LyricsPanel /> : <QueuePanel />}
    </aside>
  );
}
