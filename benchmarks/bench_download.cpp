// A song download to disk against the local media host double: the Downloader's throughput for a
// 50 MB file beside `curl -o` of the same file in the same run (budget: at least 90 % of curl), and
// the peak memory of a process that downloads 50 MB and 200 MB (it must not grow with the file).
//
//   build/benchmarks/bench_download [rounds]
//   build/benchmarks/bench_download --fetch URL FOLDER    (one download; used for the memory runs)

#include "downloader.h"
#include "service_double.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 MB = 1000000;

bool writeSized(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 2654435761u) >> 24);
    for (qint64 left = size; left > 0; left -= block.size())
        if (file.write(block.constData(), std::min<qint64>(left, block.size())) < 0) return false;
    return true;
}

// One download through the Downloader; its size, or -1.
qint64 fetch(const QString& url, const QString& folder)
{
    Downloader downloader;
    QEventLoop loop;
    qint64 size = -1;
    QObject::connect(&downloader, &Downloader::done, &loop,
                     [&](int, const QString& path, bool ok, const QString& error) {
                         if (ok) {
                             size = QFileInfo(path).size();
                             QFile::remove(path);
                         } else {
                             std::fprintf(stderr, "download failed: %s\n", qPrintable(error));
                         }
                         loop.quit();
                     });
    if (!downloader.enqueue(Json{{"id", 1}, {"title", "Bench"}}, url, std::nullopt, folder, false)) return -1;
    loop.exec();
    return size;
}

double seconds(const std::function<bool()>& run)
{
    QElapsedTimer clock;
    clock.start();
    if (!run()) return -1;
    return clock.nsecsElapsed() / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Peak resident memory in kB of one `--fetch` process, as /usr/bin/time -v reports it.
qint64 peakKb(const QString& url, const QString& folder)
{
    QProcess time;
    time.start("/usr/bin/time", {"-v", QCoreApplication::applicationFilePath(), "--fetch", url, folder});
    time.waitForFinished(600000);
    const QString report = QString::fromUtf8(time.readAllStandardError());
    const QRegularExpressionMatch match =
        QRegularExpression("Maximum resident set size \\(kbytes\\): (\\d+)").match(report);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == "--fetch") return fetch(args[2], args[3]) > 0 ? 0 : 1;
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;

    ServiceDouble service;
    if (!service.start(1)) {
        std::fprintf(stderr, "the media host double did not start\n");
        return 1;
    }
    const QDir media(QDir(service.dataDir()).filePath("media/songs"));
    media.mkpath(".");
    if (!writeSized(media.filePath("50mb.mp3"), 50 * MB) ||
        !writeSized(media.filePath("200mb.mp3"), 200 * MB)) {
        std::fprintf(stderr, "cannot write the media files\n");
        return 1;
    }
    QTemporaryDir out;
    const QString url50 = service.mediaUrl() + "/songs/50mb.mp3";

    // Alternating rounds, so both meet the same state of the machine.
    std::vector<double> ours, curl;
    fetch(url50, out.path()); // warms the page cache and the host
    for (int round = 0; round < rounds; ++round) {
        ours.push_back(seconds([&] { return fetch(url50, out.path()) == 50 * MB; }));
        const QString target = QDir(out.path()).filePath("curl.mp3");
        curl.push_back(seconds([&] {
            return QProcess::execute("curl", {"-s", "-f", "-o", target, url50}) == 0;
        }));
        QFile::remove(target);
    }
    const double oursMbps = 50.0 / median(ours);
    const double curlMbps = 50.0 / median(curl);
    std::printf("download 50 MB, median of %d rounds\n", rounds);
    std::printf("  Downloader  %7.3f s  %7.1f MB/s\n", median(ours), oursMbps);
    std::printf("  curl -o     %7.3f s  %7.1f MB/s\n", median(curl), curlMbps);
    std::printf("  ratio       %7.1f %% of curl (budget >= 90 %%)\n", 100.0 * oursMbps / curlMbps);

    const qint64 peak50 = peakKb(url50, out.path());
    const qint64 peak200 = peakKb(service.mediaUrl() + "/songs/200mb.mp3", out.path());
    std::printf("peak memory of a downloading process (max RSS)\n");
    std::printf("  50 MB file   %6lld kB\n  200 MB file  %6lld kB\n", (long long)peak50, (long long)peak200);
    return 0;
}
