// Small sequential GETs against the local catalog service: one client whose connection stays open
// against a new client (and so a new connection) for every request.
//   build/benchmarks/bench_http_pool

#include "http_client.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

// Passed to the service as --key and sent back by smallRead in two headers, so both sides have to
// take it from here.
const QByteArray KEY = "bench-anon-key";
// Empty until main has read the service's first line of output, so no benchmark may run before
// that.
QString serviceUrl;

http::Request smallRead()
{
    return http::Request::get(serviceUrl + "/rest/v1/songs?select=id,title&id=eq.34")
        .withHeader("apikey", KEY)
        .withHeader("Authorization", "Bearer " + KEY)
        .withHeader("Accept", "application/json");
}

void BM_KeptAliveConnection(benchmark::State& state)
{
    // Lives outside the loop so that later passes can reuse its connection; only the first has to
    // open one.
    http::Client client;
    for (auto _ : state) {
        http::Result result = client.perform(smallRead());
        if (!result.ok()) state.SkipWithError(qPrintable(result.message));
        benchmark::DoNotOptimize(result.response.body.data());
    }
}
BENCHMARK(BM_KeptAliveConnection)->Unit(benchmark::kMicrosecond);

void BM_NewClientEachRequest(benchmark::State& state)
{
    for (auto _ : state) {
        // Made and destroyed within the pass, so its setup and teardown are timed along with the
        // request.
        http::Client client;
        http::Result result = client.perform(smallRead());
        if (!result.ok()) state.SkipWithError(qPrintable(result.message));
        benchmark::DoNotOptimize(result.response.body.data());
    }
}
BENCHMARK(BM_NewClientEachRequest)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir data;
    const QString tools = QStringLiteral(SONVEY_TOOLS);
    if (QProcess::execute("python3", {tools + "/demo_catalog.py", "--out", data.path(), "--songs", "60",
                                      "--no-media"}) != 0) {
        std::fprintf(stderr, "cannot make the demo catalog\n");
        return 1;
    }
    QProcess service;
    service.start("python3",
                  {tools + "/catalog_service.py", "--data", data.path(), "--port", "0", "--key", KEY});
    // With port 0 the system picks a free port, so the address is known only from this output. One
    // read may bring only part of a line, hence the loop; each wait for more output lasts at most
    // 10 seconds.
    while (!service.canReadLine()) {
        if (!service.waitForReadyRead(10000)) {
            std::fprintf(stderr, "the catalog service did not start\n");
            return 1;
        }
    }
    // Keeps everything from the third space-separated field on: "a b c" gives "c".
    serviceUrl = QString::fromUtf8(service.readLine()).trimmed().section(' ', 2);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The service is stopped before the data folder it serves is removed: `data` is declared first
    // and so destroyed last.
    service.terminate();
    service.waitForFinished(5000);
    return 0;
}
