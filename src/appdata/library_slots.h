#pragma once

// The argument rules of the bridge's library slots, apart from the bridge so they can be tested on
// their own: the bridge validates nothing more, it calls these and returns their results.

#include "library.h"

#include <QString>

#include <optional>
#include <vector>

namespace library_slots {

// createPlaylist's ids text: a JSON array of ids ("" counts as "[]"). Anything else, or any element
// that is not a whole number, a number with a fraction or a text of digits, gives no ids at all.
std::vector<SongId> playlist_ids(const QString& idsJson);

// updatePlaylist's changes: nothing when the call must be refused (not an object, or an id in
// `songs`, `add` or `remove` that cannot be converted). Text that is not JSON at all counts as no
// changes ("" counts as "{}").
std::optional<PlaylistChanges> playlist_changes(const QString& changesJson);
std::optional<PlaylistChanges> playlist_changes(const Json& changes);

// The slots themselves: the new or changed playlist as JSON text, "" for an unknown id or a refused
// call. A failed save does not escape: the library keeps the change and reports the failure.
QString createPlaylist(Library& library, const QString& name, const QString& idsJson);
QString updatePlaylist(Library& library, const QString& playlistId, const QString& changesJson);

} // namespace library_slots
