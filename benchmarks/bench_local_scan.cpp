// The local folder scan over a generated tree of 5,000 tagged files (MP3, FLAC, M4A, Ogg; half with
// covers): a cold scan, a rescan with the covers cached, and mutagen reading the same facts from the
// same tree in the same run, all in files per second. Also the first bytes of a 200 MB local file
// through the scheme, against reading it whole.
//   build/benchmarks/bench_local_scan [--benchmark_filter=...]
// The tree is made once under build/benchmarks/localtree and reused.

#include "audio_fixtures.h"
#include "local_scan.h"
#include "zk_scheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

constexpr int FILES = 5000;
const QString TREE = QStringLiteral(BENCH_DIR "/localtree/music");
const QString CACHE = QStringLiteral(BENCH_DIR "/localtree/cache");

QByteArray coverBytes()
{
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

// Eight templates made by ffmpeg, then copied and re-tagged: making 5,000 files with ffmpeg alone
// would take minutes.
bool makeTree()
{
    if (QFile::exists(TREE + "/done")) return true;
    QDir(TREE).removeRecursively();
    const QString templates = TREE + "/../templates";
    QDir().mkpath(templates);
    const QStringList formats{"mp3", "flac", "m4a", "ogg"};
    for (const QString& format : formats)
        if (!makeAudio(templates + "/t." + format, 2.0)) return false;
    const QByteArray cover = coverBytes();
    for (int i = 0; i < FILES; ++i) {
        const QString format = formats.at(i % formats.size());
        const QString folder = QStringLiteral("%1/Artist %2/Album %3").arg(TREE).arg(i / 500).arg(i / 20);
        QDir().mkpath(folder);
        const QString file =
            QStringLiteral("%1/%2 Song %3.%4").arg(folder).arg(i % 20 + 1).arg(i).arg(format);
        if (!QFile::copy(templates + "/t." + format, file)) return false;
        const bool withCover = (i / 4) % 2 == 0 && format != "ogg";
        if (!writeTags(file, {QStringLiteral("Song %1").arg(i), QStringLiteral("Artist %1").arg(i / 500),
                              QStringLiteral("Album %1").arg(i / 20), QStringLiteral("%1/20").arg(i % 20 + 1),
                              withCover ? cover : QByteArray()}))
            return false;
    }
    QFile done(TREE + "/done");
    return done.open(QIODevice::WriteOnly);
}

void report(benchmark::State& state, int files)
{
    state.counters["files"] = files;
    state.counters["files/s"] =
        benchmark::Counter(double(files) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ColdScan(benchmark::State& state)
{
    int files = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(CACHE).removeRecursively();
        state.ResumeTiming();
        files = int(localfiles::scan({TREE}, {CACHE, {}, {}, Json::array()}).size());
    }
    report(state, files);
}

// What the player does when asked again: the last index given, unchanged files are not opened.
void BM_Rescan(benchmark::State& state)
{
    const Json previous = localfiles::scan({TREE}, {CACHE, {}, {}, Json::array()});
    int files = 0;
    for (auto _ : state)
        files = int(localfiles::scan({TREE}, {CACHE, {}, {}, previous}).size());
    report(state, files);
}

// A rescan without the last index: every file's tags are read again, covers come from the cache.
void BM_RescanReadingTags(benchmark::State& state)
{
    localfiles::scan({TREE}, {CACHE, {}, {}, Json::array()});
    int files = 0;
    for (auto _ : state)
        files = int(localfiles::scan({TREE}, {CACHE, {}, {}, Json::array()}).size());
    report(state, files);
}

// mutagen's own timing of its walk, so the interpreter's start-up is not counted against it.
void BM_MutagenReference(benchmark::State& state)
{
    int files = 0;
    for (auto _ : state) {
        QProcess python;
        // Debian's interpreter: python3-mutagen is installed for it, whatever else is first on PATH.
        python.start("/usr/bin/python3", {QStringLiteral(SOURCE_DIR "/benchmarks/mutagen_scan.py"), TREE});
        python.waitForFinished(-1);
        const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
        if (python.exitCode() != 0 || out.size() != 2) {
            state.SkipWithError("mutagen reference failed: is python3-mutagen installed?");
            return;
        }
        files = out[0].toInt();
        state.SetIterationTime(out[1].toDouble());
    }
    report(state, files);
}

// A 200 MB song: the scheme's answer until the first 64 KiB are in hand.
void BM_FirstBytesOfLargeFile(benchmark::State& state)
{
    const QString big = QStringLiteral(BENCH_DIR "/localtree/big.flac");
    QFile file(big);
    if (file.size() != 200 << 20) {
        file.open(QIODevice::WriteOnly);
        const QByteArray chunk(1 << 20, 'x');
        for (int i = 0; i < 200; ++i)
            file.write(chunk);
        file.close();
    }
    ZkSchemeHandler handler(
        QString(), [] { return QByteArray(); }, nullptr,
        [&big](qint64, bool) {
            return std::optional<LocalFile>(LocalFile{big, "audio/flac"});
        });
    for (auto _ : state) {
        SchemeReply reply = handler.resolve(QUrl("zk://app/__local/1"));
        benchmark::DoNotOptimize(reply.file->read(64 << 10));
    }
}

} // namespace

BENCHMARK(BM_ColdScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Rescan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_RescanReadingTags)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MutagenReference)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_FirstBytesOfLargeFile)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!makeTree()) {
        std::fprintf(stderr, "could not make the benchmark tree (ffmpeg?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
