/*
 * Runs the install and uninstall windows and holds the argument lookups they share. Each run makes
 * the application object first, because the argument list, the program path and the window all
 * depend on it. It then builds and shows its window, sets the screenshot hooks and enters the
 * event loop, where the hooks' timers fire. The install run also takes a lock file before it
 * builds its window, so a second setup stops early.
 */
#include "glass_paint.h"
#include "install_ops.h"
#include "payload.h"
#include "setup_app.h"
#include "setup_window.h"
#include "switch_button.h"
#include "uninstall_window.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLineEdit>
#include <QLockFile>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace setup {

namespace {

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

} // namespace

bool carries_payload(const QString& program)
{
    // Opening the archive is the test itself: an exception means that there is no usable payload.
    try {
        installer::Payload payload(program);
        payload.open();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<QString> option(const QStringList& arguments, const QString& name)
{
    // The first occurrence counts, and the next argument is taken whatever it says: for "--shot
    // --go 2", the value of --shot is "--go".
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments.at(at + 1);
}

std::optional<int> number_option(const QStringList& arguments, const QString& name)
{
    const auto value = option(arguments, name);
    // Stays false when the value is missing, so a missing value and one that is not a number both
    // come back as absent.
    bool ok = false;
    const int number = value ? value->toInt(&ok) : 0;
    return ok ? std::optional<int>(number) : std::nullopt;
}

// QApplication keeps the reference to argc, so argc and argv must outlive the application object.
QApplication* _app(int& argc, char** argv)
{
    QCoreApplication::setApplicationName(QString::fromLatin1(installer::APP_NAME));
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) app = new QApplication(argc, argv);
    setup_ui::load_fonts();
    if (QFileInfo::exists(setup_ui::ICON())) QApplication::setWindowIcon(QIcon(setup_ui::ICON()));
    return app;
}

void _dev_hooks(setup_ui::GlassWindow& window, const QStringList& arguments, SetupWindow* setup)
{
    const auto shot = option(arguments, QStringLiteral("--shot"));
    if (!shot) return;
    const QString path = *shot;
    // The lambda runs after this function has returned, so it copies the pointer and the path and
    // refers to no local variable.
    setup_ui::GlassWindow* target = &window;
    const auto take = [target, path] {
        if (!target->grab().save(path)) say(QStringLiteral("could not save ") + path);
        QCoreApplication::exit(0);
    };

    // Does not return, so "--page 1 --go 2" starts the change from page 1.
    if (const auto page = number_option(arguments, QStringLiteral("--page")))
        window.stack->setCurrentIndex(*page);
    if (const auto page = number_option(arguments, QStringLiteral("--go"))) {
        // The change starts at 900 ms and the picture is taken at 1060 ms, 160 ms later.
        QTimer::singleShot(900, &window, [target, page] { target->go(*page); });
        QTimer::singleShot(1060, &window, take);
        return;
    }
    if (setup && arguments.contains(QLatin1String("--auto"))) {
        if (const auto folder = option(arguments, QStringLiteral("--target")))
            setup->folder->setText(*folder);
        setup->launchRow->sw->setChecked(false);
        // A sandbox run must leave no shortcuts on the desktop or in the menu.
        if (installer::sandbox()) {
            setup->desktopRow->sw->setChecked(false);
            setup->menuRow->sw->setChecked(false);
        }
        setup->stack->setCurrentIndex(SetupWindow::Setup);
        // The worker's signals can be connected only once it exists, which workerStarted
        // announces. This connection has to be in place before the timer below starts the install.
        QObject::connect(setup, &SetupWindow::workerStarted, setup, [setup, take] {
            const auto later = [setup, take] { QTimer::singleShot(700, setup, take); };
            // A failed install leads to a picture as well; otherwise the run would wait for ever.
            QObject::connect(setup->worker.get(), &installer::InstallWorker::done, setup, later);
            QObject::connect(setup->worker.get(), &installer::InstallWorker::failed, setup, later);
        });
        QTimer::singleShot(300, setup, &SetupWindow::start_install);
        return;
    }
    QTimer::singleShot(900, &window, take);
}

// Keeps QLockFile out of the header, which only declares this type.
struct SetupLock::Holder
{
    QLockFile file;
    explicit Holder(const QString& path) : file(path) {}
};

SetupLock::SetupLock(const QString& path) : holder_(new Holder(path))
{
    // A lock left by a crashed setup is stale (its process is gone) and is taken over.
    holder_->file.setStaleLockTime(0);
    // Zero means no waiting: a second setup gets its refusal at once.
    if (!holder_->file.tryLock(0))
        refusal_ = QStringLiteral("setup is already running. finish or close the other setup window first.");
}

SetupLock::~SetupLock()
{
    // Destroying the QLockFile releases the lock if this object holds it.
    delete holder_;
}

QString setup_lock_path()
{
    return QDir::temp().filePath(QStringLiteral("sonveyplayer-setup.lock"));
}

int run_install(int& argc, char** argv)
{
    QApplication* app = _app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool shot = option(arguments, QStringLiteral("--shot")).has_value();

    // Must stay a local of this function, so that it is held until the event loop has ended.
    const SetupLock lock(setup_lock_path());
    if (!lock.refusal().isEmpty()) {
        say(lock.refusal());
        // A message box would wait for a click that a screenshot run may never get, so there the
        // refusal goes to stderr alone.
        if (!shot)
            QMessageBox::information(nullptr, QString::fromLatin1(installer::APP_NAME), lock.refusal());
        return 1;
    }

    std::optional<QString> update_dir;
    // Makes the folder absolute and tidy: "../korrin/" started from /home/a/b becomes
    // /home/a/korrin.
    if (const auto folder = option(arguments, QStringLiteral("--update")))
        update_dir = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(*folder).absoluteFilePath()));
    const QString own = QCoreApplication::applicationFilePath();
    const auto payload = installer::payload_path(arguments, own, carries_payload(own));

    SetupWindow window(setup_ui::load_covers(setup_ui::COVERS_DIR()), payload, update_dir);
    window.show();
    _dev_hooks(window, arguments, &window);
    return app->exec();
}

// The sources are tried from the most explicit to the least: the option, the caller's own folder,
// the registered install, the default target.
QString uninstall_folder(const QStringList& arguments, const std::optional<QString>& ownFolder)
{
    if (const auto folder = option(arguments, QStringLiteral("--install-dir"))) return *folder;
    if (ownFolder) return *ownFolder;
    if (const auto installed = installer::existing_install()) return *installed;
    return installer::default_target();
}

int run_uninstall(int& argc, char** argv, bool installedApp)
{
    QApplication* app = _app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool preview = arguments.contains(QLatin1String("--uninstall-preview"));

    // Only a real install (its manifest beside the program) removes the program's own folder; a
    // development build falls back to the registered install.
    std::optional<QString> own;
    const QString ownFolder = QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath();
    if (installedApp && QFileInfo::exists(QDir(ownFolder).filePath(QLatin1String(installer::MANIFEST_NAME))))
        own = QDir::toNativeSeparators(ownFolder);

    UninstallWindow window(setup_ui::load_covers(setup_ui::COVERS_DIR()), uninstall_folder(arguments, own),
                           preview);
    window.show();
    _dev_hooks(window, arguments);
    const int code = app->exec();
    // A folder that held no install gives 1, whatever code the event loop ended with.
    return window.notAnInstall ? 1 : code;
}

} // namespace setup
