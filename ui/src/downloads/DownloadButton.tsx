// Save a song to disk: a ring fills while it downloads, a mark shows it is saved, and a failed
// download says why and offers to try again.

import type { Song } from '../catalog/song';
import { isDownloaded } from '../library/library';
import { Icon } from '../shared/Icon';
import { canDownload, downloadable, downloadJobs, jobFraction, startDownload } from './downloads';
import { navigate } from '../browse/router';
import './downloads.css';

const RING = 2 * Math.PI * 10;

function Ring({ fraction }: { fraction: number | null }) {
  // Without a known size the ring turns instead of filling.
  return (
    <svg class={`dl-ring${fraction === null ? ' spinning' : ''}`} viewBox="0 0 24 24" aria-hidden="true">
      <circle cx="12" cy="12" r="10" class="dl-ring-track" />
      <circle cx="12" cy="12" r="10" class="dl-ring-fill" style={{ strokeDasharray: RING, strokeDashoffset: RING * (1 - (fraction ?? 0.25)) }} />
    </svg>
  );
}

/** `tabIndex` -1 keeps the button out of the Tab order, for lists that are one Tab stop. */
export function DownloadButton({ song, size = 17, class: className, tabIndex }: { song: Pick<Song, 'id' | 'title' | 'path'>; size?: number; class?: string; tabIndex?: number }) {
  if (!canDownload() || !downloadable(song)) return null;
  const job = downloadJobs.value.get(song.id);
  const saved = isDownloaded(song.id);
  const base = `round dl-button ${className ?? ''}`;
  if (job && job.state !== 'failed') {
    const fraction = jobFraction(job);
    const label = fraction === null ? 'downloading…' : `downloading… ${Math.round(fraction * 100)}%`;
    return (
      <button class={`${base} running`} tabIndex={tabIndex} title={label} aria-label={`${label} ${song.title}`} aria-busy="true" data-dl="running" onClick={(e) => e.stopPropagation()}>
        <Ring fraction={fraction} />
      </button>
    );
  }
  if (saved) {
    return (
      <button
        class={`${base} saved`}
        tabIndex={tabIndex}
        title="saved on this computer: show in downloads"
        aria-label={`${song.title} is saved, show downloads`}
        data-dl="saved"
        onClick={(e) => {
          e.stopPropagation();
          navigate({ view: 'downloads' });
        }}
      >
        <Icon name="check" size={size} />
      </button>
    );
  }
  const failed = job?.state === 'failed' ? job.error : null;
  return (
    <button
      class={`${base}${failed ? ' failed' : ''}`}
      tabIndex={tabIndex}
      title={failed ? `download failed: ${failed}. press to try again` : 'download'}
      aria-label={failed ? `download of ${song.title} failed: ${failed}. try again` : `download ${song.title}`}
      data-dl={failed ? 'failed' : 'none'}
      onClick={(e) => {
        e.stopPropagation();
        startDownload(song);
      }}
    >
      <Icon name={failed ? 'retry' : 'saved'} size={size} />
    </button>
  );
}
