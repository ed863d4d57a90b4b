// sonveyplayer-lyrics-sync [TARGET]: fills a lyrics directory from the catalog service, by default the
// installed one beside this program, as the setup program ships it. Progress goes to standard
// output, log lines to standard error.

#include "build_settings.h"
#include "catalog_client.h"
#include "logging.h"
#include "lyrics_sync.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

#include <cstdio>
#include <exception>

namespace {

// "INFO message": no time or logger name, as a console tool's lines read.
void logLine(const char* level, const QString& message)
{
    std::fprintf(stderr, "%s %s\n", level, qUtf8Printable(message));
    std::fflush(stderr);
}

void toStandardError(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const char* level = "INFO";
    switch (type) {
    case QtDebugMsg:
        return;
    case QtInfoMsg:
        break;
    case QtWarningMsg:
        level = "WARNING";
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        level = "CRITICAL";
        break;
    }
    logLine(level, message);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(toStandardError);

    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() > 1 || (arguments.size() == 1 && arguments.first().startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr,
                     "usage: sonveyplayer-lyrics-sync [TARGET]\n"
                     "fills TARGET (default: assets/lyrics beside this program) with the\n"
                     "catalog service's lyrics; ZK_CATALOG_URL and ZK_CATALOG_KEY name the service\n");
        return 2;
    }
    const QString target = arguments.isEmpty() ? QDir(paths::ASSETS_DIR()).filePath(QStringLiteral("lyrics"))
                                               : arguments.first();

    // A fresh client without the player's cache: only the lyrics rows are asked for.
    catalog::Catalog client(catalog::CatalogSettings{
        build_settings::catalogUrl(), build_settings::catalogKey(), build_settings::mediaBase(), {}});
    try {
        const int count = lyrics::sync(client, target, [](int handled, int total) {
            std::printf("  %d/%d\n", handled, total);
            std::fflush(stdout);
        });
        std::printf("saved %d songs -> %s\n", count,
                    qUtf8Printable(QDir::toNativeSeparators(QDir(target).absolutePath())));
        std::fflush(stdout);
        return 0;
    } catch (...) {
        logLine("ERROR",
                QStringLiteral("lyrics sync failed: ") + logging::describe(std::current_exception()));
        return 1;
    }
}
