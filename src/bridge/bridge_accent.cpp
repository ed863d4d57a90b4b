// Accent colours of covers, computed once per reference for the rest of the run.
#include "accent.h"
#include "bridge.h"
#include "catalog_client.h"
#include "logging.h"

// Answers from the bridge's cache when the cover's colour is known, otherwise computes it on the
// task runner, stores it and emits it with its reference. An empty reference gets no answer; a
// failure gets only a log line and is not cached, so the next request tries again.
void Bridge::requestAccent(const QString& ref)
{
    if (ref.isEmpty()) return;
    if (auto cached = m_accentCache.constFind(ref); cached != m_accentCache.constEnd()) {
        emit accent(ref, *cached);
        return;
    }
    // The work captures no bridge, and the cache is touched outside it. Requests made before the
    // first result each compute their own.
    http::Client* client = &m_services.catalog->client();
    const QString uiDir = m_services.uiDir;
    m_tasks.run<QString>([ref, uiDir, client] { return accent::accentForReference(ref, uiDir, *client); },
                         [this, ref](const QString& text, const QString& error) {
                             if (!error.isEmpty() || text.isEmpty()) {
                                 qCInfo(
                                     lcBridge, "accent failed for %s: %s", qUtf8Printable(ref.left(80)),
                                     qUtf8Printable(error.isEmpty() ? QStringLiteral("no result") : error));
                                 return;
                             }
                             m_accentCache.insert(ref, text);
                             emit accent(ref, text);
                         });
}
