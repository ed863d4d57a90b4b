// Objects with very many members: library.json with 200,000 play counts loaded at start, and one
// catalog-sized row of 300,000 members parsed. Both must grow linearly with the member count.

#include "library.h"
#include "memory_credential_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Keys are the ids "1" to count as strings, and values stay within 1 to 97: id 96 gives 97, id 97
// gives 1.
std::string libraryWithPlayCounts(int count)
{
    Json counts = Json::object();
    for (int id = 1; id <= count; ++id)
        counts[std::to_string(id)] = id % 97 + 1;
    Json doc = Json::object();
    doc["likes"] = Json::array({1, 2, 3});
    doc["playCounts"] = std::move(counts);
    return jsonutil::indented(doc);
}

void BM_load_library_play_counts(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("library.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        state.SkipWithError("cannot write library.json");
        return;
    }
    file.write(jsonutil::toBytes(libraryWithPlayCounts(int(state.range(0)))));
    // Closing flushes the buffered bytes, so that Library, which opens the file by its path, finds
    // the whole document.
    file.close();
    const Json defaults = make_default_settings("/music");
    for (auto _ : state) {
        // Built anew in each pass so that the file is loaded every time; its destruction at the
        // end of the pass is timed too.
        Library library(path, defaults, std::make_shared<MemoryCredentialStore>());
        benchmark::DoNotOptimize(library.document().at("playCounts").size());
    }
}
BENCHMARK(BM_load_library_play_counts)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_parse_wide_object(benchmark::State& state)
{
    std::string text = "{";
    // Only the first member goes without a leading comma: a count of 3 gives
    // {"c0":0,"c1":1,"c2":2}. All names differ, so the parsed object really has as many members as
    // the argument says.
    for (int i = 0; i < state.range(0); ++i)
        text += (i ? ",\"c" : "\"c") + std::to_string(i) + "\":" + std::to_string(i);
    text += '}';
    // The parsed value is a temporary, so freeing its members is part of the measured time.
    for (auto _ : state)
        benchmark::DoNotOptimize(jsonutil::parse(text));
}
BENCHMARK(BM_parse_wide_object)->Arg(300'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
