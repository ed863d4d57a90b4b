#pragma once

#include "command_line.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class Automation;
class CredentialStore;
class StartupLoad;
class Bridge;
class Library;
class LyricsStore;
namespace catalog {
class Catalog;
class SongDetails;
} // namespace catalog
class Page;
class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;
class ZkSchemeHandler;

// The player's only window: frameless, filled by the web view that draws everything, title bar included.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // Stand-ins for tests: another credential store, and a hook that runs on the cache-loading
    // thread before the load (a test holds it there).
    struct StartupHooks
    {
        std::shared_ptr<CredentialStore> credentials;
        std::function<void()> beforeCacheLoad;
    };

    explicit MainWindow(const CommandLine& options, StartupHooks hooks = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    Library& library() { return *m_library; }
    catalog::Catalog& catalog() { return *m_catalog; }
    Bridge* bridge() const { return m_bridge; }
    Page* page() const { return m_page; }
    QWebEngineView* view() const { return m_view; }
    QWebChannel* channel() const { return m_channel; }
    int rendererCrashes() const { return m_rendererCrashes; }
    StartupLoad& startupLoad() const { return *m_startupLoad; }

    // Where a file the page hands out (an exported playlist) is saved: in `dir`, under the page's
    // base name with separators and dot runs taken out, numbered so nothing is overwritten.
    static QString downloadPath(const QString& dir, const QString& suggestedName);

signals:
    // The page hears of these through the bridge.
    void winState(bool maximized);
    void mediaKey(const QString& name);

public slots:
    void openDevTools();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    void restoreGeometryFromSettings();
    void onLoadFinished(bool ok);
    void onRendererTerminated(int status, int exitCode);
    void storeWindowState();
    void addMediaKeyShortcuts();

    CommandLine m_options;
    std::unique_ptr<Library> m_library;
    std::unique_ptr<catalog::Catalog> m_catalog;
    std::unique_ptr<LyricsStore> m_lyrics;
    std::unique_ptr<catalog::SongDetails> m_details;
    StartupLoad* m_startupLoad = nullptr;
    Bridge* m_bridge = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    ZkSchemeHandler* m_scheme = nullptr;
    QWebEngineView* m_view = nullptr;
    Page* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    Automation* m_automation = nullptr;
    QPointer<QWebEngineView> m_devTools;
    int m_rendererCrashes = 0;
    bool m_frameStylesApplied = false;
};
