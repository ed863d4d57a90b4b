// A system move takes the pointer until the button is released, so the page may not see the
// second click of a double-click as such: it compares presses itself.

const DOUBLE_MS = 450;
const SLOP_PX = 6;

let last: { at: number; x: number; y: number } | null = null;

export function isDoubleClick(at: number, x: number, y: number): boolean {
  const double = last !== null && at - last.at <= DOUBLE_MS && Math.abs(x - last.x) <= SLOP_PX && Math.abs(y - last.y) <= SLOP_PX;
  last = double ? null : { at, x, y };
  return double;
}
