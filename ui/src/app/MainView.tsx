import { AllSongsView } from '../browse/AllSongsView';
import { CategoryView } from '../browse/CategoryView';
import { ErasView } from '../browse/ErasView';
import { EraView } from '../browse/EraView';
import { HomeView } from '../browse/HomeView';
import { useEffect } from 'preact/hooks';
import { current, routeTitle } from '../browse/router';
import { SongView } from '../browse/SongView';
import { catalog, catalogStatus, songById } from '../catalog/catalog';
import { library } from '../library/library';
import { HistoryView } from '../library/HistoryView';
import { LikedView } from '../library/LikedView';
import { PlaylistView } from '../library/PlaylistView';
import { SearchView } from '../search/SearchView';
import { SettingsView } from '../settings/SettingsView';
import { LocalView } from '../local/LocalView';
import { DownloadsView } from '../downloads/DownloadsView';
import { FirstStart } from './FirstStart';
import { channelError } from './session';

function currentView() {
  const { route: r, key } = current.value;
  if (channelError.value) {
    return (
      <section class="page">
        <h1 class="view-title">the player's services are not reachable</h1>
        <p class="muted">{channelError.value}</p>
      </section>
    );
  }
  const status = catalogStatus.value;
  if (catalog.value.songs.length === 0 && r.view !== 'settings') {
    if (status.phase === 'waiting' || status.phase === 'loading') return <div class="loading-view" aria-busy="true" />;
    return <FirstStart />;
  }
  // Keyed by the history entry, so each visit mounts afresh and restores its own place.
  switch (r.view) {
    case 'home': return <HomeView key={key} />;
    case 'songs': return <AllSongsView key={key} />;
    case 'category': return <CategoryView key={key} cat={r.cat} sub={r.sub} />;
    case 'eras': return <ErasView key={key} />;
    case 'era': return <EraView key={key} era={r.era} />;
    case 'song': return <SongView key={key} id={r.id} />;
    case 'search': return <SearchView key={key} q={r.q} />;
    case 'liked': return <LikedView key={key} />;
    case 'history': return <HistoryView key={key} />;
    case 'playlist': return <PlaylistView key={key} id={r.id} />;
    case 'local': return <LocalView key={key} tab={r.tab} pick={r.pick} />;
    case 'downloads': return <DownloadsView key={key} />;
    case 'settings': return <SettingsView key={key} />;
  }
}

export function MainView() {
  const { route: r } = current.value;
  useEffect(() => {
    const view = routeTitle(r, (id) => songById(id)?.title, (id) => library.value.playlists.find((p) => p.id === id)?.name);
    document.title = r.view === 'home' ? 'sonvey player' : `${view} — sonvey player`;
  }, [r]);
  return (
    <div class="view" data-view={r.view}>
      {currentView()}
    </div>
  );
}
