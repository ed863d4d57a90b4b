import { useState } from 'preact/hooks';
import { mediaBase } from '../app/session';
import { eraSlug } from '../catalog/eras';
import { imageUrl } from '../catalog/media';
import { localArtUrl } from '../local/localMusic';

// Addresses that failed once are not tried again this session: rows are recycled while scrolling
// and would ask for them again and again.
const failed = new Set<string>();

const eraCovers = new Map<string, string>();

/** The shipped cover of an era (ui/covers), used when a song's own cover is missing. */
export function eraCoverPath(era: string | null): string | null {
  if (!era) return null;
  let path = eraCovers.get(era);
  if (path === undefined) {
    path = `covers/${eraSlug(era)}.jpg`;
    eraCovers.set(era, path);
  }
  return path;
}

function hue(text: string): number {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (h * 31 + text.charCodeAt(i)) % 360;
  return h;
}

/** The cover props of a song: its own picture, its era's, or for the listener's own files the cover
 *  found in the file (their album is not an era, so no era picture is tried). */
export function coverOf(song: { id: number; img: string | null; era: string | null; localArt?: boolean } | null | undefined): { img: string | null; era: string | null; art: string | null } {
  if (!song) return { img: null, era: null, art: null };
  if (song.id < 0) return { img: null, era: null, art: localArtUrl(song) };
  return { img: song.img, era: song.era, art: null };
}

export function Cover({ img, era, art, size, label, class: className }: { img: string | null; era: string | null; art?: string | null; size: number; label?: string; class?: string }) {
  const [, setFailures] = useState(0);
  const candidates = [art ?? null, imageUrl(mediaBase(), img), eraCoverPath(era)].filter((u): u is string => !!u && !failed.has(u));
  const src = candidates[0];
  const style = { width: `${size}px`, height: `${size}px` };
  const classes = `cover ${className ?? ''}`;
  if (!src) {
    const h = hue(era ?? label ?? '');
    return (
      <div class={`${classes} placeholder`} style={{ ...style, background: `linear-gradient(135deg, hsl(${h} 45% 32%), hsl(${(h + 50) % 360} 50% 18%))` }} aria-hidden="true">
        <span>{(label ?? era ?? '♪').trim().charAt(0).toUpperCase() || '♪'}</span>
      </div>
    );
  }
  return (
    <img
      class={classes}
      style={style}
      src={src}
      alt=""
      loading="lazy"
      decoding="async"
      draggable={false}
      onError={() => {
        failed.add(src);
        setFailures((n) => n + 1);
      }}
    />
  );
}
