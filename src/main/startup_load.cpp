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
    // The catalog publishes under its own lock; the thread only reads the file and parses it. The
    // credential store answers on this thread, through the event loop, so it stays here.
    m_cacheThread = std::thread([this, &catalog, hook = std::move(beforeCacheLoad)] {
        if (hook) hook();
        catalog.load_cache();
        QMetaObject::invokeMethod(this, &StartupLoad::oneDone, Qt::QueuedConnection);
    });
    library.take_credentials([self] {
        if (self) self->oneDone();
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
