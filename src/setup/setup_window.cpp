#include "cover_fan.h"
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
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

namespace setup {

using installer::InstallWorker;

const std::array<const char*, 11> FACTS = {
    "zephra wrote the first glasshouse demos on a borrowed four-track in a laundry room.",
    "\"saltwater hymns\" was recorded in nine days, most of it after midnight.",
    "the synth on \"neon orchard\" is a toy keyboard run through two guitar pedals.",
    "lowlight's cover is a photo of a hotel hallway, turned upside down.",
    "more than half of the catalog never came out officially.",
    "zephra sings most lead vocals in a single take and keeps the breaths in.",
    "the copper youth sessions left over forty unfinished songs.",
    "afterhours vol. 1 was meant to be a mixtape; it turned into an album.",
    "static bloom's title came from a misheard radio weather report.",
    "every velvet debris song is in the same key, on purpose.",
    "zenith tapes were found on a hard drive years after they were made.",
};

QString phase_caption(const QString& phase)
{
    static const QHash<QString, QString> captions = {
        {QStringLiteral("open"), QStringLiteral("opening the korrin…")},
        {QStringLiteral("korrin"), QStringLiteral("unpacking the korrin…")},
        {QStringLiteral("player"), QStringLiteral("building the player…")},
        {QStringLiteral("glass"), QStringLiteral("polishing the glass…")},
        {QStringLiteral("lyrics"), QStringLiteral("tucking in 1,740 lyric sheets…")},
        {QStringLiteral("shortcuts"), QStringLiteral("wiring up shortcuts…")},
    };
    return captions.value(phase, QStringLiteral("unpacking the korrin…"));
}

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

// The covers from `first` to `last` (0-based), else all of them.
std::vector<QImage> coverRange(const setup_ui::Covers& covers, size_t first, size_t last)
{
    std::vector<QImage> images;
    for (size_t i = first; i <= last && i < covers.size(); ++i)
        images.push_back(covers[i].image);
    if (images.empty())
        for (const auto& cover : covers)
            images.push_back(cover.image);
    return images;
}

QString canonical(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : path;
}

} // namespace

SetupWindow::SetupWindow(setup_ui::Covers covers, std::optional<QString> payload_,
                         std::optional<QString> update_dir_, SetupHooks hooks)
    : GlassWindow(update_dir_ ? QStringLiteral("update") : QStringLiteral("setup"), std::move(covers)),
      payload(std::move(payload_)), update_dir(std::move(update_dir_)), hooks_(std::move(hooks))
{
    previous = hooks_.existing_install ? hooks_.existing_install() : std::nullopt;
    target = update_dir ? *update_dir : previous ? *previous : installer::default_target();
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
        worker->wait();
    }
}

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
    } catch (const std::exception& error) {
        payload_error = QStringLiteral("the installer's payload is damaged (") +
                        QString::fromUtf8(error.what()) + QStringLiteral("). re-download setup.");
    }
}

QVBoxLayout* SetupWindow::fan_page(size_t firstCover, size_t lastCover)
{
    auto [page, layout] = this->page({56, 10, 40, 36});
    auto* row = new QHBoxLayout;
    row->setSpacing(24);
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addStretch(2);
    row->addLayout(column, 11);
    row->addWidget(new setup_ui::CoverFan(coverRange(covers(), firstCover, lastCover)), 9);
    layout->addLayout(row);
    stack->addWidget(page);
    return column;
}

std::pair<QPushButton*, QPushButton*> SetupWindow::button_row(QBoxLayout* layout, const QString& primary,
                                                              const QString& ghost)
{
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* first = button(primary, QStringLiteral("primary"));
    auto* second = button(ghost, QStringLiteral("ghost"));
    buttons->addWidget(first);
    buttons->addWidget(second);
    buttons->addStretch();
    layout->addLayout(buttons);
    return {first, second};
}

