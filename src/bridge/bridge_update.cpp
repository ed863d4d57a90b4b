// The update slots: the release check, the download of the next setup program with its progress,
// and the hand-over to it. The updater does the work on the task runner; the status map, busy, the
// release found and install-after-download change only here, on the GUI thread.

#include "bridge.h"
#include "library.h"
#include "logging.h"
#include "updater.h"
#include "version.h"

#include <QDateTime>
#include <QDir>

#include <chrono>

// An update passes through check, download and install, and m_update carries it from one step to
// the next. checkForUpdates stores the release it finds, downloadUpdate fetches that release, and
// installUpdate starts its setup or falls back to whichever earlier step is missing. The busy flag
// lets one check or download run at a time, and mergeUpdate sends each change of the status map to
// the page. This method must run before the others, since they use m_updater without testing it.
void Bridge::setUpUpdates()
{
    m_updater = std::make_shared<updater::Updater>(updater::default_config());
}

void Bridge::stopUpdates()
{
    m_updater->shutDown();
}

Json Bridge::updateState() const
{
    return m_update.map();
}

double Bridge::updateNow() const
{
    // Seconds since the epoch with a fraction, so 1500 ms reads as 1.5. A clock set in
    // m_updateClock takes the place of the system's.
    return m_updateClock.now ? m_updateClock.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

qint64 Bridge::updateSteadyMs() const
{
    using namespace std::chrono;
    // Milliseconds from a clock that never jumps, used to space progress reports; only the
    // difference between two readings means anything.
    return m_updateClock.steadyMs
               ? m_updateClock.steadyMs()
               : duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Bridge::scheduleUpdateChecks()
{
    // Every ready asks for a check a little later; a reloaded page is a fresh start.
    auto* first = new QTimer(this);
    first->setObjectName(QStringLiteral("firstUpdateCheck"));
    first->setSingleShot(true);
    first->setInterval(UPDATE_FIRST_CHECK_MS);
    connect(first, &QTimer::timeout, this, [this, first] {
        // deleteLater, because the timer is still inside its own timeout signal here.
        first->deleteLater();
        checkForUpdates(true);
    });
    first->start();
    // The repeating timer is made once, so reloads of the page do not stack further ones.
    if (!m_updateTimer) {
        m_updateTimer = new QTimer(this);
        m_updateTimer->setObjectName(QStringLiteral("updateCheck"));
        m_updateTimer->setInterval(UPDATE_CHECK_MS);
        connect(m_updateTimer, &QTimer::timeout, this, [this] { checkForUpdates(true); });
        m_updateTimer->start();
    }
}

void Bridge::mergeUpdate(const Json& change)
{
    emit updateStatus(m_update.merge(change));
}

void Bridge::checkUpdates()
{
    checkForUpdates(false);
}

void Bridge::checkForUpdates(bool quiet)
{
    // A request during a running check or download is dropped, not queued.
    if (m_update.busy) return;
    m_update.busy = true;
    m_updater->cleanup();
    mergeUpdate({{"state", "checking"}, {"error", ""}});
    std::shared_ptr<updater::Updater> updater = m_updater;
    m_tasks.run<std::optional<updater::Release>>(
        [updater] { return updater->check(); },
        [this, quiet](const std::optional<updater::Release>& release, const QString& error) {
            // Cleared before anything else, because downloadUpdate at the end of this completion
            // refuses to start while busy is set.
            m_update.busy = false;
            if (!error.isEmpty()) {
                qCInfo(lcBridge, "update check failed: %s", qUtf8Printable(error));
                // A quiet check that fails returns to idle and leaves its reason in the log; only
                // a check that was asked for shows the error.
                if (quiet)
                    mergeUpdate({{"state", "idle"}, {"error", ""}});
                else
                    mergeUpdate({{"state", "error"}, {"error", "could not reach github, try again later"}});
                return;
            }
            if (!release || !version::newer(release->version)) {
                // Forgetting an earlier find keeps installUpdate from acting on a release this
                // check no longer offers.
                m_update.release.reset();
                mergeUpdate({{"state", "none"}, {"version", ""}, {"notes", ""}, {"checked", updateNow()}});
                return;
            }
            m_update.release = release;
            mergeUpdate({{"state", "available"},
                         {"version", release->version.toStdString()},
                         {"notes", release->notes.toStdString()},
                         {"size", release->size},
                         {"checked", updateNow()}});
            const Json* autoUpdate = jsonutil::member(m_services.library->settings(), "autoUpdate");
            // A setup already on disk skips the download. Otherwise a missing "autoUpdate" setting
            // counts as on, and a stored falsy value leaves the state at "available".
            if (m_updater->have(*release))
                mergeUpdate({{"state", "ready"}});
            else if (!autoUpdate || jsonutil::isTruthy(*autoUpdate))
                downloadUpdate();
        });
}

void Bridge::downloadUpdate()
{
    if (!m_update.release || m_update.busy) return;
    m_update.busy = true;
    m_update.restartProgress();
    // The worker gets its own copy, so it never reads m_update from the pool thread.
    const updater::Release release = *m_update.release;
    mergeUpdate({{"state", "downloading"}, {"done", 0}, {"total", release.size}});
    std::shared_ptr<updater::Updater> updater = m_updater;
    m_tasks.run<QString>(
        [this, updater, release] {
            return updater->download(release, [this](qint64 done, qint64 total) {
                // Reports cross to the GUI thread before they touch the map.
                m_tasks.post([this, done, total] {
                    // A report delivered when nothing is busy is dropped; progressDue decides
                    // which of the others reach the page.
                    if (m_update.busy && m_update.progressDue(done, total, updateSteadyMs()))
                        mergeUpdate({{"done", done}, {"total", total}});
                });
            });
        },
        [this, version = release.version](const QString&, const QString& error) {
            m_update.busy = false;
            if (!error.isEmpty()) {
                qCWarning(lcBridge, "update download failed: %s", qUtf8Printable(error));
                // The wish to install ends with the failed download, so a later automatic one does
                // not start the setup unasked.
                m_update.installAfterDownload = false;
                mergeUpdate({{"state", "error"}, {"error", ("download failed: " + error).toStdString()}});
                return;
            }
            mergeUpdate({{"state", "ready"}});
            if (m_update.installAfterDownload) {
                // Reset before the call, because installUpdate sets it again if the setup is not
                // found.
                m_update.installAfterDownload = false;
                installUpdate();
            } else {
                emit toast("ok", "sonvey player " + version +
                                     " is downloaded, it installs next time you open the app");
            }
        });
}

void Bridge::installUpdate()
{
    // A second press while the window waits to close would start a second setup program.
    if (m_update.handedOver) return;
    // With no release known, the press becomes a check that shows its errors. The wish to install
    // is not kept in this case.
    if (!m_update.release) {
        checkForUpdates(false);
        return;
    }
    const std::optional<QString> setup = m_updater->have(*m_update.release);
    if (!setup) {
        // While something is busy nothing starts, but the wish stays for the download that ends next.
        m_update.installAfterDownload = true;
        downloadUpdate();
        return;
    }
    // Without an install folder the setup is not started; the page gets the file's path so the
    // listener can run it.
    if (!m_updater->install_dir()) {
        mergeUpdate(
            {{"state", "error"},
             {"error", ("not an installed copy, run " + QDir::toNativeSeparators(*setup) + " yourself")
                           .toStdString()}});
        return;
    }
    if (!m_updater->apply(*setup, m_update.release->version)) {
        mergeUpdate({{"state", "error"}, {"error", "could not start the setup"}});
        return;
    }
    // Set only after the setup has started, so a failed start can be tried again.
    m_update.handedOver = true;
    mergeUpdate({{"state", "installing"}});
    // The setup program waits for this process to end before it replaces the files.
    auto* closing = new QTimer(this);
    closing->setObjectName(QStringLiteral("updateClose"));
    closing->setSingleShot(true);
    closing->setInterval(UPDATE_CLOSE_DELAY_MS);
    connect(closing, &QTimer::timeout, this, &Bridge::winClose);
    // The close comes later from the event loop, after "installing" has been sent to the page.
    closing->start();
}
