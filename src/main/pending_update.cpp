/*
 * Applies a waiting update, if there is one, and reports its version.
 */
#include "pending_update.h"
#include "updater.h"

#include <QByteArray>

PendingUpdateHandOver handOverPendingUpdate()
{
    const updater::Updater updater(updater::default_config());
    const std::optional<std::pair<QString, QString>> waiting = updater.pending();
    if (!waiting || !updater.apply(waiting->first, waiting->second)) return {};
    // Static, so the returned pointer outlives this call.
    static const QByteArray version = waiting->second.toUtf8();
    return {true, version.constData()};
}
