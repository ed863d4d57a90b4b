// The setup program: the wizard, the uninstall window, and one path without a window for scripts.
//
//   sonveyplayer-setup [--update DIR] [--payload FILE]      the wizard (an update goes straight on)
//   sonveyplayer-setup --uninstall[-preview] [--install-dir DIR]
//   sonveyplayer-setup --auto --target DIR [--payload FILE] install into DIR unattended, no window
//   sonveyplayer-setup --help
//
// The payload is the program's own file when a ZIP archive is attached to it.

#include "command_line.h"
#include "install_ops.h"
#include "setup_app.h"
#include "workers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

namespace {

using installer::InstallWorker;

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

// Runs the worker to its end; returns its failure text, empty on success.
QString runWorker(InstallWorker& worker)
{
    QString failure;
    QObject::connect(&worker, &InstallWorker::failed, [&](const QString& message) { failure = message; });
    QObject::connect(&worker, &InstallWorker::finished, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&worker, &InstallWorker::progress, [](qint64 done, qint64 total, const QString& phase) {
        std::fprintf(stderr, "\r%-8s %s of %s   ", qUtf8Printable(phase),
                     qUtf8Printable(installer::human(done)), qUtf8Printable(installer::human(total)));
    });
    // Without a window nobody can answer the running-copy question: say no.
    QObject::connect(&worker, &InstallWorker::locked,
                     [&] { worker.decide(InstallWorker::Decision::Cancel); });
    worker.start();
    QCoreApplication::exec();
    worker.wait();
    std::fprintf(stderr, "\n");
    return failure;
}

// The unattended install without a window (--auto without --shot).
int installWithoutWindow(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(installer::APP_NAME));
    const QStringList arguments = QCoreApplication::arguments();
    const QString own = QCoreApplication::applicationFilePath();
    const auto payload = installer::payload_path(arguments, own, setup::carries_payload(own));
    if (!payload || !QFileInfo::exists(*payload)) {
        say(QStringLiteral("no app payload found — this exe was built without one."));
        return 1;
    }
    const auto target = setup::option(arguments, QStringLiteral("--target"));
    if (!target) {
        say(QStringLiteral("usage: sonveyplayer-setup --auto --target DIR [--payload FILE]"));
        return 2;
    }
    const QString folder = QDir::cleanPath(QFileInfo(*target).absoluteFilePath());
    if (const QString refusal = installer::target_refusal(folder); !refusal.isEmpty()) {
        say(refusal);
        return 1;
    }
    const bool shortcuts = !installer::sandbox();
    InstallWorker worker(*payload, folder, shortcuts, shortcuts);
    if (const QString failure = runWorker(worker); !failure.isEmpty()) {
        say(failure);
        return 1;
    }
    say(QStringLiteral("installed at ") + QDir::toNativeSeparators(folder));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    using Mode = setup::CommandLine::Mode;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const setup::CommandLine line = setup::read_command_line(arguments);
    if (line.mode == Mode::Help) {
        std::fputs(qUtf8Printable(setup::usage()), stdout);
        return 0;
    }
    if (line.mode == Mode::Wrong) {
        say(QStringLiteral("unknown option: ") + line.wrong);
        std::fputs(qUtf8Printable(setup::usage()), stderr);
        return 2;
    }
    // A named folder that holds no install is refused before any window: scripts get the answer too.
    if (line.mode == Mode::Uninstall && !arguments.contains(QLatin1String("--uninstall-preview"))) {
        const auto folder = setup::option(arguments, QStringLiteral("--install-dir"));
        if (folder && !installer::is_install(*folder)) {
            say(QString::fromLatin1(installer::NOT_AN_INSTALL) + QStringLiteral(": ") + *folder);
            return 1;
        }
    }
    // Without a display Qt aborts while it makes the application object; say why instead.
    if (setup::needs_window(line.mode) && !setup::has_display(setup::host_display())) {
        say(QStringLiteral("setup needs a display to show its window. start it from a desktop session, "
                           "or install without a window: --auto --target DIR"));
        return 1;
    }
    if (line.mode == Mode::Uninstall) return setup::run_uninstall(argc, argv);
    if (line.mode == Mode::Unattended) return installWithoutWindow(argc, argv);
    return setup::run_install(argc, argv);
}
