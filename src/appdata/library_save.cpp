// Writing library.json: the whole document, durably, with the secret settings left empty.

#include "durable_file.h"
#include "library.h"
#include "logging.h"

#include <QDir>

#include <filesystem>

namespace {

std::filesystem::path toPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// "open: No space left on device" → "no space left on device": the cause, as the listener reads it.
QString shortReason(const std::string& failure)
{
    // The last ": " decides, so "a: b: Disk full" gives "disk full"; text without one is used
    // whole.
    const std::size_t colon = failure.rfind(": ");
    QString reason = QString::fromStdString(colon == std::string::npos ? failure : failure.substr(colon + 2));
    if (!reason.isEmpty()) reason[0] = reason[0].toLower();
    return reason;
}

} // namespace

void Library::set_save_report(SaveReport report)
{
    saveReport = std::move(report);
}

// Throws LibrarySaveError when the file cannot be replaced. saveAfterChange calls this while
// holding `lock`, so the mutex has to be one that the same thread can take again.
void Library::save()
{
    std::lock_guard guard(lock);
    // The secrets are blanked in a copy, so the values in memory stay usable for the rest of the
    // run.
    Json written = doc;
    Json& settings = written["settings"];
    for (const char* key : SECRET_SETTINGS)
        settings[key] = "";
    const std::string bytes = jsonutil::indented(written);

    const std::filesystem::path target = toPath(filePath);
    const std::filesystem::path temporary = target.parent_path() / "library.tmp";
    const std::string failure = durable_file::replace_synced(target, temporary, bytes);
    if (!failure.empty())
        throw LibrarySaveError("cannot save " + QDir::toNativeSeparators(filePath).toStdString() + ": " +
                                   failure,
                               shortReason(failure));
}

void Library::saveAfterChange()
{
    std::lock_guard guard(lock);
    QString failure;
    try {
        save();
    } catch (const LibrarySaveError& error) {
        failure = error.reason();
        logging::error(lcApp(), "library save failed: %s", error.what());
    }
    // An empty text stands for success, and the report also goes out after a save that worked. It
    // runs with `lock` still held.
    lastSaveFailed = !failure.isEmpty();
    if (saveReport) saveReport(failure);
}
