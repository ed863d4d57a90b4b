// The page's loudness measurements, kept by the native side so they outlive the page, and the
// listener's wish to choose an output.

#include "bridge.h"
#include "logging.h"
#include "loudness_cache.h"
#include "song_tags.h"

LoudnessCache& Bridge::loudness()
{
    if (!m_loudness) m_loudness = std::make_shared<LoudnessCache>(LoudnessCache::default_path());
    return *m_loudness;
}

std::optional<downloads::ReplayGain> Bridge::replayGainOf(int songId)
{
    const std::optional<LoudnessCache::Figures> figures = loudness().find(songId);
    return figures ? downloads::replay_gain(figures->lufs, figures->peak) : std::nullopt;
}

QString Bridge::getLoudness()
{
    return jsonutil::toQString(loudness().text());
}

void Bridge::saveLoudness(const QString& json)
{
    // A cache that cannot be written keeps its figures in memory; the song is measured again in a
    // later run, nothing else is lost, so the listener is not told.
    const QString failure = loudness().add(jsonutil::toStd(json));
    if (!failure.isEmpty()) qCWarning(lcBridge, "loudness not kept: %s", qUtf8Printable(failure));
}

void Bridge::askOutputNames()
{
    emit outputNamesWanted();
}
