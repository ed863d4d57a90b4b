import type { Song } from '../catalog/song';

/** A song record with every key, the given ones replaced. */
export function song(partial: Partial<Song> & { id: number }): Song {
  return {
    title: `Song ${partial.id}`,
    author: 'Zephra',
    path: `era/${partial.id}.mp3`,
    img: null,
    dur: 180,
    len: null,
    cat: 'unreleased',
    era: null,
    created: null,
    plays: 0,
    prod: null,
    eng: null,
    loc: null,
    rec: null,
    rel: null,
    prev: null,
    leaked: null,
    leakType: null,
    up: null,
    src: null,
    alt: [],
    disp: null,
    sub: null,
    lyr: false,
    wt: false,
    est: false,
    ...partial,
  };
}
