import { useMemo, useState } from 'preact/hooks';
import { catalog } from '../catalog/catalog';
import { ListView } from '../browse/ListView';
import { navigate } from '../browse/router';
import { Icon } from '../shared/Icon';
import type { MenuItem } from '../shared/Menu';
import { deletePlaylist, library, moveItem, removeFromPlaylist, renamePlaylist, setPlaylistSongs } from './library';
import type { Playlist } from './libraryView';
import { exportPlaylist } from './playlistFiles';
import { PlaylistTitle } from './PlaylistTitle';
import { nameProblem } from './playlistNames';
import { showToast } from '../app/toasts';

function rowItems(playlist: Playlist, shownIds: number[]) {
  return (_song: unknown, index: number): MenuItem[] => {
    // Rows are the playlist's songs that the catalog still has; moves work on the playlist itself.
    const id = shownIds[index];
    const at = id === undefined ? -1 : playlist.songs.indexOf(id);
    if (at === -1) return [];
    return [
      { label: 'move up', disabled: at === 0, action: () => setPlaylistSongs(playlist.id, moveItem(playlist.songs, at, at - 1)) },
      { label: 'move down', disabled: at === playlist.songs.length - 1, action: () => setPlaylistSongs(playlist.id, moveItem(playlist.songs, at, at + 1)) },
      { label: 'remove from this playlist', action: () => removeFromPlaylist(playlist.id, [id!]) },
    ];
  };
}

export function PlaylistView({ id }: { id: string }) {
  const data = catalog.value;
  const playlist = library.value.playlists.find((p) => p.id === id);
  const [editing, setEditing] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const positions = useMemo(
    () => (playlist?.songs ?? []).map((sid) => data.positionOf.get(sid)).filter((p): p is number => p !== undefined),
    [data, playlist],
  );
  const shownIds = positions.map((p) => data.songs[p]!.id);
  const missing = (playlist?.songs.length ?? 0) - positions.length;
  const actions = playlist && (
    <>
      <button class="pill" data-action="rename-playlist" onClick={() => setEditing(true)}>rename</button>
      <button class="pill" data-action="export-playlist" disabled={positions.length === 0} onClick={() => exportPlaylist(playlist)}>export</button>
      {confirming ? (
        <>
          <button class="pill danger" data-action="confirm-delete" onClick={() => deletePlaylist(playlist.id, () => navigate({ view: 'home' }, { replace: true }))}>
            <Icon name="trash" size={15} /> delete {playlist.name}
          </button>
          <button class="pill" onClick={() => setConfirming(false)}>keep it</button>
        </>
      ) : (
        <button class="pill" data-action="delete-playlist" onClick={() => setConfirming(true)}>
          <Icon name="trash" size={15} /> delete
        </button>
      )}
    </>
  );
  return (
    <ListView
      kicker="playlist"
      download
      title={playlist?.name ?? 'playlist'}
      titleSlot={
        playlist && editing ? (
          <PlaylistTitle
            name={playlist.name}
            onDone={(name) => {
              setEditing(false);
              if (name === null || name === playlist.name) return;
              const problem = nameProblem(name, library.value.playlists.map((p) => p.name), playlist.name);
              if (problem) showToast('err', problem);
              else renamePlaylist(playlist.id, name);
            }}
          />
        ) : undefined
      }
      setKey={`playlist:${id}:${shownIds.join(',')}`}
      belongs={null}
      positions={positions}
      order={null}
      onSort={() => undefined}
      art={<div class="view-art liked-art" aria-hidden="true">♪</div>}
      actions={actions}
      rowItems={playlist ? rowItems(playlist, shownIds) : undefined}
      onReorder={
        playlist
          ? (from, to) => {
              // Rows are the songs the catalog still has; the move is made in the whole playlist.
              const at = playlist.songs.indexOf(shownIds[from]!);
              const target = playlist.songs.indexOf(shownIds[to]!);
              if (at !== -1 && target !== -1) setPlaylistSongs(playlist.id, moveItem(playlist.songs, at, target));
            }
          : undefined
      }
      after={missing > 0 ? <p class="muted small-note list-note">{missing} {missing === 1 ? 'song has' : 'songs have'} left the catalog.</p> : undefined}
      empty={<p>{playlist ? 'add songs from their menu, or drag them onto this playlist in the side bar.' : 'this playlist is gone.'}</p>}
    />
  );
}
