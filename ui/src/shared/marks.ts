// Marks for the benchmarks, which read only the latest one of a name. The page's timeline keeps
// every mark until it is cleared, and a list commits on every step of a scroll.

/** Sets the mark `name`, replacing the one set before. */
export function markLatest(name: string): void {
  performance.clearMarks(name);
  performance.mark(name);
}
