// Opens the channel, wires every native signal to the page's state, then says ready; the
// start-up payload that answers drives the rest.

import { effect } from '@preact/signals';
import { connectBridge } from '../bridge/channel';
import type { Bridge } from '../bridge/bridge';
import { catalog, catalogShown, catalogStatus, loadCatalog, readCatalogAhead, showLocal, songById } from '../catalog/catalog';
import { isLocalRecord, parseLocal, parseScanStatus, scanStatus } from '../local/localMusic';
import { onDetail, onDetailError } from '../catalog/details';
import { imageUrl } from '../catalog/media';
import { library, setLibrary } from '../library/library';
import { onAccent, requestInitialAccent, showCover } from '../look/accent';
import { drawnWithGpu } from '../look/gpu';
import {
  anchor, applyStoredSettings, currentSong, duration, handleMediaKey, nativePlayback, playing, position, queue, refreshCurrentSong,
  repeat, seek, seeks, starts, switchEngine,
} from '../player/player';
import { followMediaSession } from '../player/mediaSession';
import { route } from '../browse/router';
import { searchText } from '../search/searchState';
import { settings } from '../settings/settings';
import { loadMeasured } from '../sound/levels';
import { eraCoverPath } from '../shared/Cover';
import { parseJson, type Json } from '../shared/json';
import { runSelftest } from '../selftest/selftest';
import { showToast } from './toasts';
import { configureNetwork, isConnectionError, noteRefresh, reportOffline, reportOnline } from './network';
import { wireUpdates } from '../update/update';
import { wireDownloads } from '../downloads/downloads';
import { wireLyricsSync } from '../lyrics/lyricsSync';
import { wireLyricsSearch } from '../search/lyricsSearch';
import { setCompact } from './compact';
import { wireIntegrations } from '../integrations/integrations';
import { followLyricLine, followPresence, presenceLine } from '../integrations/presence';
import { followScrobbles } from '../integrations/scrobble';
import { followPlays } from '../player/playCount';
import { followSession, restoreSession } from '../player/resume';
import { log, setBridge } from '../bridge/handle';
import { app, channelError, maximized, mediaBase, selftestMode, type StartupPayload } from './session';

function onInit(bridge: Bridge, text: string): void {
  const payload = parseJson<StartupPayload | null>(text, null);
  if (!payload) {
    channelError.value = 'the start-up payload could not be read';
    return;
  }
  app.value = payload.app;
  settings.value = payload.settings ?? {};
  setLibrary(payload.library);
  maximized.value = payload.maximized === true;
  showLocal(Array.isArray(payload.local) ? payload.local.filter(isLocalRecord) : []);
  switchEngine();
  applyStoredSettings();
  loadMeasured(bridge);
  requestInitialAccent();
  if ((payload.catalog?.count ?? 0) > 0) void loadCatalog(payload.catalog.version).then(restoreSession);
  else catalogStatus.value = { ...catalogStatus.value, phase: 'first' };
  if (selftestMode()) void runSelftest(payload);
}

function wire(bridge: Bridge): void {
  configureNetwork(() => bridge.refreshCatalog(), (message) => log('warning', message));
  bridge.init.connect((text) => onInit(bridge, text));
  bridge.catalogProgress.connect((loaded, total) => {
    catalogStatus.value = { ...catalogStatus.value, progress: { loaded, total } };
  });
  bridge.catalogChanged.connect((count, version) => {
    reportOnline();
    noteRefresh(null);
    catalogStatus.value = { ...catalogStatus.value, error: null, progress: null };
    if (count > 0 && version !== catalog.value.version) void loadCatalog(version).then(() => {
      refreshCurrentSong();
      restoreSession();
    });
  });
  bridge.catalogError.connect((message) => {
    catalogStatus.value = { ...catalogStatus.value, error: message, progress: null };
    // Whatever the cause, the catalog can't be had: the page works from what it has saved.
    reportOffline('catalog', message);
    noteRefresh(message);
  });
  // A detail may come from the saved copy while offline: it says nothing about the connection.
  bridge.detail.connect(onDetail);
  bridge.detailError.connect((id, message) => {
    if (isConnectionError(message)) reportOffline('song details', message);
    onDetailError(id, message);
  });
  bridge.winState.connect((isMax) => (maximized.value = isMax));
  bridge.mediaKey.connect(handleMediaKey);
  bridge.mediaSeek.connect((seconds) => seek(seconds));
  bridge.toast.connect(showToast);
  bridge.accent.connect(onAccent);
  wireUpdates(bridge);
  wireIntegrations(bridge);
  wireDownloads(bridge, (id) => songById(id)?.title);
  wireLyricsSync(bridge);
  wireLyricsSearch(bridge);
  // Native features that change settings or downloads behind the page's back say so, when present.
  bridge.settingChanged?.connect((key, value) => {
    settings.value = { ...settings.value, [key]: parseJson<Json>(value, value) };
  });
  bridge.localChanged?.connect((text) => showLocal(parseLocal(text)));
  bridge.localScan?.connect((text) => {
    scanStatus.value = parseScanStatus(text);
    // A failed scan keeps the old list; the toast says why, the settings keep saying it.
    if (scanStatus.value.state === 'failed') log('warning', `local scan failed: ${scanStatus.value.error}`);
  });
  bridge.downloadsChanged?.connect((text) => {
    library.value = { ...library.value, downloads: parseJson(text, library.value.downloads) };
  });
}

export async function boot(): Promise<void> {
  // The catalog's transfer and the channel's handshake go out first, and overlap the first render.
  readCatalogAhead();
  try {
    const bridge = await connectBridge();
    setBridge(bridge);
    window.bridge = bridge;
    // Known at once, the still look needs no probe of the renderer.
    if (bridge.softwareRendering) drawnWithGpu();
    wire(bridge);
    // A page that starts draws the full player: a window a reload left compact comes back.
    setCompact(false);
    bridge.ready();
  } catch (e) {
    channelError.value = e instanceof Error ? e.message : String(e);
    if (selftestMode()) window.__selftestResult = { ok: false, checks: [{ name: 'channel', ok: false, detail: channelError.value, ms: 0 }] };
    return;
  }

  // The accent and the colour field follow the playing song's cover (or its era's shipped cover).
  effect(() => {
    const song = currentSong.value;
    if (!song) return;
    showCover(imageUrl(mediaBase(), song.img) ?? eraCoverPath(song.era));
  });
  // Unless the native side said so, whether the page is drawn in software is probed once the list
  // is in (also without the colour field, which asks the same).
  effect(() => {
    if (catalogShown.value) drawnWithGpu();
  });
  // The playback setting moves the song between the page and the system's audio player.
  effect(() => {
    void nativePlayback.value;
    switchEngine();
  });
  followMediaSession({ currentSong, playing, duration, position, queue, repeat, seeks });
  followLyricLine({ currentSong, duration, anchor, seeks });
  followPresence({ currentSong, playing, duration, position, seeks, lyricLine: presenceLine });
  followScrobbles({ currentSong, playing, duration, position, seeks, starts });
  followPlays({ currentSong, playing, duration, position, seeks, starts });
  followSession();
  // The search field shows the query of a search view and empties on leaving it.
  effect(() => {
    const r = route.value;
    searchText.value = r.view === 'search' ? r.q : '';
  });
}
