// Scrolling marks itself here, so the moving backdrop can rest while a list scrolls: the frames
// are the list's.

let lastScroll = 0;

export function noteScrolling(): void {
  lastScroll = performance.now();
}

export function scrolledWithin(ms: number): boolean {
  return performance.now() - lastScroll < ms;
}
