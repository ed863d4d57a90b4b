/*
 * Sends both the program's own messages and Qt's to one sink, which writes them to a log file and,
 * when enabled, to standard error. Qt's messages arrive through an installed handler, while
 * `error` and the failure helpers call `write` directly. The file is rotated by size.
 * setup_logging has to come first: until then the file is closed and the console is off, so
 * `write` outputs nothing.
 */
#include "identity.h"
#include "logging.h"
#include "release_flavour.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <mutex>

Q_LOGGING_CATEGORY(lcApp, "sonveyplayer")
Q_LOGGING_CATEGORY(lcBridge, "sonveyplayer.bridge")
Q_LOGGING_CATEGORY(lcScheme, "sonveyplayer.scheme")
Q_LOGGING_CATEGORY(lcCatalog, "sonveyplayer.catalog")
Q_LOGGING_CATEGORY(lcLyrics, "sonveyplayer.lyrics")
Q_LOGGING_CATEGORY(lcLocal, "sonveyplayer.local")
Q_LOGGING_CATEGORY(lcDownloader, "sonveyplayer.downloader")
Q_LOGGING_CATEGORY(lcNative, "sonveyplayer.native")
Q_LOGGING_CATEGORY(lcDiscord, "sonveyplayer.discord")
Q_LOGGING_CATEGORY(lcLastfm, "sonveyplayer.lastfm")
Q_LOGGING_CATEGORY(lcUpdater, "sonveyplayer.updater")

namespace logging {

namespace {

const char* levelName(Level level)
{
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    case Level::Critical:
        return "CRITICAL";
    }
    // Reached only by a value outside the enum.
    return "INFO";
}

// The one sink: every thread's lines pass through its lock, so they never interleave and rotation
// never races a write.
class Sink
{
public:
    // The first call decides the folder; a later call's `logDir` is ignored and only its `debug`
    // has an effect.
    void install(bool debug, const QString& logDir)
    {
        std::lock_guard lock(mutex);
        if (!installed) {
            installed = true;
            filePath = QDir(logDir).filePath("app.log");
            openFile();
            // A packaged run without `debug` gets no console output; an unpackaged one starts at
            // INFO.
            if (!paths::PACKAGED() || debug) {
                console = true;
                consoleLevel = debug ? Level::Debug : Level::Info;
            }
            // The handler that was there before is kept so that shutdown can put it back.
            previousHandler = qInstallMessageHandler(&Sink::qtHandler);
        } else if (debug) {
            console = true;
            consoleLevel = Level::Debug;
        }
    }

    void write(Level level, const char* loggerName, const QString& message)
    {
        // The line is built before the lock is taken, so threads wait for each other only while
        // writing.
        const QByteArray line =
            (formatLine(QDateTime::currentDateTime(), level, loggerName, message) + '\n').toUtf8();
        std::lock_guard lock(mutex);
        if (file.isOpen()) {
            // Checked before writing, so the file stays below the limit: at 999,950 bytes a line
            // of 50 already rotates, one of 49 does not. An empty file is never rotated, so a line
            // longer than the limit is still written.
            if (size > 0 && size + line.size() >= MAX_BYTES) rotate();
            // Asked again because rotation may have failed to reopen the file. The flush after
            // each line hands it to the system, so it is not lost in the buffer if the program
            // crashes.
            if (file.isOpen() && file.write(line) == line.size()) {
                file.flush();
                size += line.size();
            }
        }
        // Independent of the file, so the console still shows lines when the file could not be
        // opened. The comparison relies on the order of the Level values.
        if (console && level >= consoleLevel) {
            std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
            std::fflush(stderr);
        }
    }

    // Clears `installed`, so a later install starts afresh and may use another folder.
    void shutdown()
    {
        std::lock_guard lock(mutex);
        if (installed) qInstallMessageHandler(previousHandler);
        file.close();
        installed = false;
        console = false;
    }

    bool isInstalled()
    {
        std::lock_guard lock(mutex);
        return installed;
    }

