// The whole surface of the native "bridge" object on the web channel, and the channel script's
// globals. Slots answer through an optional trailing callback (the web channel's calling
// convention); JSON crosses as text. Members marked optional belong to native features that a
// build may not carry yet: callers check for them before use.

/** A native signal as the web channel exposes it. */
export interface BridgeSignal<Args extends unknown[]> {
  connect(handler: (...args: Args) => void): void;
  disconnect(handler: (...args: Args) => void): void;
}

type Done = () => void;
type Answer<T> = (result: T) => void;

export interface Bridge {
  // Constant properties, known when the channel opens
  /** The player asked the engine to render in software (--no-gpu, or after repeated crashes). */
  readonly softwareRendering?: boolean;

  // Signals
  init: BridgeSignal<[payload: string]>;
  catalogChanged: BridgeSignal<[count: number, version: number, fetchedAt: number]>;
  catalogError: BridgeSignal<[message: string]>;
  catalogProgress: BridgeSignal<[loaded: number, total: number]>;
  detail: BridgeSignal<[songId: number, detail: string]>;
  detailError: BridgeSignal<[songId: number, message: string]>;
  winState: BridgeSignal<[maximized: boolean]>;
  mediaKey: BridgeSignal<[name: string]>;
  toast: BridgeSignal<[kind: string, text: string]>;
  accent: BridgeSignal<[ref: string, accent: string]>;
  settingChanged?: BridgeSignal<[key: string, value: string]>;
  downloadProgress?: BridgeSignal<[songId: number, done: number, total: number]>;
  downloadDone?: BridgeSignal<[songId: number, path: string, ok: boolean, error: string, size: number]>;
  downloadsChanged?: BridgeSignal<[downloads: string]>;
  nativePosition: BridgeSignal<[position: number, duration: number]>;
  nativeState: BridgeSignal<[state: string]>;
  nativeError: BridgeSignal<[message: string]>;
  mediaSeek: BridgeSignal<[seconds: number]>;
  discordStatus?: BridgeSignal<[state: string]>;
  lastfmStatus?: BridgeSignal<[state: string]>;
  localChanged?: BridgeSignal<[songs: string]>;
  localScan?: BridgeSignal<[status: string]>;
  lyricsStatus?: BridgeSignal<[status: string]>;
  /** The answer to `searchLyrics`: the query it answers and the matching lines, best first, as a
   *  JSON list of {"id", "line", "text", "start" (audio seconds or null), "words": [first, last]}. */
  lyricsFound?: BridgeSignal<[query: string, json: string]>;
  updateStatus: BridgeSignal<[status: string]>;

  // Catalog, details, library and settings
  ready(done?: Done): void;
  refreshCatalog(done?: Done): void;
  getDetail(songId: number, done?: Done): void;
  setLiked(songId: number, liked: boolean, done?: Done): void;
  recordPlay(songId: number, done?: Done): void;
  createPlaylist(name: string, ids: string, answer?: Answer<string>): void;
  updatePlaylist(playlistId: string, changes: string, answer?: Answer<string>): void;
  deletePlaylist(playlistId: string, answer?: Answer<boolean>): void;
  getLibrary(answer?: Answer<string>): void;
  setSetting(key: string, value: string, done?: Done): void;
  getSettings(answer?: Answer<string>): void;
  requestAccent(ref: string, done?: Done): void;
  /** The measured loudness of songs, `{"<id>": {"lufs", "peak"}}` as text. */
  getLoudness?(answer: Answer<string>): void;
  /** Adds measurements in the same form; the native side keeps them in `cache/loudness.json`. */
  saveLoudness?(json: string, done?: Done): void;
  /** The listener opened the choice of output: the page may ask once, within seconds, for the
   *  sound-capture permission Chromium wants before it names the outputs. */
  askOutputNames?(done?: Done): void;

  // Native playback and the system's media controls
  nativeLoad(url: string, autoplay: boolean, done?: Done): void;
  nativePlay(done?: Done): void;
  nativePause(done?: Done): void;
  nativeStop(done?: Done): void;
  nativeSeek(ms: number, done?: Done): void;
  nativeVolume(volume: number, done?: Done): void;
  nativeMuted(muted: boolean, done?: Done): void;
  mediaSession(session: string, done?: Done): void;

  // Window and desktop
  winMinimize(done?: Done): void;
  winToggleMax(done?: Done): void;
  winClose(done?: Done): void;
  winDrag(done?: Done): void;
  winResize(edges: string, done?: Done): void;
  /** The small always-on-top player and back; answers whether the window is compact now. */
  winCompact(on: boolean, answer?: Answer<boolean>): void;
  openExternal(url: string, done?: Done): void;
  copyText(text: string, done?: Done): void;
  openLogs(done?: Done): void;
  checkUpdates(done?: Done): void;
  installUpdate(done?: Done): void;
  log(level: string, message: string, done?: Done): void;

  // Later native features
  getLocal?(answer?: Answer<string>): void;
  rescanLocal?(done?: Done): void;
  addLocalFolder?(answer?: Answer<string>): void;
  removeLocalFolder?(folder: string, done?: Done): void;
  lastfmConfigure?(apiKey: string, secret: string, enabled: boolean, done?: Done): void;
  lastfmConnect?(done?: Done): void;
  lastfmFinish?(done?: Done): void;
  lastfmDisconnect?(done?: Done): void;
  lastfmNowPlaying?(payload: string, done?: Done): void;
  lastfmScrobble?(payload: string, done?: Done): void;
  downloadLyrics?(done?: Done): void;
  openLyricsFolder?(done?: Done): void;
  searchLyrics?(query: string, done?: Done): void;
  /** form: "words", "lines" or "plain" (.lrc) or "ttml"; the outcome arrives as a toast. */
  saveLyricsAs?(songId: number, form: string, done?: Done): void;
  download?(songId: number, localCover: string, done?: Done): void;
  removeDownload?(songId: number, deleteFile: boolean, done?: Done): void;
  /** Stops a download that waits or runs; it ends with `downloadDone` and the error "cancelled". */
  cancelDownload?(songId: number, done?: Done): void;
  openDownloads?(done?: Done): void;
  revealFile?(path: string, done?: Done): void;
  openPath?(path: string, done?: Done): void;
  chooseDownloadFolder?(answer?: Answer<string>): void;
  presence?(payload: string, done?: Done): void;
  configureDiscord?(clientId: string, enabled: boolean, done?: Done): void;
}

/** The web channel's transport object, present inside Qt WebEngine pages with a channel. */
export interface WebChannelTransport {
  send(data: unknown): void;
  onmessage: ((message: unknown) => void) | null;
}

export interface WebChannel {
  objects: { bridge?: Bridge };
}

declare global {
  // From /qwebchannel.js, which the scheme serves beside the page.
  const QWebChannel: (new (transport: WebChannelTransport, ready: (channel: WebChannel) => void) => WebChannel) | undefined;
  const qt: { webChannelTransport: WebChannelTransport } | undefined;

  interface Window {
    bridge?: Bridge;
    __selftestResult?: { ok: boolean; checks: SelftestCheck[] };
  }

  interface SelftestCheck {
    name: string;
    ok: boolean;
    detail: string;
    ms: number;
  }
}
