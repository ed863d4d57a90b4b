#include "catalog_client.h"
#include "library.h"
#include "startup_load.h"

#include <QMetaObject>
#include <QPointer>

StartupLoad::StartupLoad(Library& library, catalog::Catalog& catalog, std::function<void()> beforeCacheLoad,
                         QObject* parent)
    : QObject(parent)
{
    QPointer<StartupLoad> self(this);
    // The cache is read once the secrets are in, so the log keeps the order of a start that did
    // both in turn; together they still take far less than Chromium needs to come up.
    library.take_credentials([self, &catalog, beforeCacheLoad = std::move(beforeCacheLoad)]() mutable {
        if (!self) return;
        self->m_cacheThread = std::thread([self = self.data(), &catalog, hook = std::move(beforeCacheLoad)] {
            if (hook) hook();
            catalog.load_cache();
            QMetaObject::invokeMethod(self, &StartupLoad::oneDone, Qt::QueuedConnection);
        });
        self->oneDone();
    });
}

StartupLoad::~StartupLoad()
{
    if (m_cacheThread.joinable()) m_cacheThread.join();
}

void StartupLoad::whenLoaded(std::function<void()> then)
{
    if (done())
        then();
    else
        m_waiting.push_back(std::move(then));
}

void StartupLoad::oneDone()
{
    if (--m_waitingFor > 0) return;
    for (auto& then : std::exchange(m_waiting, {}))
        then();
}
