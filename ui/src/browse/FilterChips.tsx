import { offline } from '../app/network';
import { saveSetting } from '../settings/settings';
import { onlyLyrics, onlyWordTimed, savedOnly } from './listState';

export function FilterChips() {
  const isOffline = offline.value !== null;
  return (
    <div class="chips filter-chips">
      <button class="chip" aria-pressed={onlyLyrics.value} onClick={() => (onlyLyrics.value = !onlyLyrics.value)}>
        has lyrics
      </button>
      <button class="chip" aria-pressed={onlyWordTimed.value} onClick={() => (onlyWordTimed.value = !onlyWordTimed.value)}>
        word-timed
      </button>
      <button
        class="chip"
        data-chip="saved-only"
        aria-pressed={savedOnly.value}
        disabled={isOffline}
        title={isOffline ? 'offline: only saved songs can play' : 'show only songs saved on this computer'}
        onClick={() => saveSetting('savedOnly', !savedOnly.value)}
      >
        saved only
      </button>
      {isOffline && (
        <span class="chip-note muted" data-role="saved-only-note">
          offline: showing the songs that play without a connection
        </span>
      )}
    </div>
  );
}
