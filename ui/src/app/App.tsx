import { useEffect } from 'preact/hooks';
import { Sidebar } from '../browse/Sidebar';
import { ResizeBorders } from '../frame/ResizeBorders';
import { TitleBar } from '../frame/TitleBar';
import { accent, applyAccent } from '../look/accent';
import { ColourField } from '../look/ColourField';
import { catalogShown, catalogStatus } from '../catalog/catalog';
import { PlayerBar } from '../player/PlayerBar';
import { glassLevel } from '../settings/settings';
import { onGlobalKey } from './keys';
import { onTabKey } from './focusWrap';
import { ShortcutList } from './ShortcutList';
import { VolumeIndicator } from '../player/VolumeIndicator';
import { NowPlaying } from '../player/NowPlaying';
import { CompactPlayer } from '../player/CompactPlayer';
import { compact, nowPlayingOpen } from './compact';
import { MainView } from './MainView';
import { OfflineBanner } from './OfflineBanner';
import { layout, panelOpen, sidebarCollapsed } from './panel';
import { RightPanel } from './RightPanel';
import { Toasts } from './Toasts';
import { NamePrompt } from '../library/NamePrompt';
import { SongDragGhost } from '../browse/SongDragGhost';

export function App() {
  const glass = glassLevel();
  const collapsed = sidebarCollapsed.value;
  const colours = accent.value;
  // The backdrop waits for the list: drawn while the catalog arrives, it stretched the transfer.
  const backdrop = catalogShown.value || catalogStatus.value.error !== null;

  useEffect(() => {
    document.documentElement.dataset.glass = glass;
  }, [glass]);
  useEffect(() => applyAccent(document.documentElement, colours), [colours]);
  useEffect(() => {
    window.addEventListener('keydown', onGlobalKey);
    window.addEventListener('keydown', onTabKey);
    return () => {
      window.removeEventListener('keydown', onGlobalKey);
      window.removeEventListener('keydown', onTabKey);
    };
  }, []);

  if (compact.value) {
    return (
      <>
        {glass !== 'off' && backdrop && <ColourField />}
        <CompactPlayer />
        <VolumeIndicator />
      </>
    );
  }

  return (
    <>
      {glass !== 'off' && backdrop && <ColourField />}
      <div class="app" data-collapsed={collapsed ? 'true' : 'false'} data-panel={!panelOpen.value ? 'closed' : layout.value.panel === 'overlay' ? 'overlay' : 'open'}>
        <TitleBar />
        <Sidebar />
        <main class="main">
          <OfflineBanner />
          <MainView />
        </main>
        {!nowPlayingOpen.value && <RightPanel />}
        <PlayerBar />
      </div>
      <NowPlaying />
      <Toasts />
      <NamePrompt />
      <ShortcutList />
      <VolumeIndicator />
      <SongDragGhost />
      <ResizeBorders />
    </>
  );
}
