#pragma once

// What the start needs only once the page asks for it: the catalog cache, read on a thread of its
// own, and the secret settings from the credential store, which answers over the session bus. Both
// run while Chromium comes up; the page's `ready` is answered once both are in.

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

    bool done() const { return m_waitingFor == 0; }
    // Runs `then` on this thread once everything is in: at once when it already is, else in the
    // order asked.
    void whenLoaded(std::function<void()> then);

private:
    void oneDone();

    std::thread m_cacheThread;
    int m_waitingFor = 2;
    std::vector<std::function<void()>> m_waiting;
};
