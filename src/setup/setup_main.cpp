// The setup program without its window: the unattended paths the updater and the tests use.
//
//   sonveyplayer-setup --update DIR [--payload FILE]        update the install in DIR, restart it
//   sonveyplayer-setup --auto --target DIR [--payload FILE] install into DIR unattended
//
// The payload is the program's own file when a ZIP archive is attached to it.

#include "install_ops.h"
#include "payload.h"
#include "process_start.h"
#include "workers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <optional>

namespace {

using installer::InstallWorker;

void say(const QString& text)
{
    std::fprintf(stderr, "%s\n", qUtf8Printable(text));
}

// The value after `name`, when there is one.
std::optional<QString> option(const QStringList& arguments, const QString& name)
{
    const qsizetype at = arguments.indexOf(name);
    if (at < 0 || at + 1 >= arguments.size()) return std::nullopt;
    return arguments.at(at + 1);
}

bool carriesPayload(const QString& program)
{
    try {
        installer::Payload payload(program);
        payload.open();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

QString canonical(const QString& folder)
{
    const QString path = QFileInfo(folder).canonicalFilePath();
    return path.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : path;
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

QString startPlayer(const QString& folder)
{
    const QString program = QDir(folder).filePath(installer::exe_name());
    return QString::fromStdString(platform::startDetached(std::filesystem::path(program.toStdU16String()), {},
                                                          std::filesystem::path(folder.toStdU16String())));
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(installer::APP_NAME));
    const QStringList arguments = QCoreApplication::arguments();

    const QString own = QCoreApplication::applicationFilePath();
    const auto payload = installer::payload_path(arguments, own, carriesPayload(own));
    if (!payload || !QFileInfo::exists(*payload)) {
        say(QStringLiteral("no app payload found — this exe was built without one."));
        return 1;
    }

    if (const auto update = option(arguments, QStringLiteral("--update"))) {
        const QString target = QDir::cleanPath(QFileInfo(*update).absoluteFilePath());
        const auto previous = installer::existing_install();
        const bool registered = previous && canonical(*previous) == canonical(target);
        InstallWorker worker(*payload, target, installer::shortcut_exists(installer::ShortcutFolder::Desktop),
                             installer::shortcut_exists(installer::ShortcutFolder::Programs), registered,
                             /*auto_close=*/true);
        if (const QString failure = runWorker(worker); !failure.isEmpty()) {
            say(failure);
            return 1;
        }
        if (const QString error = startPlayer(target); !error.isEmpty()) {
            say(QStringLiteral("installed, but the app did not open: ") + error);
            return 1;
        }
        return 0;
    }

    const auto target = option(arguments, QStringLiteral("--target"));
    if (arguments.contains(QLatin1String("--auto")) && target) {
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

    say(QStringLiteral("usage: sonveyplayer-setup --update DIR | --auto --target DIR  [--payload FILE]\n"
                       "the setup window is not part of this build yet."));
    return 2;
}
