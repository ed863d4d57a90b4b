import { catalog, catalogSongCount } from '../catalog/catalog';
import { CATEGORIES, type CategoryKey } from '../catalog/song';
import { library } from '../library/library';
import { sidebarCollapsed, toggleSidebar } from '../app/panel';
import { useEffect, useRef } from 'preact/hooks';
import { Icon } from '../shared/Icon';
import { NavItem } from './NavItem';
import { PlaylistTools } from '../library/PlaylistTools';
import { route } from './router';
import { localSongs } from '../local/localMusic';
import { canDownload, savedSongs } from '../downloads/downloads';

export function Sidebar() {
  const r = route.value;
  const data = catalog.value;
  const collapsed = sidebarCollapsed.value;
  const lib = library.value;
  const isCat = (cat: CategoryKey) => r.view === 'category' && r.cat === cat;
  const nav = useRef<HTMLElement>(null);
  // The side bar scrolls as a whole in a short window: the open view's entry stays in sight.
  useEffect(() => {
    nav.current?.querySelector('.nav-item.active')?.scrollIntoView({ block: 'nearest' });
  }, [r, lib.playlists.length]);
  return (
    <nav class="sidebar glass" aria-label="browse" ref={nav}>
      <div class="nav-group">
        <NavItem icon="home" label="home" to={{ view: 'home' }} active={r.view === 'home'} />
        <NavItem icon="songs" label="all songs" to={{ view: 'songs' }} count={catalogSongCount(data)} active={r.view === 'songs'} />
        <NavItem icon="eras" label="eras" to={{ view: 'eras' }} count={data.eras.length} active={r.view === 'eras' || r.view === 'era'} />
      </div>
      <div class="nav-title">catalog</div>
      <div class="nav-group">
        {CATEGORIES.map((c) => (
          <NavItem key={c.key} icon={c.key} label={c.label} to={{ view: 'category', cat: c.key, sub: null }} count={data.counts.get(c.key) ?? 0} active={isCat(c.key)} />
        ))}
      </div>
      <div class="nav-title">your music</div>
      <div class="nav-group">
        <NavItem icon="folder" label="your music" to={{ view: 'local', tab: 'songs', pick: null }} count={localSongs.value.length} active={r.view === 'local'} />
      </div>
      <div class="nav-title">your library</div>
      <div class="nav-group library-list" role="group" aria-label="your library">
        <NavItem icon="heart" label="liked songs" to={{ view: 'liked' }} count={lib.likes.length} active={r.view === 'liked'} />
        <NavItem icon="queue" label="recently played" to={{ view: 'history' }} active={r.view === 'history'} />
        {(canDownload() || savedSongs.value.length > 0) && (
          <NavItem icon="saved" label="downloads" to={{ view: 'downloads' }} count={savedSongs.value.length} active={r.view === 'downloads'} />
        )}
        {lib.playlists.map((p) => (
          <NavItem key={p.id} icon="playlist" label={p.name} to={{ view: 'playlist', id: p.id }} count={p.songs.length} active={r.view === 'playlist' && r.id === p.id} dropId={p.id} />
        ))}
      </div>
      <PlaylistTools />
      <div class="nav-foot">
        <NavItem icon="settings" label="settings" to={{ view: 'settings' }} active={r.view === 'settings'} />
        <button class="nav-item" title={collapsed ? 'expand the side bar' : 'collapse the side bar'} data-action="collapse" onClick={toggleSidebar}>
          <Icon name="sidebar" size={19} />
          <span class="nav-label">collapse</span>
        </button>
      </div>
    </nav>
  );
}