void SetupWindow::build_welcome()
{
    QVBoxLayout* column = fan_page(6, 8);
    column->addWidget(label(previous ? QStringLiteral("update the korrin") : QStringLiteral("sonvey player"),
                            QStringLiteral("h1"), true));
    column->addWidget(label(previous
                                ? QStringLiteral("a newer version is ready. your likes, playlists, downloads "
                                                 "and settings stay where they are.")
                                : QStringLiteral("a desktop player for zephra's catalog: 3,808 songs with "
                                                 "synced lyrics, playlists, downloads and offline play."),
                            QStringLiteral("sub"), true));
    column->addSpacing(6);
    column->addWidget(label(QStringLiteral("about ") + installer::human(need_bytes) +
                                QStringLiteral(" on disk  ·  no admin needed  ·  v") +
                                QLatin1String(identity::APP_VERSION),
                            QStringLiteral("muted")));
    if (!payload_error.isEmpty()) column->addWidget(label(payload_error, QStringLiteral("err"), true));
    column->addStretch(3);
    QPushButton* quit = nullptr;
    std::tie(startButton, quit) = button_row(
        column, previous ? QStringLiteral("update") : QStringLiteral("install"), QStringLiteral("quit"));
    startButton->setEnabled(payload_error.isEmpty());
    connect(startButton, &QPushButton::clicked, this, [this] { go(Setup); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
}

void SetupWindow::build_setup()
{
    auto [page, layout] = this->page();
    layout->addWidget(label(QStringLiteral("where should the korrin live?"), QStringLiteral("h2")));
    layout->addWidget(label(QStringLiteral("pick a folder for the app. everything it needs goes in there."),
                            QStringLiteral("sub"), true));
    layout->addSpacing(6);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    folder = new QLineEdit(QDir::toNativeSeparators(target));
    connect(folder, &QLineEdit::textChanged, this, &SetupWindow::validate);
    connect(folder, &QLineEdit::returnPressed, this, &SetupWindow::start_install);
    auto* browseButton = button(QStringLiteral("browse…"), QStringLiteral("browse"));
    connect(browseButton, &QPushButton::clicked, this, &SetupWindow::browse);
    row->addWidget(folder, 1);
    row->addWidget(browseButton);
    layout->addLayout(row);

    spaceLabel = label({}, QStringLiteral("muted"));
    warnLabel = label({}, QStringLiteral("warn"), true);
    layout->addWidget(spaceLabel);
    layout->addWidget(warnLabel);
    layout->addSpacing(6);

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("card"));
    auto* options = new QVBoxLayout(card);
    options->setContentsMargins(22, 18, 22, 18);
    options->setSpacing(14);
    desktopRow = new setup_ui::SwitchRow(QStringLiteral("desktop shortcut"), true, accent(),
                                         QStringLiteral("puts a shortcut on your desktop"));
    menuRow = new setup_ui::SwitchRow(hooks_.facts.wording.menu_title, true, accent(),
                                      hooks_.facts.wording.menu_hint);
    launchRow =
        new setup_ui::SwitchRow(QStringLiteral("open the korrin when setup finishes"), true, accent());
    options->addWidget(desktopRow);
    options->addWidget(menuRow);
    options->addWidget(launchRow);
    layout->addWidget(card);

    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    auto* back = button(QStringLiteral("back"), QStringLiteral("ghost"));
    connect(back, &QPushButton::clicked, this, [this] { go(Welcome); });
    installButton =
        button(previous ? QStringLiteral("update") : QStringLiteral("install"), QStringLiteral("primary"));
    connect(installButton, &QPushButton::clicked, this, &SetupWindow::start_install);
    buttons->addWidget(back);
    buttons->addStretch();
    buttons->addWidget(installButton);
    layout->addLayout(buttons);
    stack->addWidget(page);
    validate();
}

void SetupWindow::build_installing()
{
    auto [page, layout] = this->page();
    title = label(QStringLiteral("opening the korrin…"), QStringLiteral("h2"));
    subLine = label({}, QStringLiteral("sub"));
    layout->addWidget(title);
    layout->addWidget(subLine);
    layout->addStretch();
    timeline = new setup_ui::EraTimeline(covers(), accent());
    layout->addWidget(timeline);
    layout->addSpacing(4);
    bar = new setup_ui::Progress(accent());
    layout->addWidget(bar);
    detail = label({}, QStringLiteral("muted"));
    layout->addWidget(detail);
    layout->addStretch();

    lockCard = new QFrame;
    lockCard->setObjectName(QStringLiteral("card"));
    auto* lock = new QHBoxLayout(lockCard);
    lock->setContentsMargins(20, 14, 14, 14);
    lock->addWidget(label(QStringLiteral("sonvey player is still open. want me to close it and carry on?"),
                          QStringLiteral("sub"), true),
                    1);
    auto* kill = button(QStringLiteral("close it and continue"), QStringLiteral("primary"));
    connect(kill, &QPushButton::clicked, this, &SetupWindow::_kill_and_go);
    auto* cancel = button(QStringLiteral("cancel"), QStringLiteral("ghost"));
    connect(cancel, &QPushButton::clicked, this, &SetupWindow::_cancel_locked);
    lock->addWidget(kill);
    lock->addWidget(cancel);
    lockCard->hide();
    layout->addWidget(lockCard);

    factLabel = label({}, QStringLiteral("fact"), true);
    factLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(factLabel);
    stack->addWidget(page);
}

void SetupWindow::build_done()
{
    QVBoxLayout* column = fan_page(9, 11);
    column->addWidget(label(QStringLiteral("static bloom."), QStringLiteral("h1"), true));
    doneText = label({}, QStringLiteral("sub"), true);
    column->addWidget(doneText);
    column->addStretch(3);
    column->addWidget(
        label(QStringLiteral("every song by zephra, kept safe by the listeners who saved them."),
              QStringLiteral("muted"), true));
    QPushButton* closeButton = nullptr;
    std::tie(openButton, closeButton) =
        button_row(column, QStringLiteral("open the korrin"), QStringLiteral("close"));
    connect(openButton, &QPushButton::clicked, this, &SetupWindow::launch_and_close);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

void SetupWindow::build_error()
{
    auto [page, layout] = this->page();
    layout->addStretch(1);
    layout->addWidget(label(QStringLiteral("something went wrong"), QStringLiteral("h2")));
    errorText = label({}, QStringLiteral("err"), true);
    layout->addWidget(errorText);
    layout->addWidget(label(QStringLiteral("your likes, playlists and downloads weren't touched."),
                            QStringLiteral("muted"), true));
    layout->addStretch(2);
    auto [again, quit] = button_row(layout, QStringLiteral("try again"), QStringLiteral("quit"));
    connect(again, &QPushButton::clicked, this, [this] { go(Setup); });
    connect(quit, &QPushButton::clicked, this, &QWidget::close);
    stack->addWidget(page);
}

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
    const QString fallback = QFileInfo(installer::default_target()).path();
    const QString start = browse_start(folder->text(), fallback, wording);
    const QString chosen = hooks_.pick_folder(this, QStringLiteral("where should the korrin live?"), start);
    if (chosen.isEmpty()) return;
    folder->setText(browse_pick(chosen, hooks_.facts.executables, wording));
}

void SetupWindow::start_install()
{
    // Return in the folder field also reaches the window; one install per press.
    if (!installButton->isEnabled() || installing() || stack->currentIndex() != Setup) return;
    target = normal_form(folder->text(), hooks_.facts.wording);
    go(Installing);
    subLine->setText(QStringLiteral("into ") + target);
    lockCard->hide();
    start_facts();
    bar->set(0);
    timeline->set(0);
    run_worker(std::make_unique<InstallWorker>(*payload, target, desktopRow->isChecked(),
                                               menuRow->isChecked(), true, false, hooks_.ops),
               true);
}

void SetupWindow::start_update()
{
    if (installing() || !update_dir || !payload) return;
    target = *update_dir;
    subLine->setText(QStringLiteral("sonvey player ") + QLatin1String(identity::APP_VERSION) +
                     QStringLiteral("  ·  ") + target);
    start_facts();
    bar->set(0);
    timeline->set(0);
    const auto installed = hooks_.existing_install ? hooks_.existing_install() : std::nullopt;
    const bool registered = installed && canonical(*installed) == canonical(target);
    run_worker(std::make_unique<InstallWorker>(
                   *payload, target, hooks_.shortcut_exists(installer::ShortcutFolder::Desktop),
                   hooks_.shortcut_exists(installer::ShortcutFolder::Programs), registered, true, hooks_.ops),
               false);
}

void SetupWindow::run_worker(std::unique_ptr<InstallWorker> next, bool asksAboutRunningCopies)
{
    if (worker) worker->wait();
    worker = std::move(next);
    connect(worker.get(), &InstallWorker::progress, this, &SetupWindow::on_progress);
    if (asksAboutRunningCopies) connect(worker.get(), &InstallWorker::locked, lockCard, &QWidget::show);
    connect(worker.get(), &InstallWorker::done, this, &SetupWindow::on_done);
    connect(worker.get(), &InstallWorker::failed, this, &SetupWindow::on_failed);
    busy_ = true;
    worker->start();
    emit workerStarted();
}

void SetupWindow::_kill_and_go()
{
    lockCard->hide();
    if (worker) worker->decide(InstallWorker::Decision::Kill);
}

void SetupWindow::_cancel_locked()
{
    lockCard->hide();
    if (worker) worker->decide(InstallWorker::Decision::Cancel);
}

void SetupWindow::start_facts()
{
    factIndex = 0;
    show_fact();
    factTimer.start();
}

void SetupWindow::show_fact()
{
    factLabel->setText(QString::fromUtf8(FACTS[size_t(factIndex)]));
    factIndex = (factIndex + 1) % int(FACTS.size());
}

void SetupWindow::on_progress(qint64 done, qint64 total, const QString& phase)
{
    const double fraction = total > 0 ? double(done) / double(total) : 0;
    bar->set(fraction);
    timeline->set(fraction);
    title->setText(phase_caption(phase));
    const bool quiet = phase == QLatin1String("shortcuts") || phase == QLatin1String("done");
    detail->setText(quiet ? QString()
                          : installer::human(done) + QStringLiteral(" of ") + installer::human(total));
}

void SetupWindow::finish_worker()
{
    busy_ = false;
    factTimer.stop();
    lockCard->hide();
}

void SetupWindow::on_done()
{
    finish_worker();
    if (closeWhenDone_) {
        close();
        return;
    }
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

void SetupWindow::on_failed(const QString& message)
{
    finish_worker();
    if (closeWhenDone_) {
        close();
        return;
    }
    if (message == QLatin1String("cancelled")) {
        go(Setup);
        return;
    }
    errorText->setText(message);
    go(Error);
}

void SetupWindow::launch_and_close()
{
    if (launched_ || closing()) return;
    const QString program = QDir(target).filePath(installer::exe_name());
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
