#pragma once

// One logger tree rooted at "sonveyplayer": a Qt logging category per area, one sink that writes the
// line layout to a size-rotated app.log and, where asked, to standard error.

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcApp)        // "sonveyplayer"
Q_DECLARE_LOGGING_CATEGORY(lcBridge)     // "sonveyplayer.bridge"
Q_DECLARE_LOGGING_CATEGORY(lcScheme)     // "sonveyplayer.scheme"
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)    // "sonveyplayer.catalog"
Q_DECLARE_LOGGING_CATEGORY(lcLyrics)     // "sonveyplayer.lyrics"
Q_DECLARE_LOGGING_CATEGORY(lcLocal)      // "sonveyplayer.local"
Q_DECLARE_LOGGING_CATEGORY(lcDownloader) // "sonveyplayer.downloader"
Q_DECLARE_LOGGING_CATEGORY(lcNative)     // "sonveyplayer.native"
Q_DECLARE_LOGGING_CATEGORY(lcDiscord)    // "sonveyplayer.discord"
Q_DECLARE_LOGGING_CATEGORY(lcLastfm)     // "sonveyplayer.lastfm"
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)    // "sonveyplayer.updater"

namespace logging {

enum class Level { Debug, Info, Warning, Error, Critical };

inline constexpr qint64 MAX_BYTES = 1'000'000;
inline constexpr int BACKUP_COUNT = 2;

// Installs the handlers on the first call (file handler on `logDir`/app.log, and the console handler
// in a development run or with `debug`). Later calls install nothing again, except that `debug`
// makes sure a console handler at DEBUG level is present.
void setup_logging(bool debug, const QString& logDir);

// Qt has no ERROR level; this writes one through the same sink. Printf-style, like qCWarning.
void error(const QLoggingCategory& category, const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(2, 3);

// Writes one message at a level; used by the wrappers above and the failure logging below.
void write(Level level, const char* loggerName, const QString& message);

// The layout of one line, without its line end: "2026-01-02 03:04:05,678 INFO    name: message".
QString formatLine(const QDateTime& localTime, Level level, const char* loggerName, const QString& message);

// Failure details on the lines after the message.
QString describe(const std::exception_ptr& failure);

// Logs a failure that escaped a handler at CRITICAL, with its details on the following lines.
void logUnhandled(const QString& message, const std::exception_ptr& failure);

// Runs `work` and logs whatever escapes it as "unhandled thread exception in <description>".
void runGuarded(const QString& threadDescription, const std::function<void()>& work);

// Restores Qt's own message handler and closes the file; for tests.
void shutdownForTests();

} // namespace logging
