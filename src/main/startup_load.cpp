#include "catalog_client.h"
#include "library.h"
#include "startup_load.h"

#include <QMetaObject>
#include <QPointer>

StartupLoad::StartupLoad(Library& library, catalog::Catalog& catalog, std::function<void()> beforeCacheLoad,
                         QObject* parent)
    : QObject(parent), m_catalog(catalog), m_beforeCacheLoad(std::move(beforeCacheLoad))
{
    // The credential store answers on this thread, through the event loop.
    QPointer<StartupLoad> self(this);
    library.take_credentials([self] {
        if (self) self->oneDone();
    });
}

void StartupLoad::loadCache()
{
    if (m_cacheThread.joinable()) return;
    // The catalog publishes under its own lock; the thread only reads the file and parses it.
    m_cacheThread = std::thread([this, hook = std::move(m_beforeCacheLoad)] {
        if (hook) hook();
        m_catalog.load_cache();
        QMetaObject::invokeMethod(this, &StartupLoad::oneDone, Qt::QueuedConnection);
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
