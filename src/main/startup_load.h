#pragma once

// What the start needs only once the page asks for it: the catalog cache, read on a thread of its
// own, and the secret settings from the credential store, which answers over the session bus. Both
// run while Chromium comes up; the page's `ready` is answered once both are in. The secrets are
// asked for at once. The cache waits for `loadCache`, which the window calls once it is shown and
// Chromium is starting its renderer: while the web engine's own set-up and the first show run on
// this thread, a parse beside them takes the processor they need, and the page asks for the
// catalog hundreds of milliseconds later.

#include <QObject>

#include <functional>
#include <thread>
#include <vector>

class Library;
namespace catalog {
class Catalog;
} // namespace catalog

class StartupLoad : public QObject
{
    Q_OBJECT

public:
    // `beforeCacheLoad` runs on the loading thread first (tests hold the load there).
    StartupLoad(Library& library, catalog::Catalog& catalog, std::function<void()> beforeCacheLoad = {},
                QObject* parent = nullptr);
    ~StartupLoad() override;

    // Starts the cache's thread; a second call does nothing.
    void loadCache();
    bool cacheLoadStarted() const { return m_cacheThread.joinable(); }

    bool done() const { return m_waitingFor == 0; }
    // Runs `then` on this thread once everything is in: at once when it already is, else in the
    // order asked.
    void whenLoaded(std::function<void()> then);

private:
    void oneDone();

    catalog::Catalog& m_catalog;
    std::function<void()> m_beforeCacheLoad;
    std::thread m_cacheThread;
    int m_waitingFor = 2;
    std::vector<std::function<void()>> m_waiting;
};
