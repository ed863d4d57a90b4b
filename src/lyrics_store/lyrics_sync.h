#pragma once

// The lyrics sync: copies the lyrics of every catalog song that has any from the catalog service into
// a lyrics directory, as lyrics files, LRC files and a new index. The player runs it into the user
// lyrics directory; the maintenance program into the installed one.

#include <QString>

#include <functional>

namespace catalog {
class Catalog;
} // namespace catalog

namespace lyrics {

inline constexpr int PAGE = 300;
inline constexpr char SYNC_SELECT[] = "id,title,author,era,duration_seconds,lyrics,source_metadata";
// Rows whose lyrics are neither null nor "", in id order, so paging never skips or repeats one.
inline constexpr char SYNC_FILTER[] = "lyrics=not.is.null&lyrics=neq.&order=id.asc";

// Rows handled so far and the total the service announced (-1 while it gave none).
using SyncProgress = std::function<void(int handled, int total)>;

// Pages through the service with the catalog client's requests, writes every song's files into
// `target` (created with its parents) and then its index.json. Returns the number of songs written.
// Throws with the failure's text when `target` can't be made, a request fails or the index can't be
// written; the files written until then stay and so does the previous index.
int sync(catalog::Catalog& client, const QString& target, const SyncProgress& progress = {});

// 3808 as "3,808": the toast's count, the same in every locale.
QString withThousands(qint64 number);

} // namespace lyrics
