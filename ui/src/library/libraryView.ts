// The shape of the listener's library as the native side hands it over, apart from the page's
// copy of it so that the start-up payload can name it without pulling in the library's actions.

export interface Playlist {
  id: string;
  name: string;
  songs: number[];
  created: number;
  updated: number;
}

export interface DownloadEntry {
  path: string;
  title: string | null;
  author: string | null;
  size: number;
  at: number;
}

export interface LibraryView {
  likes: number[];
  likedAt: Record<string, number>;
  playlists: Playlist[];
  history: Array<{ id: number; at: number }>;
  playCounts: Record<string, number>;
  downloads: Record<string, DownloadEntry>;
}

export const EMPTY_LIBRARY: LibraryView = { likes: [], likedAt: {}, playlists: [], history: [], playCounts: {}, downloads: {} };
