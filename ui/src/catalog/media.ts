// The addresses the page plays and shows, formed exactly as the native side forms them, so that
// both ask the media host for the same files.

const WEB = /^https?:\/\//i;
const IMAGE_ROOTS = ['images/', 'playlist-covers/', 'liked-songs/'];

function trimSlashes(path: string): string {
  let start = 0;
  let end = path.length;
  while (start < end && path[start] === '/') start++;
  while (end > start && path[end - 1] === '/') end--;
  return path.slice(start, end);
}

export function audioUrl(mediaBase: string, path: string | null | undefined): string {
  if (!path) return '';
  if (WEB.test(path)) return path;
  return `${mediaBase}/songs/${trimSlashes(path)}`;
}

export function imageUrl(mediaBase: string, img: string | null | undefined): string | null {
  if (!img) return null;
  if (WEB.test(img)) return img;
  let rest = trimSlashes(img);
  if (!IMAGE_ROOTS.some((root) => rest.startsWith(root))) rest = `images/${rest}`;
  return `${mediaBase}/${rest}`;
}

/** Where a song's audio comes from: the downloaded copy on disk when there is one (it plays
 *  offline too), else the media host. */
export function playableUrl(mediaBase: string, song: { id: number; path: string }, downloaded: boolean): string {
  if (song.id < 0) return `zk://app/__local/${-song.id}`;
  if (downloaded) return `zk://app/__dl/${song.id}`;
  return audioUrl(mediaBase, song.path);
}
