import { useEffect } from 'preact/hooks';
import { current, routeTitle } from '../browse/router';
import { Sidebar } from '../browse/Sidebar';
import { songById } from '../catalog/catalog';
import { ResizeBorders } from '../frame/ResizeBorders';
import { TitleBar } from '../frame/TitleBar';
import { library } from '../library/library';
import { accent, applyAccent } from '../look/accent';
import { ColourField } from '../look/ColourField';
import { PlayerBar } from '../player/PlayerBar';
import { boolSetting, glassLevel } from '../settings/settings';
import { onGlobalKey } from './keys';
import { MainView } from './MainView';
import { OfflineBanner } from './OfflineBanner';
import { panelOpen } from './panel';
import { RightPanel } from './RightPanel';
import { Toasts } from './Toasts';

export function App() {
  const glass = glassLevel();
  const collapsed = boolSetting('sidebarCollapsed', false);
  const entry = current.value;
  const colours = accent.value;

  useEffect(() => {
    document.documentElement.dataset.glass = glass;
  }, [glass]);
  useEffect(() => applyAccent(document.documentElement, colours), [colours]);
  useEffect(() => {
    const view = routeTitle(entry.route, (id) => songById(id)?.title, (id) => library.value.playlists.find((p) => p.id === id)?.name);
    document.title = entry.route.view === 'home' ? 'sonvey player' : `${view} — sonvey player`;
  }, [entry]);
  useEffect(() => {
    window.addEventListener('keydown', onGlobalKey);
    return () => window.removeEventListener('keydown', onGlobalKey);
  }, []);

  return (
    <>
      {glass !== 'off' && <ColourField />}
      <div class="app" data-collapsed={collapsed ? 'true' : 'false'} data-panel={panelOpen.value ? 'open' : 'closed'}>
        <TitleBar />
        <Sidebar />
        <main class="main">
          <OfflineBanner />
          <div class="view" data-view={entry.route.view}>
            <MainView />
          </div>
        </main>
        <RightPanel />
        <PlayerBar />
      </div>
      <Toasts />
      <ResizeBorders />
    </>
  );
}
