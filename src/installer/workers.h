#pragma once

// The slow work of the setup program and the uninstaller, each on a thread of its own so the glass
// windows keep animating. Each worker runs once and reports through queued signals; exactly one of
// done or failed ends it.

#include "install_ops.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>

namespace installer {

// The Qt runtime folder's name inside `_internal` (the application's own build layout).
inline constexpr char QT_RUNTIME_DIR[] = "lib";

// Removes the listener's Last.fm secrets from the per-user credential store; failures are ignored.
void forget_credentials();

// What the workers do to the system, replaceable so their sequences run in tests without ending
// processes, starting PowerShell or touching the credential store.
struct WorkerOps
{
    std::function<bool(const QString&)> app_locked = &installer::app_locked;
    std::function<void(const QString&)> kill_app = &installer::kill_app;
    std::function<void(ShortcutFolder, const QString&)> make_shortcut = &installer::make_shortcut;
    std::function<void(ShortcutFolder)> remove_shortcut = &installer::remove_shortcut;
    std::function<void(const QString&, qint64)> write_registry = &installer::write_registry;
    std::function<void()> remove_registry = &installer::remove_registry;
    // Removes the two Last.fm entries of the credential store.
    std::function<void()> forget_credentials = &installer::forget_credentials;
    bool sandbox = installer::sandbox();
    std::chrono::milliseconds poll{100};
    std::chrono::milliseconds settle{600};
};

class InstallWorker : public QThread
{
    Q_OBJECT

public:
    enum class Decision { None, Kill, Cancel };

    InstallWorker(QString payload, QString target, bool desktop, bool startmenu, bool registerEntry = true,
                  bool auto_close = false, WorkerOps ops = {}, QObject* parent = nullptr);

    // The answer to `locked`, from the GUI thread.
    void decide(Decision decision) { m_decision.store(decision); }

    // "lyrics", "player", "glass" or "korrin" for an entry name ("/" separators).
    static QString phase_for(const QString& entryName);

    // The texts a failure shows (the running-copy and access texts are fixed).
    static QString failure_text(const std::exception& error);

signals:
    void progress(qint64 done, qint64 total, QString phase);
    void locked();
    void done();
    void failed(QString message);

protected:
    void run() override;

private:
    void install();

    QString m_payload;
    QString m_target;
    bool m_desktop;
    bool m_startmenu;
    bool m_register;
    bool m_autoClose;
    WorkerOps m_ops;
    std::atomic<Decision> m_decision{Decision::None};
};

class UninstallWorker : public QThread
{
    Q_OBJECT

public:
    // `folder` is the install the uninstaller runs from; only copies running from it are ended.
    UninstallWorker(QString folder, bool wipe_data, bool preview = false, WorkerOps ops = {},
                    QObject* parent = nullptr);

signals:
    void step(QString text);
    void done();
    void failed(QString message);

protected:
    void run() override;

private:
    void uninstall();

    QString m_folder;
    bool m_wipeData;
    bool m_preview;
    WorkerOps m_ops;
};

} // namespace installer
