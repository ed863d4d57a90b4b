import { useEffect, useRef } from 'preact/hooks';

/** The playlist's name as a field: Enter or leaving keeps the new name, Escape keeps the old one. */
export function PlaylistTitle({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  const ref = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    ref.current?.focus();
    ref.current?.select();
  }, []);
  const finish = (value: string | null) => {
    if (done.current) return;
    done.current = true;
    onDone(value === null ? null : value.trim() || name);
  };
  return (
    <input
      ref={ref}
      class="view-title title-field"
      aria-label="playlist name"
      defaultValue={name}
      onKeyDown={(e) => {
        if (e.key === 'Enter') finish(e.currentTarget.value);
        else if (e.key === 'Escape') finish(null);
        e.stopPropagation();
      }}
      onBlur={(e) => finish(e.currentTarget.value)}
    />
  );
}
