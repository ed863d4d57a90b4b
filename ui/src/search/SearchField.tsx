import { useEffect, useRef } from 'preact/hooks';
import { Icon } from '../shared/Icon';
import { clearSearch, focusSearch, searchText, typeSearch } from './searchState';

export function SearchField() {
  const input = useRef<HTMLInputElement>(null);
  const focusCount = focusSearch.value;

  useEffect(() => {
    if (focusCount > 0) {
      input.current?.focus();
      input.current?.select();
    }
  }, [focusCount]);

  return (
    <label class="search-field" data-no-drag>
      <Icon name="search" size={17} />
      <input
        ref={input}
        type="text"
        spellcheck={false}
        autocomplete="off"
        placeholder="search songs, eras, credits"
        aria-label="search"
        value={searchText.value}
        onInput={(e) => typeSearch(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            clearSearch();
            e.currentTarget.blur();
          } else if (e.key === 'ArrowDown' || e.key === 'Enter') {
            // Into the results, to go on by keyboard.
            const list = document.querySelector<HTMLElement>('.song-table .table-scroll');
            if (list) {
              e.preventDefault();
              list.focus();
            }
          }
        }}
      />
      {searchText.value ? (
        <button class="clear" title="clear (Esc)" aria-label="clear search" onClick={clearSearch}>
          <Icon name="close" size={14} />
        </button>
      ) : (
        <kbd>/</kbd>
      )}
    </label>
  );
}
