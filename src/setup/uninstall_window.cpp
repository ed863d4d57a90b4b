/*
 * Asks before removing the app, runs the removal on a worker and shows how it ended. The confirm
 * page leads through start() to the working page, and the worker's done signal leads to the
 * removed page and arms the clean-up, which closeEvent() schedules as the window closes. A folder
 * that is no install gets a page of its own and no worker. A preview goes through the same pages,
 * but skips the install check and the clean-up.
 */
#include "switch_button.h"
#include "uninstall_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace setup {

using installer::UninstallWorker;

// The parameter install_dir_ is empty after the move, so the body builds its texts from the
// member.
UninstallWindow::UninstallWindow(setup_ui::Covers covers, QString install_dir_, bool preview_,
                                 UninstallHooks hooks)
    : GlassWindow(QStringLiteral("uninstall"), std::move(covers), INNER),
      install_dir(std::move(install_dir_)), preview(preview_), hooks_(std::move(hooks))
{
    const QMargins margins{48, 20, 48, 36};

    auto [confirm, confirmLayout] = page(margins);
    confirmLayout->addStretch(1);
    confirmLayout->addWidget(label(QStringLiteral("remove sonvey player?"), QStringLiteral("h2")));
    confirmLayout->addWidget(
        label(QStringLiteral("this removes the app at ") + install_dir + QStringLiteral("."),
              QStringLiteral("sub"), true));
    confirmLayout->addSpacing(8);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(22, 16, 22, 16);
    cardLayout->setSpacing(12);
    // The switch is read once, when start() builds the worker.
    wipeRow = new setup_ui::SwitchRow(
        QStringLiteral("also wipe my likes, playlists, settings and saved lyrics"), false, accent(),
        hooks_.wording.data_folder + QStringLiteral(", leave this off if you might come back"));
    cardLayout->addWidget(wipeRow);
    cardLayout->addWidget(label(QStringLiteral("downloaded songs in ") + hooks_.wording.music_folder +
                                    QStringLiteral(" are yours and stay where they are."),
                                QStringLiteral("hint"), true));
    confirmLayout->addWidget(card);
    confirmLayout->addStretch(2);
    auto* buttons = new QHBoxLayout;
    auto* keep = button(QStringLiteral("keep it"), QStringLiteral("ghost"));
    connect(keep, &QPushButton::clicked, this, &QWidget::close);
    removeButton = button(QStringLiteral("remove"), QStringLiteral("primary"));
    connect(removeButton, &QPushButton::clicked, this, &UninstallWindow::start);
    buttons->addWidget(keep);
    buttons->addStretch();
    buttons->addWidget(removeButton);
    confirmLayout->addLayout(buttons);
    // Pages join the stack in the order of their page values. keyPressEvent() compares the stack's
    // index with Working, so a page inserted out of order would break that test.
    stack->addWidget(confirm);

    auto [working, workingLayout] = page(margins);
    workingLayout->addStretch(1);
    stepLabel = label(QStringLiteral("closing the korrin…"), QStringLiteral("h2"), true);
    workingLayout->addWidget(stepLabel);
    workingLayout->addStretch(1);
    stack->addWidget(working);

    // The last pages: a heading, a line under it and a button that closes the window.
    const auto closingPage = [&](QLabel* heading, const QString& sub) {
        auto [closing, closingLayout] = page(margins);
        closingLayout->addStretch(2);
        closingLayout->addWidget(heading);
        closingLayout->addWidget(label(sub, QStringLiteral("sub"), true));
        closingLayout->addStretch(3);
        auto* closeRow = new QHBoxLayout;
        auto* closeButton = button(QStringLiteral("close"), QStringLiteral("primary"));
        connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
        closeRow->addWidget(closeButton);
        closeRow->addStretch();
        closingLayout->addLayout(closeRow);
        stack->addWidget(closing);
    };
    closingPage(label(QStringLiteral("removed."), QStringLiteral("h1")),
                QStringLiteral("sonvey player is off this pc. its folder clears itself a few "
                               "seconds after this window closes."));
    closingPage(label(QString::fromLatin1(installer::NOT_AN_INSTALL), QStringLiteral("h2"), true),
                QStringLiteral("nothing in ") + install_dir + QStringLiteral(" was touched."));

    apply_style();
    // Preview changes nothing, so it shows its pages for any folder.
    notAnInstall = !preview && !hooks_.is_install(install_dir);
    // notAnInstall stays set for the window's life, and start() tests it again before creating a
    // worker.
    go(notAnInstall ? NotAnInstall : Confirm);
}

UninstallWindow::~UninstallWindow()
{
    // Blocks until the removal has ended, because the worker is destroyed right after this body.
    if (worker) worker->wait();
}

void UninstallWindow::start()
{
    // The worker is kept after it ends, so a window makes one run at most; a second click or a
    // call after a failure does nothing.
    if (worker || notAnInstall) return;
    go(Working);
    // The worker gets the preview flag too, since a preview runs it like a real removal.
    worker = std::make_unique<UninstallWorker>(install_dir, wipeRow->isChecked(), preview, hooks_.ops);
    connect(worker.get(), &UninstallWorker::step, stepLabel, &QLabel::setText);
    connect(worker.get(), &UninstallWorker::done, this, &UninstallWindow::_done);
    // A failure stays on the working page with its message in the step line. _armed remains false,
    // so closing the window afterwards schedules no clean-up.
    connect(worker.get(), &UninstallWorker::failed, this, [this](const QString& message) {
        stepLabel->setText(QStringLiteral("couldn't finish: ") + message);
    });
    worker->start();
}

// The one place that arms the clean-up, so it takes a finished removal to have the folder
// scheduled for deletion.
void UninstallWindow::_done()
{
    _armed = true;
    go(Removed);
}

void UninstallWindow::keyPressEvent(QKeyEvent* event)
{
    // Closing while the worker removes would end the run before the clean-up script is due. On the
    // other pages Escape closes as the page's own button does, through closeEvent.
    if (event->key() == Qt::Key_Escape && stack->currentIndex() == Working) {
        // Accepting the event ends its handling here, so neither the base class nor a parent
        // widget acts on it.
        event->accept();
        return;
    }
    GlassWindow::keyPressEvent(event);
}

void UninstallWindow::closeEvent(QCloseEvent* event)
{
    // A preview reaches the removed page and is armed as well, so it needs its own test here to
    // leave the folder alone.
    if (_armed && !preview && !cleanupStarted) {
        // Set before the attempt, because a window can receive more than one close event. The
        // clean-up is tried once, even if that try throws.
        cleanupStarted = true;
        // A script that cannot be written or started leaves the folder; the window still closes.
        try {
            hooks_.schedule_self_delete(install_dir);
        } catch (const std::exception&) {
        }
    }
    GlassWindow::closeEvent(event);
}

} // namespace setup
