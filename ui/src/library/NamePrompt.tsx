import { signal } from '@preact/signals';
import { useEffect, useRef } from 'preact/hooks';

interface Prompt {
  title: string;
  value: string;
  action: string;
  done: (name: string) => void;
}

const prompt = signal<Prompt | null>(null);

/** Asks for a name in a small dialog, prefilled and selected; Enter confirms, Escape cancels. */
export function askName(title: string, value: string, action: string, done: (name: string) => void): void {
  prompt.value = { title, value, action, done };
}

export function NamePrompt() {
  const p = prompt.value;
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, [p]);
  if (!p) return null;
  const close = () => (prompt.value = null);
  const confirm = () => {
    const name = input.current?.value.trim() ?? '';
    if (!name) return;
    close();
    p.done(name);
  };
  return (
    <div class="prompt-shade" onPointerDown={(e) => e.target === e.currentTarget && close()}>
      <form
        class="prompt glass-strong"
        role="dialog"
        aria-modal="true"
        aria-label={p.title}
        onSubmit={(e) => {
          e.preventDefault();
          confirm();
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            e.stopPropagation();
            close();
          }
        }}
      >
        <h2>{p.title}</h2>
        <input ref={input} class="prompt-input" type="text" value={p.value} maxLength={200} aria-label="name" data-role="prompt-name" />
        <div class="prompt-actions">
          <button type="button" class="pill small" onClick={close}>cancel</button>
          <button type="submit" class="pill small primary" data-action="prompt-confirm">{p.action}</button>
        </div>
      </form>
    </div>
  );
}
