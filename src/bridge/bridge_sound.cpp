// The page's loudness measurements, kept by the native side so they outlive the page.

#include "bridge.h"

#include "loudness_cache.h"
#include "logging.h"

QString Bridge::getLoudness()
{
    if (!m_loudness) m_loudness = std::make_shared<LoudnessCache>(LoudnessCache::default_path());
    return jsonutil::toQString(m_loudness->text());
}

void Bridge::saveLoudness(const QString& json)
{
    if (!m_loudness) m_loudness = std::make_shared<LoudnessCache>(LoudnessCache::default_path());
    // A cache that cannot be written keeps its figures in memory; the song is measured again in a
    // later run, nothing else is lost, so the listener is not told.
    const QString failure = m_loudness->add(jsonutil::toStd(json));
    if (!failure.isEmpty()) qCWarning(lcBridge, "loudness not kept: %s", qUtf8Printable(failure));
}
