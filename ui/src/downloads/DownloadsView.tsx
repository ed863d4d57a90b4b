// The songs saved on this computer: where they are, how big, since when; play, show, open or remove
// them, and choose the folder new downloads go to.

import { useState } from 'preact/hooks';
import { catalog, songById } from '../catalog/catalog';
import { navigate } from '../browse/router';
import { currentSong, playing, playList } from '../player/player';
import { Cover, coverOf } from '../shared/Cover';
import { formatBytes, formatCount, formatDay, plural } from '../shared/format';
import { Icon } from '../shared/Icon';
import { cancelBulk, downloadJobs, jobFraction, openFile, removeDownload, revealFile, savedSongs, totalSize, type SavedSong } from './downloads';
import { bulk, bulkOver, bulkProgress, bulkSummary } from './bulk';
import { DownloadFolderActions, DownloadFolderLine } from './DownloadFolder';
import './downloads.css';


function RemoveChoice({ song, onClose }: { song: SavedSong; onClose: () => void }) {
  const [deleteFile, setDeleteFile] = useState(true);
  return (
    <div class="dl-remove" role="group" aria-label={`remove ${song.title ?? 'song'}`}>
      <label class="dl-remove-check">
        <input type="checkbox" data-role="delete-file" checked={deleteFile} onChange={(e) => setDeleteFile(e.currentTarget.checked)} />
        <span>also delete the file</span>
      </label>
      <button
        class="pill small danger"
        data-action="confirm-remove"
        onClick={() => {
          removeDownload(song.id, deleteFile);
          onClose();
        }}
      >
        remove
      </button>
      <button class="pill small" data-action="keep" onClick={onClose}>
        keep
      </button>
    </div>
  );
}

function SavedRow({ song, ids, index }: { song: SavedSong; ids: number[]; index: number }) {
  const [removing, setRemoving] = useState(false);
  const record = songById(song.id);
  const title = record?.title ?? song.title ?? 'song';
  const author = record?.author ?? song.author ?? '';
  const isCurrent = currentSong.value?.id === song.id;
  return (
    <li class={`dl-row${isCurrent ? ' current' : ''}`} data-id={song.id}>
      <button class="round dl-play" title={`play ${title}`} aria-label={`play ${title}`} disabled={!record} onClick={() => playList(ids, index)}>
        <Icon name={isCurrent && playing.value ? 'pause' : 'play'} size={16} filled />
      </button>
      <Cover {...coverOf(record)} size={44} label={title} />
      <div class="dl-text">
        {record ? (
          <button class="link title ellipsis" title={title} onClick={() => navigate({ view: 'song', id: song.id })}>
            {title}
          </button>
        ) : (
          <span class="title ellipsis" title={title}>
            {title}
          </span>
        )}
        <span class="muted ellipsis dl-path" title={song.path}>
          {author ? `${author} · ` : ''}
          {song.path}
        </span>
      </div>
      <span class="dl-size tabular muted">{formatBytes(song.size)}</span>
      <span class="dl-date tabular muted">{formatDay(song.at)}</span>
      <div class="dl-actions">
        {removing ? (
          <RemoveChoice song={song} onClose={() => setRemoving(false)} />
        ) : (
          <>
            <button class="round" title="show in folder" aria-label={`show ${title} in its folder`} data-action="reveal" onClick={() => revealFile(song.path)}>
              <Icon name="folder" size={17} />
            </button>
            <button class="round" title="open with the system player" aria-label={`open ${title}`} data-action="open" onClick={() => openFile(song.path)}>
              <Icon name="external" size={17} />
            </button>
            <button class="round" title="remove" aria-label={`remove ${title}`} data-action="remove" onClick={() => setRemoving(true)}>
              <Icon name="trash" size={17} />
            </button>
          </>
        )}
      </div>
    </li>
  );
}

/** The job list of many songs at once: how far it is as a whole, and a way to stop it. */
function BulkProgress() {
  const list = bulk.value;
  const jobs = downloadJobs.value;
  if (!list || list.ids.length < 2) return null;
  const { finished, total, fraction } = bulkProgress(list, (id) => jobFraction(jobs.get(id)) ?? 0);
  const over = bulkOver(list);
  const percent = Math.round(fraction * 100);
  return (
    <div class="glass settings-card dl-bulk" data-role="bulk-downloads" data-state={over ? 'done' : 'running'}>
      <div class="dl-bulk-line">
        <span data-role="bulk-line">
          {over ? bulkSummary(list) : `saving ${formatCount(finished)} of ${plural(total, 'song', 'songs')} · ${percent}%`}
          {!over && list.failed > 0 && ` · ${formatCount(list.failed)} failed`}
        </span>
        {!over && (
          <button class="pill small" data-action="cancel-bulk" onClick={cancelBulk}>
            cancel
          </button>
        )}
      </div>
      <div class="dl-bulk-bar" role="progressbar" aria-label="songs saved" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div class="dl-bulk-fill" style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

export function DownloadsView() {
  void catalog.value; // titles and covers follow catalog updates
  const songs = savedSongs.value;
  const running = Array.from(downloadJobs.value.values()).filter((j) => j.state !== 'failed').length;
  const ids = songs.map((s) => s.id).filter((id) => songById(id));
  return (
    <section class="page downloads-page">
      <header class="page-head">
        <div class="kicker">your library</div>
        <h1 class="view-title">downloads</h1>
        <div class="view-sub muted" data-role="downloads-summary">
          {plural(songs.length, 'song', 'songs')} · {formatBytes(totalSize(songs))}
          {running > 0 && ` · ${plural(running, 'download', 'downloads')} running`}
        </div>
      </header>
      <BulkProgress />
      <div class="glass settings-card dl-folder">
        <DownloadFolderLine />
        <DownloadFolderActions />
      </div>
      {songs.length === 0 ? (
        <div class="glass settings-card" data-role="no-downloads">
          <p>No songs saved yet. Press the download button on a song to keep it on this computer; saved songs play without a connection.</p>
        </div>
      ) : (
        <ul class="glass dl-list" data-role="downloads">
          {songs.map((s) => (
            <SavedRow key={s.id} song={s} ids={ids} index={Math.max(0, ids.indexOf(s.id))} />
          ))}
        </ul>
      )}
    </section>
  );
}
