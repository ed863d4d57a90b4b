// The library and settings slots: the page keeps its own copy up to date, so none of them emits.
#include "bridge.h"
#include "library.h"
#include "library_slots.h"
#include "logging.h"

void Bridge::setLiked(int songId, bool liked)
{
    m_services.library->set_liked(songId, liked);
}

void Bridge::recordPlay(int songId)
{
    m_services.library->record_play(songId);
}

QString Bridge::createPlaylist(const QString& name, const QString& ids)
{
    return library_slots::createPlaylist(*m_services.library, name, ids);
}

QString Bridge::updatePlaylist(const QString& playlistId, const QString& changes)
{
    return library_slots::updatePlaylist(*m_services.library, playlistId, changes);
}

bool Bridge::deletePlaylist(const QString& playlistId)
{
    return m_services.library->delete_playlist(playlistId.toStdString());
}

QString Bridge::getLibrary()
{
    return QString::fromStdString(jsonutil::spaced(libraryView()));
}

QString Bridge::getSettings()
{
    return QString::fromStdString(jsonutil::spaced(m_services.library->settings()));
}

void Bridge::setSetting(const QString& key, const QString& value)
{
    const std::string text = value.toStdString();
    // library.json holds each setting two levels down: a deeper value would make the whole file
    // unreadable at the next start.
    constexpr int SETTING_NESTING = jsonutil::MAX_NESTING - 2;
    if (jsonutil::nestedDeeperThan(text, SETTING_NESTING)) {
        qCWarning(lcBridge, "setting %s refused: nested deeper than %d levels", qUtf8Printable(key.left(80)),
                  SETTING_NESTING);
        return;
    }
    // Text that is not JSON is stored as the text itself: "all" for repeat, for example.
    m_services.library->set_setting(key.toStdString(), jsonutil::parse(text).value_or(Json(text)));
}

void Bridge::onLibrarySaved(const QString& failure)
{
    const bool failing = !failure.isEmpty();
    if (failing && !m_librarySaveFailing)
        emit toast(QStringLiteral("err"), QStringLiteral("could not save your library: ") + failure);
    m_librarySaveFailing = failing;
}
