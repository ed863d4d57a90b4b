import { signal } from '@preact/signals';
import { useEffect, useRef, useState } from 'preact/hooks';

interface Prompt {
  title: string;
  value: string;
  action: string;
  done: (name: string) => void;
  /** Why a name will not do, shown under the field; null when it will. */
  check?: ((name: string) => string | null) | undefined;
}

const prompt = signal<Prompt | null>(null);

/** Asks for a name in a small dialog, prefilled and selected; Enter confirms, Escape cancels. A
 *  name `check` refuses keeps the dialog open with its reason. */
export function askName(title: string, value: string, action: string, done: (name: string) => void, check?: (name: string) => string | null): void {
  prompt.value = { title, value, action, done, check };
}

export function NamePrompt() {
  const p = prompt.value;
  const input = useRef<HTMLInputElement>(null);
  const [problem, setProblem] = useState<string | null>(null);
  // What the listener typed, so a refusal's new render keeps it rather than the first value.
  const [text, setText] = useState('');
  useEffect(() => {
    setProblem(null);
    setText(p?.value ?? '');
    input.current?.focus();
    input.current?.select();
  }, [p]);
  if (!p) return null;
  const close = () => (prompt.value = null);
  const confirm = () => {
    const name = input.current?.value.trim() ?? '';
    const refused = p.check ? p.check(name) : name ? null : 'a name is needed';
    if (refused) {
      setProblem(refused);
      input.current?.focus();
      return;
    }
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
        <input
          ref={input}
          class="prompt-input"
          type="text"
          value={text}
          maxLength={200}
          aria-label="name"
          aria-invalid={problem !== null}
          aria-describedby={problem ? 'prompt-problem' : undefined}
          data-role="prompt-name"
          onInput={(e) => {
            setText(e.currentTarget.value);
            if (problem) setProblem(null);
          }}
        />
        {problem && (
          <p class="prompt-problem" id="prompt-problem" role="alert" data-role="prompt-problem">
            {problem}
          </p>
        )}
        <div class="prompt-actions">
          <button type="button" class="pill small" onClick={close}>cancel</button>
          <button type="submit" class="pill small primary" data-action="prompt-confirm">{p.action}</button>
        </div>
      </form>
    </div>
  );
}