    static Sink& instance()
    {
        static Sink sink;
        return sink;
    }

private:
    // Static because Qt takes a plain function pointer. Messages without a category of their own,
    // which Qt names "default", go under the application's id.
    static void qtHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        Level level = Level::Info;
        switch (type) {
        case QtDebugMsg:
            level = Level::Debug;
            break;
        case QtInfoMsg:
            level = Level::Info;
            break;
        case QtWarningMsg:
            level = Level::Warning;
            break;
        case QtCriticalMsg:
            level = Level::Critical;
            break;
        // Qt ends the program once the handler returns from a fatal message, so the line has to be
        // written and flushed before that.
        case QtFatalMsg:
            level = Level::Critical;
            break;
        }
        const char* name = context.category && qstrcmp(context.category, "default") != 0 ? context.category
                                                                                         : identity::APP_ID;
        instance().write(level, name, message);
    }

    void openFile()
    {
        file.setFileName(filePath);
        // Appending goes on from an earlier run, so its bytes count towards the limit.
        if (file.open(QIODevice::Append | QIODevice::WriteOnly)) size = file.size();
    }

    // Call with `mutex` held. The oldest goes first, as QFile::rename does not overwrite: ".2" is
    // removed, ".1" becomes ".2", the current file becomes ".1". The file is closed beforehand
    // because Windows may refuse to rename an open one.
    void rotate()
    {
        file.close();
        const QString backup1 = filePath + ".1";
        const QString backup2 = filePath + ".2";
        QFile::remove(backup2);
        QFile::rename(backup1, backup2);
        QFile::rename(filePath, backup1);
        size = 0;
        file.setFileName(filePath);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) size = 0;
    }

    // Guards all the fields below. It is not recursive, so code that holds it must not log through
    // Qt: the handler would wait for the same mutex.
    std::mutex mutex;
    bool installed = false;
    bool console = false;
    Level consoleLevel = Level::Info;
    QString filePath;
    QFile file;
    qint64 size = 0;
    QtMessageHandler previousHandler = nullptr;
};

} // namespace

void setup_logging(bool debug, const QString& logDir)
{
    Sink::instance().install(debug, logDir);
}

void write(Level level, const char* loggerName, const QString& message)
{
    Sink::instance().write(level, loggerName, message);
}

void error(const QLoggingCategory& category, const char* format, ...)
{
    // Qt has no switch for errors, so the category's critical one decides.
    if (!category.isCriticalEnabled()) return;
    va_list args;
    va_start(args, format);
    const QString message = QString::vasprintf(format, args);
    va_end(args);
    write(Level::Error, category.categoryName(), message);
}

// Levels are padded to 7 characters so the names line up: "INFO" gets three spaces, while
// "CRITICAL", with 8, stays whole and shifts its line by one.
QString formatLine(const QDateTime& localTime, Level level, const char* loggerName, const QString& message)
{
    return localTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")) + ' ' +
           QString::fromLatin1(levelName(level)).leftJustified(7, ' ') + ' ' + QString::fromUtf8(loggerName) +
           QStringLiteral(": ") + message;
}

// An exception_ptr cannot be inspected directly, so it is thrown again here and caught by type.
QString describe(const std::exception_ptr& failure)
{
    if (!failure) return QStringLiteral("(no details)");
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void logUnhandled(const QString& message, const std::exception_ptr& failure)
{
    write(Level::Critical, identity::APP_ID, message + '\n' + describe(failure));
}

// Nothing thrown by `work` leaves this function; an exception that escapes a std::thread's
// function would end the whole program.
void runGuarded(const QString& threadDescription, const std::function<void()>& work)
{
    try {
        work();
    } catch (...) {
        logUnhandled(QStringLiteral("unhandled thread exception in %1").arg(threadDescription),
                     std::current_exception());
    }
}

void shutdownForTests()
{
    Sink::instance().shutdown();
}

} // namespace logging
