// Installing a payload into an empty folder beside `unzip` of the same archive, in the same run.
// The payload is SONVEY_PAYLOAD when set (the real one the build makes), else a generated tree of
// the same kind: many small front-end and lyrics files, a few large libraries.
//   build/benchmarks/bench_install [--benchmark_repetitions=5]

#include "install_files.h"
#include "payload.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

// Made on first use and removed with its contents when the program exits; it holds the generated
// tree, the archive and each round's target folder.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Creates missing parent folders first. A failed or short write ends the process, so a truncated
// tree is never packed and measured.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The lambda runs once, on the first call, so both benchmarks unpack the same archive. They call
// this before their loops, which keeps the generating and packing out of the timings.
const QString& payloadPath()
{
    static const QString path = [] {
        if (qEnvironmentVariableIsSet("SONVEY_PAYLOAD")) return qEnvironmentVariable("SONVEY_PAYLOAD");
        const QString tree = scratch().filePath("tree");
        // The fixed seed gives the same library bytes on every run.
        QRandomGenerator random(16);
        QByteArray library(8 << 20, Qt::Uninitialized);
        for (int i = 0; i < 12; ++i) {
            // Refills all 8 MiB as 32-bit words; the next step then overwrites the first 4 MiB
            // with the byte i. The replacement has the same length, so the buffer keeps its size
            // for the next pass.
            random.fillRange(reinterpret_cast<quint32*>(library.data()), library.size() / 4);
            // Half random, half repetitive: libraries compress to about half.
            library.replace(0, library.size() / 2, QByteArray(library.size() / 2, char(i)));
            writeBytes(QStringLiteral("%1/_internal/lib/lib%2.so").arg(tree).arg(i), library);
        }
        for (int i = 0; i < 1740; ++i)
            writeBytes(QStringLiteral("%1/_internal/assets/lyrics/%2.json").arg(tree).arg(i),
                       QByteArray("{\"lyrics\": \"la la la\", \"words\": []}\n").repeated(60));
        for (int i = 0; i < 300; ++i)
            writeBytes(QStringLiteral("%1/_internal/ui/assets/%2.js").arg(tree).arg(i),
                       QByteArray("export const x = () => 1;\n").repeated(200));
        // The buffer still holds the twelfth library, so these 2 MiB come from its repetitive
        // half.
        writeBytes(tree + "/sonveyplayer", library.left(2 << 20));
        const QString out = scratch().filePath("payload.zip");
        if (QProcess::execute(PACK_PAYLOAD, {tree, out}) != 0) qFatal("pack_payload failed");
        return out;
    }();
    return path;
}

void installPayload(benchmark::State& state)
{
    // Opened once outside the loop, so the rounds time only install_files.
    installer::Payload payload(payloadPath());
    payload.open();
    int round = 0;
    for (auto _ : state) {
        // Each round gets a folder that does not exist yet; the removal below is off the clock and
        // keeps the disk from filling.
        const QString target = scratch().filePath(QStringLiteral("install-%1").arg(round++));
        installer::install_files(payload, target, {});
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * payload.bytes());
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kB on Linux. It is the peak of the whole process so far, not of this loop
    // alone.
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024;
}

void unzipPayload(benchmark::State& state)
{
    // Opened only for bytes(), so both benchmarks divide the same byte count by their time.
    installer::Payload payload(payloadPath());
    payload.open();
    int round = 0;
    for (auto _ : state) {
        const QString target = scratch().filePath(QStringLiteral("unzip-%1").arg(round++));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {"-qo", payloadPath(), "-d", target});
        // unzip's exit code 1 means warnings with the extraction finished, so only higher codes
        // count as failure.
        if (!unzip.waitForFinished(600000) || unzip.exitCode() > 1) state.SkipWithError("unzip failed");
        state.PauseTiming();
        QDir(target).removeRecursively();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * payload.bytes());
    rusage usage{};
    // For children this is the largest single process waited for so far, pack_payload included if
    // it ran.
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024;
}

} // namespace

BENCHMARK(installPayload)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed because unzip works in a child process, whose CPU time is not counted in
// this one's.
BENCHMARK(unzipPayload)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
