// The listener's plays as lists: each song once, at its latest play, newest first.

export interface Play {
  id: number;
  at: number;
}

export function latestPlays(history: readonly Play[]): Play[] {
  const seen = new Set<number>();
  const out: Play[] = [];
  for (let i = history.length - 1; i >= 0; i--) {
    const play = history[i]!;
    if (seen.has(play.id)) continue;
    seen.add(play.id);
    out.push(play);
  }
  return out;
}
