// How one song hands over to the next: joined end to start, or crossfaded. The rule reads the
// catalog: the next song of the same era, as the era lists it, continues its predecessor and is
// never faded into it.

export type TransitionRule = 'catalog' | 'always';
export const TRANSITION_RULES: readonly TransitionRule[] = ['catalog', 'always'];
export const MAX_CROSSFADE = 12;
/** A listener's skip fades out this quickly instead of cutting. */
export const SKIP_FADE = 0.3;

export type Transition = { kind: 'gapless' } | { kind: 'crossfade'; seconds: number };

export interface TransitionFacts {
  /** The next song is the one after this in its era's own order. */
  eraSuccessor: boolean;
  /** Seconds; 0 = off. */
  crossfade: number;
  rule: TransitionRule;
  /** Lengths in seconds, 0 while unknown. */
  currentLength: number;
  nextLength: number;
}

export function chooseTransition(f: TransitionFacts): Transition {
  const seconds = Math.min(MAX_CROSSFADE, Math.max(0, f.crossfade));
  if (seconds <= 0) return { kind: 'gapless' };
  if (f.rule === 'catalog' && f.eraSuccessor) return { kind: 'gapless' };
  // A song shorter than twice the fade would spend most of itself fading.
  if (f.currentLength < 2 * seconds || f.nextLength < 2 * seconds) return { kind: 'gapless' };
  return { kind: 'crossfade', seconds };
}

export interface EraSong {
  id: number;
  era: string | null;
}

/** Whether `next` follows `current` in their era, in the era's own order (the catalog's order,
 *  as the era view lists it). `songs` is that order. */
export function isEraSuccessor(songs: readonly EraSong[], positionOf: ReadonlyMap<number, number>, current: EraSong, next: EraSong): boolean {
  if (!current.era || current.era !== next.era || current.id === next.id) return false;
  const from = positionOf.get(current.id);
  if (from === undefined) return false;
  for (let i = from + 1; i < songs.length; i++) {
    const song = songs[i]!;
    if (song.era === current.era) return song.id === next.id;
  }
  return false;
}

/** Equal-power fade curves: the powers of the two songs add up to one all through the fade. */
export function fadeCurve(points: number, direction: 'in' | 'out'): Float32Array {
  const curve = new Float32Array(points);
  for (let i = 0; i < points; i++) {
    const t = points > 1 ? i / (points - 1) : 1;
    curve[i] = direction === 'in' ? Math.sin((t * Math.PI) / 2) : Math.cos((t * Math.PI) / 2);
  }
  return curve;
}
