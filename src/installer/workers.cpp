/*
 * Carries out the install and the uninstall as fixed sequences, with a run() around each that
 * turns a standard exception into failed. The install lists the payload first, then deals with a
 * running copy, writes the files and only then sees to shortcuts and the registry, so an
 * unreadable archive stops it before a process is ended or a file written. A waiting install
 * learns the user's answer from the GUI thread through the atomic m_decision.
 */
#include "credential_store.h"
#include "identity.h"
#include "install_error.h"
#include "install_files.h"
#include "payload.h"
#include "platform.h"
#include "workers.h"

#include <QDir>
#include <QElapsedTimer>

#include <filesystem>

namespace installer {

namespace {

// With the default poll of 100 ms this waits about 12 seconds, plus the time the checks take.
constexpr int LOCK_WAITS = 120;
constexpr qint64 PROGRESS_INTERVAL_MS = 30;
constexpr char STILL_RUNNING[] = "sonvey player is still running. close it, then try again.";

void sleepFor(std::chrono::milliseconds duration)
{
    QThread::msleep(static_cast<unsigned long>(duration.count()));
}

} // namespace

void forget_credentials()
{
    KeychainCredentialStore store;
    for (const char* key : {"lastfmSecret", "lastfmSession"})
        store.remove(QString::fromLatin1(key));
}

InstallWorker::InstallWorker(QString payload, QString target, bool desktop, bool startmenu,
                             bool registerEntry, bool auto_close, WorkerOps ops, QObject* parent)
    : QThread(parent), m_payload(std::move(payload)), m_target(std::move(target)), m_desktop(desktop),
      m_startmenu(startmenu), m_register(registerEntry), m_autoClose(auto_close), m_ops(std::move(ops))
{}

QString InstallWorker::phase_for(const QString& entryName)
{
    // The added slash lets a top folder match like an inner one: "ui/Main.qml" becomes
    // "/ui/Main.qml". The first match wins, so "ui/assets/lyrics/a" is "lyrics", not "glass".
    const QString name = QLatin1Char('/') + entryName;
    if (name.contains(QLatin1String("/assets/lyrics/"))) return QStringLiteral("lyrics");
    if (name.contains(QLatin1Char('/') + QLatin1String(QT_RUNTIME_DIR) + QLatin1Char('/')))
        return QStringLiteral("player");
    if (name.contains(QLatin1String("/ui/"))) return QStringLiteral("glass");
    return QStringLiteral("korrin");
}

QString InstallWorker::failure_text(const std::exception& error)
{
    if (const auto* install = dynamic_cast<const InstallError*>(&error)) {
        if (install->kind() == InstallError::Kind::AccessDenied)
            return QStringLiteral(
                       "windows won't let me write there (%1). pick a folder inside your user profile, "
                       "or run setup as administrator.")
                .arg(QDir::toNativeSeparators(install->path()));
        return install->kindName() + QStringLiteral(": ") + install->message();
    }
    return QStringLiteral("error: ") + QString::fromLocal8Bit(error.what());
}

void InstallWorker::run()
{
    // An exception leaving a QThread's run() would end the whole program.
    try {
        install();
    } catch (const std::exception& error) {
        emit failed(failure_text(error));
    }
}

void InstallWorker::install()
{
    emit progress(0, 1, QStringLiteral("open"));
    Payload payload(m_payload);
    payload.open();
    // Never 0, so a receiver can divide by it even for an empty payload.
    const qint64 total = payload.bytes() > 0 ? payload.bytes() : 1;

    // The player that started an update closes itself right after; give it a moment.
    if (m_autoClose) {
        for (int i = 0; i < LOCK_WAITS && m_ops.app_locked(m_target); ++i)
            sleepFor(m_ops.poll);
    }
    if (m_ops.app_locked(m_target)) {
        if (m_autoClose) {
            m_decision.store(Decision::Kill);
        } else {
            emit locked();
            // Blocks until decide() stores an answer, so whoever handles locked must give one,
            // even when its window is closed.
            while (m_decision.load() == Decision::None)
                sleepFor(m_ops.poll);
        }
        if (m_decision.load() != Decision::Kill) {
            emit failed(QStringLiteral("cancelled"));
            return;
        }
        m_ops.kill_app(m_target);
        // kill_app returns nothing, so the lock itself tells whether it worked; no file has been
        // written yet.
        if (m_ops.app_locked(m_target)) {
            emit failed(QLatin1String(STILL_RUNNING));
            return;
        }
    }

    QElapsedTimer sinceEmit;
    install_files(payload, m_target, [&](qint64 done, const PayloadEntry& entry) {
        // An unstarted timer is invalid, so the first call gets through. Later ones within 30 ms
        // are dropped, perhaps the last too; the emit after the copy brings the progress to the
        // total.
        if (sinceEmit.isValid() && sinceEmit.elapsed() <= PROGRESS_INTERVAL_MS) return;
        sinceEmit.start();
        emit progress(done, total, phase_for(entry.name));
    });

    emit progress(total, total, QStringLiteral("shortcuts"));
    const QString executable = QDir(m_target).filePath(exe_name());
    for (const auto& [kind, wanted] :
         {std::pair{ShortcutFolder::Desktop, m_desktop}, std::pair{ShortcutFolder::Programs, m_startmenu}}) {
        // An unwanted shortcut is removed in a run by hand, but an update leaves what it finds.
        // The sandbox blocks the removal, not make_shortcut.
        if (wanted)
            m_ops.make_shortcut(kind, executable);
        else if (!m_autoClose && !m_ops.sandbox)
            m_ops.remove_shortcut(kind);
    }
    if (m_register && !m_ops.sandbox) m_ops.write_registry(m_target, total);
    emit progress(total, total, QStringLiteral("done"));
    emit done();
}

UninstallWorker::UninstallWorker(QString folder, bool wipe_data, bool preview, WorkerOps ops, QObject* parent)
    : QThread(parent), m_folder(std::move(folder)), m_wipeData(wipe_data), m_preview(preview),
      m_ops(std::move(ops))
{}

void UninstallWorker::run()
{
    try {
        uninstall();
    } catch (const std::exception& error) {
        emit failed(InstallWorker::failure_text(error));
    }
}

void UninstallWorker::uninstall()
{
    emit step(QStringLiteral("closing the korrin…"));
    // A preview sends the same steps but skips each action. Ending the copy comes first, as it
    // could otherwise write data back after the wipe.
    if (!m_preview) m_ops.kill_app(m_folder);

    emit step(QStringLiteral("removing shortcuts…"));
    if (!m_preview) {
        m_ops.remove_shortcut(ShortcutFolder::Desktop);
        m_ops.remove_shortcut(ShortcutFolder::Programs);
        m_ops.remove_registry();
    }

    if (m_wipeData) {
        emit step(QStringLiteral("wiping likes, playlists and settings…"));
        if (!m_preview) {
            const std::filesystem::path base = platform::localAppDataBase();
            // Neither id may be empty: base / "" is the base folder itself, and remove_all would
            // take everything in it.
            for (const char* name : {identity::APP_ID, identity::OLD_APP_ID}) {
                // With an error code, a folder that can't be removed doesn't throw, and the rest
                // goes on.
                std::error_code ec;
                std::filesystem::remove_all(base / name, ec);
            }
            m_ops.forget_credentials();
        }
    }
    sleepFor(m_ops.settle);
    emit done();
}

} // namespace installer
