/*
 * Copies catalog lyrics into a directory page by page. Each song's files are written as its page
 * arrives, while its index entry is only collected in memory; the index is written once, after the
 * last page. An exception in the loop therefore leaves the index on disk untouched. One song that
 * can't be written is logged and left out, but a failed index write ends the sync with an
 * exception.
 */
#include "catalog_client.h"
#include "logging.h"
#include "lyrics_files.h"
#include "lyrics_format.h"
#include "lyrics_sync.h"
#include "song_details.h"
#include "song_record.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <algorithm>
#include <stdexcept>

namespace lyrics {

namespace {

// A missing key becomes null, so the ban test gets both keys for every row.
Json memberOrNull(const Json& row, std::string_view key)
{
    const Json* value = jsonutil::member(row, key);
    return value ? *value : Json(nullptr);
}

// The row's own title and author, as the ban test reads them from a song record.
bool rowBanned(const Json& row)
{
    return catalog::banned(
        Json{{"title", memberOrNull(row, "title")}, {"author", memberOrNull(row, "author")}});
}

} // namespace

int sync(catalog::Catalog& client, const QString& target, const SyncProgress& progress)
{
    const QString shownTarget = QDir::toNativeSeparators(QDir(target).absolutePath());
    if (!QDir().mkpath(target))
        throw std::runtime_error("could not create the folder " + shownTarget.toStdString());

    QElapsedTimer timer;
    timer.start();
    const QString query = QStringLiteral("select=") + QLatin1String(SYNC_SELECT) + QLatin1Char('&') +
                          QLatin1String(SYNC_FILTER);
    Json songs = Json::object();
    int offset = 0;
    qint64 total = -1;
    int written = 0;
    for (;;) {
        const http::Response response = client._get(query, catalog::pageHeaders(offset, PAGE));
        // A page without a count keeps the one announced before.
        if (const qint64 announced = catalog::_total(response); announced >= 0) total = announced;
        const Json rows = catalog::pageRows(response);
        for (const Json& row : rows) {
            const Json detail = catalog::normalize_detail(row);
            // White space alone counts as no lyrics: the detail record has null then.
            const Json* text = jsonutil::member(detail, "lyrics");
            if (text == nullptr || text->is_null()) continue;
            const Json* idValue = jsonutil::member(row, "id");
            const qint64 songId = idValue ? jsonutil::toInt(*idValue).value_or(0) : 0;
            // The ban is tested before anything is written, so a banned song gets no index entry,
            // and remove_song is called for its id in case an earlier sync saved it.
            if (rowBanned(row)) {
                remove_song(target, songId);
                continue;
            }
            const Json file = lyrics_file(row, detail, QDateTime::currentSecsSinceEpoch());
            const QString failure = write_song(target, songId, file, _lrc_text(row, detail));
            if (!failure.isEmpty()) {
                qCWarning(lcLyrics, "could not write lyrics for %lld: %s", songId, qUtf8Printable(failure));
                // Skipping the entry keeps the index to songs whose files were written; the
                // returned count leaves the song out as well.
                continue;
            }
            songs[std::to_string(songId)] = index_entry(file);
            ++written;
        }
        const int count = int(rows.size());
        if (progress) {
            // Counts rows, including those skipped above, and is capped so that progress never
            // passes a positive announced total.
            qint64 handled = qint64(offset) + count;
            if (total > 0) handled = std::min(handled, total);
            progress(int(handled), int(total));
        }
        // With a total of 600 the loop ends after the second page, since 300 + 300 reaches it,
        // without asking for a third. With 650 the third page has 50 rows and is the last. While
        // no total is known, only a short or empty page ends the loop.
        if (count == 0 || count < PAGE || (total >= 0 && offset + count >= total)) break;
        offset += count;
    }

    const Json index = index_object(QDateTime::currentSecsSinceEpoch(), std::move(songs));
    if (const QString failure = write_index(target, index); !failure.isEmpty())
        throw std::runtime_error("could not write the lyrics index: " + failure.toStdString());
    qCInfo(lcLyrics, "lyrics synced: %d songs -> %s in %.1fs", written, qUtf8Printable(shownTarget),
           double(timer.elapsed()) / 1000.0);
    return written;
}

QString withThousands(qint64 number)
{
    QString digits = QString::number(number < 0 ? -number : number);
    // Works from the right, so an insertion doesn't shift the places still to come: 1234567
    // becomes 1234,567 and then 1,234,567. Stopping at 0 keeps a comma from leading 123, and the
    // sign is added afterwards so that it isn't counted as a digit.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(','));
    return number < 0 ? QLatin1Char('-') + digits : digits;
}

} // namespace lyrics
