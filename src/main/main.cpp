/*
 * Carries the process from its raw arguments to the event loop, or to an early exit. The order
 * matters: the Chromium flags enter the environment before the engine starts, the folders are
 * created before logging and the crash log open, and the URL scheme is registered before the
 * application object exists. Two options are looked for in the raw list because they are needed
 * before the full parse. Help, bad usage and an update hand-over return before the player's window
 * is made.
 */
#include "application.h"
#include "command_line.h"
#include "crash_log.h"
#include "gpu_decision.h"
#include "identity.h"
#include "library.h"
#include "logging.h"
#include "main_window.h"
#include "paths.h"
#include "pending_update.h"
#include "platform.h"
#include "release_flavour.h"
#include "setup_app.h"
#include "zk_scheme.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QThreadPool>

#include <cstdio>

namespace {

void printTo(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char* argv[])
{
    // Built by hand since no application object exists yet to supply the arguments; the program
    // path is left out.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    if (paths::PACKAGED()) {
        const QString qtLibraries = QDir(paths::BUNDLE_DIR()).filePath("lib");
        if (QFileInfo(qtLibraries).isDir()) platform::addLibraryFolder(qtLibraries.toStdU16String());
    }

    // The uninstall entry starts this executable with --uninstall: the uninstall window takes over.
    if (arguments.contains(QLatin1String("--uninstall"))) return setup::run_uninstall(argc, argv, true);

    const bool softwareOnly = softwareRenderingRequested(arguments.contains(QLatin1String("--no-gpu")));
    // A variable that is set, even to an empty string, is left alone, so flags given from outside
    // replace the computed ones entirely.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS") &&
        !qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", chromiumFlags(softwareOnly).toUtf8());

    paths::adoptOldDataDir();
    // An empty string means success. A failure goes straight to standard error because logging is
    // set up only further down.
    if (const QString failure = paths::createFolders(); !failure.isEmpty()) {
        printTo(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(identity::APP_ID), failure));
        return 1;
    }
    // The default download folder is the one of this moment, whatever the environment does later.
    DEFAULT_SETTINGS();

    logging::setup_logging(false, paths::LOG_DIR());
    qCInfo(lcApp, "chromium flags: %s", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").constData());

    crashlog::installTerminateHandler();
    if (const QString failure = crashlog::open(paths::LOG_DIR()); !failure.isEmpty())
        qCWarning(lcApp, "crash log not available: %s", qUtf8Printable(failure));

    const ParsedCommandLine parsed = parseCommandLine(arguments);
    if (parsed.outcome == ParsedCommandLine::Outcome::Help) {
        printTo(stdout, helpText());
        return 0;
    }
    if (parsed.outcome == ParsedCommandLine::Outcome::Error) {
        printTo(stderr, errorText(parsed.error));
        return EXIT_USAGE;
    }
    const CommandLine& options = parsed.options;
    // Logging already runs without debug output; this second call switches it on once the option
    // is known.
    if (options.debug) logging::setup_logging(true, paths::LOG_DIR());

    register_scheme();
    platform::setAppUserModelId(identity::APP_USER_MODEL_ID);

    // Self-test and screenshot runs skip the hand-over, which would end the process before they
    // could do their work.
    if (!options.noUpdate && !options.selftest && options.screenshot.isEmpty()) {
        const PendingUpdateHandOver update = handOverPendingUpdate();
        if (update.handedOver) {
            qCInfo(lcApp, "installing update %s", update.version);
            return 0;
        }
    }

    QCoreApplication::setApplicationName(QString::fromUtf8(identity::APP_NAME));
    QCoreApplication::setOrganizationName(QString::fromLatin1(identity::APP_ID));
    Application app(argc, argv);

    // Reading the .ico loads every image plug-in: that happens beside the start, not before it.
    const QString icon = QDir(paths::ASSETS_DIR()).filePath("icon.ico");
    if (QFileInfo::exists(icon)) {
        // The worker decodes to QImage only: QPixmap and the window icon belong to the GUI thread,
        // so the call through app queues that part for its event loop.
        QThreadPool::globalInstance()->start([icon, &app] {
            QList<QImage> sizes;
            QImageReader reader(icon);
            do {
                const QImage image = reader.read();
                if (!image.isNull()) sizes << image;
            } while (reader.jumpToNextImage());
            QMetaObject::invokeMethod(&app, [sizes] {
                QIcon windowIcon;
                for (const QImage& image : sizes)
                    windowIcon.addPixmap(QPixmap::fromImage(image));
                QApplication::setWindowIcon(windowIcon);
            });
        });
    }

    // Declared after app, so the window is destroyed first, while the application object still
    // exists.
    MainWindow window(options);
    if (options.selftest)
        window.showMinimized();
    else
        window.show();
    return app.exec();
}
