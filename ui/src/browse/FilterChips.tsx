import { onlyLyrics, onlyWordTimed } from './listState';

export function FilterChips() {
  return (
    <div class="chips filter-chips">
      <button class="chip" aria-pressed={onlyLyrics.value} onClick={() => (onlyLyrics.value = !onlyLyrics.value)}>
        has lyrics
      </button>
      <button class="chip" aria-pressed={onlyWordTimed.value} onClick={() => (onlyWordTimed.value = !onlyWordTimed.value)}>
        word-timed
      </button>
    </div>
  );
}
