// The library and settings slots: the page keeps its own copy up to date, so none of them emits.
#include "bridge.h"
#include "library.h"
#include "library_slots.h"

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
    // Text that is not JSON is stored as the text itself: "all" for repeat, for example.
    const std::string text = value.toStdString();
    m_services.library->set_setting(key.toStdString(), jsonutil::parse(text).value_or(Json(text)));
}
