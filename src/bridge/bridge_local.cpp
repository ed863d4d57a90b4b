// The listener's own folders: the index the page lists, rescans and the folder list.

#include "bridge.h"
#include "library.h"
#include "local_music.h"
#include "local_scan.h"
#include "logging.h"
#include "paths.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace {

QString jsonText(const Json& value, jsonutil::Ascii ascii = jsonutil::Ascii::Keep)
{
    return QString::fromStdString(jsonutil::spaced(value, ascii));
}

// Anything but an array gives an empty list. An entry that is not text is turned into its JSON
// text, 42 into "42", so the result holds only strings.
QStringList folderList(const Json& setting)
{
    QStringList folders;
    if (!setting.is_array()) return folders;
    for (const Json& entry : setting)
        folders << (entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                      : QString::fromStdString(jsonutil::compact(entry)));
    return folders;
}

// The setting rebuilt as an array of strings, empty when it is missing. removeLocalFolder relies
// on this when it reads each entry as a string without checking.
Json configuredFolders(const Library& library)
{
    const Json* value = jsonutil::member(library.settings(), "localFolders");
    Json folders = Json::array();
    for (const QString& folder : folderList(value ? *value : Json()))
        folders.push_back(folder.toStdString());
    return folders;
}

} // namespace

QString Bridge::getLocal()
{
    return jsonText(m_local);
}

// The list and the lookup by id are replaced together, so neither keeps songs of an earlier scan.
// A song without a usable id stays in the list but is left out of the lookup.
void Bridge::replaceLocal(Json songs)
{
    m_local = std::move(songs);
    m_localById.clear();
    for (const Json& song : m_local) {
        const Json* id = jsonutil::member(song, "id");
        if (const std::optional<std::int64_t> value = id ? jsonutil::toInt(*id) : std::nullopt)
            m_localById.insert(*value, song);
    }
}

void Bridge::rescanLocal()
{
    const QStringList folders = folderList(configuredFolders(*m_services.library));
    // Each call takes a new number, which makes the older scans outdated. With scan 5 running, a
    // second call stores 6; scan 5 then gets false from stillWanted, and its result is dropped.
    const quint64 generation = ++*m_localWanted;
    // The lambdas share ownership of the counter, so they can read it without touching the Bridge.
    std::shared_ptr<std::atomic<quint64>> wanted = m_localWanted;
    const QPointer<Bridge> self(this);

    localfiles::ScanOptions options;
    options.cacheDir = paths::CACHE_DIR();
    options.previous = m_local;
    options.stillWanted = [wanted, generation] { return wanted->load() == generation; };
    options.beforeIndex = m_beforeLocalIndex;
    TaskRunner* tasks = &m_tasks; // outlives the scan: its destructor waits for it
    // Checks the number first, then posts the signal through the runner instead of emitting it
    // from inside the scan. The guarded pointer is tested only when the posted call runs.
    options.progress = [self, tasks, wanted, generation](int files) {
        if (wanted->load() != generation) return;
        tasks->post([self, files] {
            if (self) emit self->localScan(jsonText({{"state", "scanning"}, {"files", files}}));
        });
    };
    emit localScan(jsonText({{"state", "scanning"}, {"files", 0}}));
    m_tasks.run<Json>([folders, options] { return localfiles::scan(folders, options); },
                      [this, generation](const Json& songs, const QString& error) {
                          // Only the scan asked for last speaks: an older one would bring back
                          // folders the listener has removed since.
                          if (m_localWanted->load() != generation) return;
                          if (!error.isEmpty()) {
                              emit localScan(jsonText({{"state", "failed"}, {"error", error.toStdString()}}));
                              emit toast(QStringLiteral("err"),
                                         QStringLiteral("local scan failed: ") + error);
                              return;
                          }
                          // Replaced before the signals go out, so a page that answers them with
                          // getLocal already gets the new list.
                          replaceLocal(songs);
                          emit localChanged(jsonText(m_local));
                          emit localScan(jsonText({{"state", "done"}, {"count", m_local.size()}}));
                      });
}

// Saves the list and tells the page, but does not scan; both callers start the rescan themselves
// afterwards, when the setting is in place.
void Bridge::setLocalFolders(const Json& folders)
{
    m_services.library->set_setting("localFolders", folders);
    emit settingChanged(QStringLiteral("localFolders"), jsonText(folders, jsonutil::Ascii::Escape));
}

QString Bridge::pickFolder(const QString& caption, const QString& start)
{
    // End-to-end runs drive the real page but cannot answer a native dialog: they name the folder.
    const QString automated = qEnvironmentVariable("SONVEY_PICK_FOLDER");
    // An injected picker wins over the environment variable, and that wins over the dialog.
    // Callers take an empty result as cancelled.
    if (m_folderPicker) return m_folderPicker(m_services.window, caption, start);
    if (!automated.isEmpty()) return automated;
    return QFileDialog::getExistingDirectory(m_services.window, caption, start);
}

QString Bridge::addLocalFolder()
{
    const QString folder = pickFolder(QStringLiteral("add a music folder"),
                                      QDir(QDir::homePath()).filePath(QStringLiteral("Music")));
    if (folder.isEmpty()) return {};
    Json folders = configuredFolders(*m_services.library);
    // Compared as exact text: "/music" and "/music/" count as two folders.
    if (std::find(folders.begin(), folders.end(), Json(folder.toStdString())) == folders.end()) {
        folders.push_back(folder.toStdString());
        setLocalFolders(folders);
    }
    // Runs for a folder already listed too, so choosing it again refreshes the index.
    rescanLocal();
    return folder;
}

void Bridge::removeLocalFolder(const QString& folder)
{
    Json folders = Json::array();
    // Drops every entry with exactly this text. When none matches, the same list is saved again
    // and the rescan still runs.
    for (const Json& entry : configuredFolders(*m_services.library))
        if (entry.get<std::string>() != folder.toStdString()) folders.push_back(entry);
    setLocalFolders(folders);
    rescanLocal();
}
