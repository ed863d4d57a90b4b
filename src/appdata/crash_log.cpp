/*
 * Keeps one crash log open from start-up on and sends two kinds of failure to the logs: fatal
 * faults through the file's raw handle, uncaught exceptions through the logger.
 */
#include "crash_log.h"
#include "logging.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <exception>

namespace crashlog {

namespace {

QFile& crashFile()
{
    // Static, so the handle given to the fatal handler stays open after open() returns.
    static QFile file;
    return file;
}

[[noreturn]] void onTerminate()
{
    // The exception pointer is null when std::terminate was called with no exception in flight.
    logging::logUnhandled(QStringLiteral("unhandled exception"), std::current_exception());
    std::abort();
}

} // namespace

QString open(const QString& logDir)
{
    QFile& file = crashFile();
    if (file.isOpen()) return {};
    file.setFileName(QDir(logDir).filePath("crash.log"));
    // Unbuffered, so the marker reaches the file before anything written through the raw handle.
    if (!file.open(QIODevice::Append | QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const QString marker =
        QStringLiteral("\n=== start %1 pid %2 ===\n")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
            .arg(QCoreApplication::applicationPid());
    file.write(marker.toUtf8());
    if (!platform::armFatalHandler(file.handle()))
        return QStringLiteral("fatal-fault handler could not be armed");
    return {};
}

void installTerminateHandler()
{
    std::set_terminate(onTerminate);
}

} // namespace crashlog
