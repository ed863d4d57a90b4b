// Tab and Shift+Tab go round the page's regions and never fall out to the document: past the last
// control Tab comes back to the first, and Shift+Tab before the first goes on from the last. An
// open dialog keeps the keys inside itself.

const FOCUSABLE = 'a[href], button, input, select, textarea, summary, [tabindex]';

/** Where Tab goes when it wraps: the index to focus among `count` controls, or null when the
 *  browser's own order is right. `at` is the focused control's index, -1 when none of them has it. */
export function wrapIndex(at: number, count: number, back: boolean): number | null {
  if (count === 0) return null;
  if (back) return at <= 0 ? count - 1 : null;
  return at === -1 || at === count - 1 ? 0 : null;
}

function tabbable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || (el as HTMLButtonElement).disabled) return false;
  if (el.closest('[inert], [hidden]')) return false;
  return el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
}

export function onTabKey(e: KeyboardEvent): void {
  if (e.key !== 'Tab' || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
  const dialogs = document.querySelectorAll<HTMLElement>('[aria-modal="true"]');
  const scope: HTMLElement = dialogs[dialogs.length - 1] ?? document.body;
  const controls = [...scope.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(tabbable);
  const active = document.activeElement as HTMLElement | null;
  const at = active ? controls.indexOf(active) : -1;
  // Inside the scope but on no control of its own (a row's button): the browser knows the way.
  if (at === -1 && active && active !== document.body && scope.contains(active)) return;
  const to = wrapIndex(at, controls.length, e.shiftKey);
  if (to === null) return;
  e.preventDefault();
  controls[to]!.focus();
}
