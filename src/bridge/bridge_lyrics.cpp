#include "bridge.h"

void Bridge::downloadLyrics() {}

void Bridge::openLyricsFolder() {}

void Bridge::syncLyrics(bool) {}

void Bridge::scheduleQuietLyricsSync() {}
