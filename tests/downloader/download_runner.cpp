// Downloads one song over and over, each time under the next free name, until it is killed.
// Usage: download_runner <audio url> <cover file> <folder> <record of partial downloads>
// Prints "received" when a transfer is complete (its tagging begins then) and "done" after each
// download.

#include "downloader.h"

#include <QCoreApplication>
#include <QUrl>

#include <cstdio>

namespace {

void say(const char* line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: download_runner <audio url> <cover file> <folder> <record>\n", stderr);
        return 2;
    }
    const QString url = arguments[1];
    const QString cover = QUrl::fromLocalFile(arguments[2]).toString();
    const QString folder = arguments[3];
    downloads::DownloaderConfig config;
    config.partRecord = arguments[4];
    config.progressInterval = std::chrono::hours(1); // only the first and the final report
    Downloader downloader(nullptr, config);
    const Json song{{"id", 7}, {"title", "Song"}, {"author", "Zephra"}, {"era", "Glass Era"}};

    QObject::connect(&downloader, &Downloader::progress, [](int, int received, int total) {
        if (received == total) say("received");
    });
    QObject::connect(&downloader, &Downloader::done, [&](int, const QString&, bool ok, const QString& error) {
        if (!ok) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
            app.exit(1);
            return;
        }
        say("done");
        downloader.enqueue(song, url, cover, folder, true);
    });
    downloader.enqueue(song, url, cover, folder, true);
    return app.exec();
}
