import { LyricsPanel } from '../lyrics/LyricsPanel';
import { QueuePanel } from '../player/QueuePanel';
import { Icon } from '../shared/Icon';
import { closePanel, panelOpen, panelView, showPanel } from './panel';

export function RightPanel() {
  if (!panelOpen.value) return null;
  const view = panelView.value;
  return (
    <aside class="right-panel glass" aria-label={view}>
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
