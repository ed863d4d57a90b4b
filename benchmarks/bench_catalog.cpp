// The catalog at start and on refresh: `load_cache` of a 4,000-song catalog.json (parse, ban test,
// served bytes; budget 30 ms) and a full `refresh` of 4,000 songs against the local catalog service
// double on loopback (every page, normalising, sorting, publishing and writing the cache); and the
// cache's text through each of the two JSON readers.

#include "catalog_client.h"
#include "json_util.h"
#include "service_double.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

ServiceDouble& service()
{
    static ServiceDouble double_;
    static const bool started = double_.start(4000);
    if (!started) throw std::runtime_error("catalog service double did not start");
    return double_;
}

catalog::CatalogSettings settingsFor(const QString& cacheDir)
{
    return {service().url(), ServiceDouble::KEY, service().mediaUrl(), cacheDir};
}

void BM_load_cache_4000(benchmark::State& state)
{
    QTemporaryDir cache;
    {
        catalog::Catalog writer(settingsFor(cache.path()));
        writer.refresh();
    }
    state.counters["bytes"] = double(QFileInfo(QDir(cache.path()).filePath("catalog.json")).size());
    int songs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto catalog = std::make_unique<catalog::Catalog>(settingsFor(cache.path()));
        state.ResumeTiming();
        if (!catalog->load_cache()) state.SkipWithError("cache did not load");
        benchmark::DoNotOptimize(catalog->servedBytes().constData());
        state.PauseTiming();
        songs = catalog->songCount();
        catalog.reset(); // freeing thousands of records is not part of a start
        state.ResumeTiming();
    }
    state.counters["songs"] = songs;
}
BENCHMARK(BM_load_cache_4000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The cache's text through nlohmann's parser and through the quick reader that load_cache tries
// first, side by side (the same values; the reader hands anything unusual back to nlohmann).
std::string cacheText()
{
    static const std::string text = [] {
        QTemporaryDir cache;
        catalog::Catalog writer(settingsFor(cache.path()));
        writer.refresh();
        QFile file(QDir(cache.path()).filePath("catalog.json"));
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("no catalog.json");
        return file.readAll().toStdString();
    }();
    return text;
}

void BM_parse_cache_nlohmann(benchmark::State& state)
{
    const std::string text = cacheText();
    for (auto _ : state) {
        Json value = Json::parse(text, nullptr, false);
        benchmark::DoNotOptimize(value.size());
        state.PauseTiming();
        value = nullptr;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_parse_cache_nlohmann)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_parse_cache_quick(benchmark::State& state)
{
    const std::string text = cacheText();
    for (auto _ : state) {
        std::optional<Json> value = jsonutil::parseQuick(text);
        if (!value) state.SkipWithError("the quick reader declined the cache");
        benchmark::DoNotOptimize(value->size());
        state.PauseTiming();
        value.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_parse_cache_quick)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_refresh_4000_loopback(benchmark::State& state)
{
    QTemporaryDir cache;
    catalog::Catalog catalog(settingsFor(cache.path()));
    int songs = 0;
    for (auto _ : state)
        songs = catalog.refresh();
    state.counters["songs"] = songs;
}
BENCHMARK(BM_refresh_4000_loopback)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
