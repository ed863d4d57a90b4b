// What the wizard does: it reads the payload, checks the folder, runs the install worker, answers its
// progress, questions and outcome, and starts the installed player. Its pages are built in
// setup_pages.cpp.

#include "era_timeline.h"
#include "identity.h"
#include "payload.h"
#include "process_start.h"
#include "progress.h"
#include "setup_window.h"
#include "switch_button.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

namespace setup {

using installer::InstallWorker;

// The paths pass from QString to std::filesystem::path as UTF-16, so folder names outside the
// system's narrow code page survive. Hooks not set here keep the defaults that SetupHooks gives
// them.
SetupHooks host_hooks()
{
    SetupHooks hooks;
    hooks.launch = [](const QString& program, const QString& folder) {
        return QString::fromStdString(
            platform::startDetached(std::filesystem::path(program.toStdU16String()), {},
                                    std::filesystem::path(folder.toStdU16String())));
    };
    hooks.ask_close = [](QWidget* parent) {
        return QMessageBox::question(
                   parent, QString::fromLatin1(installer::APP_NAME),
                   QStringLiteral("setup is still installing. stopping halfway could leave the "
                                  "app broken, so close setup as soon as it's done?")) == QMessageBox::Yes;
    };
    hooks.pick_folder = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
    return hooks;
}

namespace {

// Resolves links and ".." so two spellings of one folder compare equal in start_update().
// canonicalFilePath() is empty for a path that doesn't exist, so such a path falls back to its
// cleaned absolute form.
QString canonical(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : path;
}

} // namespace

// The base class is initialised before the members, so it can still look at update_dir_ before the
// member takes the value by move. The same goes for covers, which go to the base alone.
SetupWindow::SetupWindow(setup_ui::Covers covers, std::optional<QString> payload_,
                         std::optional<QString> update_dir_, SetupHooks hooks)
    : GlassWindow(update_dir_ ? QStringLiteral("update") : QStringLiteral("setup"), std::move(covers)),
      payload(std::move(payload_)), update_dir(std::move(update_dir_)), hooks_(std::move(hooks))
{
    previous = hooks_.existing_install ? hooks_.existing_install() : std::nullopt;
    // An update's folder comes first, then the folder of an install already on this machine, then
    // the default.
    target = update_dir ? *update_dir : previous ? *previous : installer::default_target();
    // This has to come before the choice of the first page below, because an update branches on
    // payload_error.
    read_payload();

    factTimer.setInterval(FACT_INTERVAL_MS);
    connect(&factTimer, &QTimer::timeout, this, &SetupWindow::show_fact);
    launchTimer.setSingleShot(true);
    launchTimer.setInterval(LAUNCH_DELAY_MS);
    connect(&launchTimer, &QTimer::timeout, this, &SetupWindow::launch_and_close);

    build_welcome();
    build_setup();
    build_installing();
    build_done();
    build_error();
    apply_style();

    // Both timers fire from the event loop, after the constructor has returned, so the creator has
    // time to show the window and connect to workerStarted. With this as their context, they are
    // dropped if the window is destroyed first.
    if (update_dir) {
        go(Installing);
        if (!payload_error.isEmpty())
            QTimer::singleShot(400, this, [this] { on_failed(payload_error); });
        else
            QTimer::singleShot(500, this, &SetupWindow::start_update);
    } else {
        go(Welcome);
    }
}

SetupWindow::~SetupWindow()
{
    // A worker waiting on the running-copy question would wait for ever.
    if (worker) {
        worker->decide(InstallWorker::Decision::Cancel);
        // The member worker is destroyed after this body, so its thread must have ended by then.
        // The wait blocks the calling thread until it has.
        worker->wait();
    }
}

// Ends either with need_bytes set and payload_error empty, or with an error text that both routes
// respect: validate() keeps the install button off, and an update ends in on_failed(). A standard
// exception from the archive becomes that text instead of leaving the constructor.
void SetupWindow::read_payload()
{
    if (!payload || !QFileInfo(*payload).isFile()) {
        payload_error = QStringLiteral("no app payload found — this exe was built without one.");
        return;
    }
    try {
        installer::Payload archive(*payload);
        archive.open();
        need_bytes = archive.bytes();
        // A payload without a stamp leaves version at this build's own.
        if (const QString stamped = installer::stamped_version(archive); !stamped.isEmpty())
            version = stamped;
    } catch (const std::exception& error) {
        payload_error = QStringLiteral("the installer's payload is damaged (") +
                        QString::fromUtf8(error.what()) + QStringLiteral("). re-download setup.");
    }
}

// The space and warning lines follow the folder alone, while the button also needs a usable
// payload. A good folder can therefore show no warning and still leave the button disabled.
void SetupWindow::validate()
{
    const TargetCheck check = check_target(folder->text(), need_bytes, hooks_.facts);
    spaceLabel->setText(check.space);
    warnLabel->setText(check.warning);
    installButton->setEnabled(check.acceptable && payload_error.isEmpty());
}

void SetupWindow::browse()
{
    const PlatformWording& wording = hooks_.facts.wording;
    // The fallback is the parent of the default target, because browse_pick() adds the app's own
    // subfolder to an ordinary folder.
    const QString fallback = QFileInfo(installer::default_target()).path();
    const QString start = browse_start(folder->text(), fallback, wording);
    const QString chosen = hooks_.pick_folder(this, QStringLiteral("where should the korrin live?"), start);
    // A cancelled picker gives an empty string, and the field keeps its text.
    if (chosen.isEmpty()) return;
    folder->setText(browse_pick(chosen, hooks_.facts.executables, wording));
}

void SetupWindow::start_install()
{
    // Return in the folder field also reaches the window; one install per press.
    if (!installButton->isEnabled() || installing() || stack->currentIndex() != Setup) return;
    // check_target() judged the cleaned and resolved path, so the raw field text gets the same
    // treatment here. Otherwise the folder that was checked and the one installed into could
    // differ.
    target = normal_form(folder->text(), hooks_.facts.wording);
    go(Installing);
    subLine->setText(QStringLiteral("into ") + target);
    lockCard->hide();
    start_facts();
    bar->set(0);
    timeline->set(0);
    // Dereferencing payload relies on the button test above: validate() enables the button only
    // while payload_error is empty, and read_payload() leaves it empty only when payload names a
    // file.
    run_worker(std::make_unique<InstallWorker>(*payload, target, desktopRow->isChecked(),
                                               menuRow->isChecked(), true, false, hooks_.ops),
               true);
}

// An update has no option page to read, so it passes on the shortcuts that exist now and adds none
// the listener removed.
void SetupWindow::start_update()
{
    if (installing() || !update_dir || !payload) return;
    target = *update_dir;
    subLine->setText(QStringLiteral("sonvey player ") + version + QStringLiteral("  ·  ") + target);
    start_facts();
    bar->set(0);
    timeline->set(0);
    const auto installed = hooks_.existing_install ? hooks_.existing_install() : std::nullopt;
    // True only when the recorded install is the folder being updated. Updating a second copy
    // elsewhere passes false, so the worker can tell the two cases apart.
    const bool registered = installed && canonical(*installed) == canonical(target);
    run_worker(std::make_unique<InstallWorker>(
                   *payload, target, hooks_.shortcut_exists(installer::ShortcutFolder::Desktop),
                   hooks_.shortcut_exists(installer::ShortcutFolder::Programs), registered, true, hooks_.ops),
               false);
}

// Takes ownership of the worker and wires it up before it starts, so no early signal is lost.
// Updates leave the locked signal unconnected, so the question card is not raised for them.
void SetupWindow::run_worker(std::unique_ptr<InstallWorker> next, bool asksAboutRunningCopies)
{
    // A worker that has reported its outcome may still be leaving its thread, and the assignment
    // below destroys it.
    if (worker) worker->wait();
    worker = std::move(next);
    connect(worker.get(), &InstallWorker::progress, this, &SetupWindow::on_progress);
    if (asksAboutRunningCopies) connect(worker.get(), &InstallWorker::locked, lockCard, &QWidget::show);
    connect(worker.get(), &InstallWorker::done, this, &SetupWindow::on_done);
    connect(worker.get(), &InstallWorker::failed, this, &SetupWindow::on_failed);
    // Set before the start, so receivers of workerStarted and closeEvent() already see
    // installing() as true.
    busy_ = true;
    worker->start();
    emit workerStarted();
}

void SetupWindow::_kill_and_go()
{
    lockCard->hide();
    if (worker) worker->decide(InstallWorker::Decision::Kill);
}

// Only the card changes here. The page moves on when the worker reports its end through
// on_failed() or on_done().
void SetupWindow::_cancel_locked()
{
    lockCard->hide();
    if (worker) worker->decide(InstallWorker::Decision::Cancel);
}

void SetupWindow::on_progress(qint64 done, qint64 total, const QString& phase)
{
    // A total of zero gives 0 instead of a division by zero. With 30 of 120 bytes done, the bar
    // and the timeline both get 0.25.
    const double fraction = total > 0 ? double(done) / double(total) : 0;
    bar->set(fraction);
    timeline->set(fraction);
    title->setText(phase_caption(phase));
    const bool quiet = phase == QLatin1String("shortcuts") || phase == QLatin1String("done");
    detail->setText(quiet ? QString()
                          : installer::human(done) + QStringLiteral(" of ") + installer::human(total));
}

// Both outcomes call this first. busy_ must be false before they call close(), or closeEvent()
// would take the install as still running and ignore the event.
void SetupWindow::finish_worker()
{
    busy_ = false;
    factTimer.stop();
    lockCard->hide();
}

void SetupWindow::on_done()
{
    finish_worker();
    // Tested before the launch steps, so a listener who asked to close doesn't get the player
    // started, not even after an update.
    if (closeWhenDone_) {
        close();
        return;
    }
    // An update skips the done page and its launch switch, and opens the player after half a
    // second.
    if (update_dir) {
        title->setText(QStringLiteral("sonvey."));
        QTimer::singleShot(500, this, &SetupWindow::launch_and_close);
        return;
    }
    const PlatformWording& wording = hooks_.facts.wording;
    QString text = QStringLiteral("installed at ") + target + QStringLiteral(". ");
    if (desktopRow->isChecked()) text += QStringLiteral("there's a shortcut on your desktop. ");
    text += QStringLiteral("likes, playlists and settings are saved in ") + wording.data_folder +
            QStringLiteral(". downloads go to ") + wording.music_folder + QStringLiteral(".");
    doneText->setText(text);
    go(Done);
    if (launchRow->isChecked()) launchTimer.start();
}

// Also reached without a worker, when an update finds its payload unusable; finish_worker() does
// no harm then.
void SetupWindow::on_failed(const QString& message)
{
    finish_worker();
    if (closeWhenDone_) {
        close();
        return;
    }
    // This exact text is the signal for a cancelled run and leads back to the folder page; other
    // texts are shown as errors.
    if (message == QLatin1String("cancelled")) {
        go(Setup);
        return;
    }
    errorText->setText(message);
    go(Error);
}

void SetupWindow::launch_and_close()
{
    // The timer and the Return key can both lead here, so this keeps the player from being started
    // twice.
    if (launched_ || closing()) return;
    const QString program = QDir(target).filePath(installer::exe_name());
    // On an error launched_ stays false and the window stays open, so a later call can try again.
    if (const QString error = hooks_.launch(program, target); !error.isEmpty()) {
        errorText->setText(QStringLiteral("installed, but the app did not open: ") + error);
        go(Error);
        return;
    }
    launched_ = true;
    close();
}

void SetupWindow::keyPressEvent(QKeyEvent* event)
{
    const int page = stack->currentIndex();
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return is used up on this page even while the start button is disabled.
        if (page == Welcome) {
            if (startButton->isEnabled()) go(Setup);
            return;
        }
        if (page == Setup) return start_install();
        if (page == Done) return launch_and_close();
    }
    if (event->key() == Qt::Key_Escape && page != Installing) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SetupWindow::closeEvent(QCloseEvent* event)
{
    // Stopping the worker halfway could leave the folder between two installs: wait for its end.
    if (installing() && !closing()) {
        event->ignore();
        if (!closeWhenDone_ && hooks_.ask_close && hooks_.ask_close(this)) {
            closeWhenDone_ = true;
            // A worker waiting on the running-copy question would never end otherwise.
            if (!lockCard->isHidden()) _cancel_locked();
        }
        return;
    }
    GlassWindow::closeEvent(event);
}

} // namespace setup
