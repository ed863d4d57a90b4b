// The lyrics index at catalog size: the rebuild after a sync (parse both indexes, ban test, merge,
// serialise) and the answer to one page request, which must only check the files and hand over.

#include "lyrics_files.h"
#include "lyrics_store.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

bool bannedTitle(const Json& record)
{
    return QString::fromStdString(record.value("title", ""))
        .contains(QLatin1String("qorvel"), Qt::CaseInsensitive);
}

// An installed index of `count` songs and a user index that repeats them and adds as many again.
struct Folders
{
    QTemporaryDir root;
    QString installed = root.filePath("installed");
    QString user = root.filePath("user");

    explicit Folders(int count)
    {
        QDir().mkpath(installed);
        QDir().mkpath(user);
        Json installedSongs = Json::object();
        Json userSongs = Json::object();
        for (int id = 1; id <= 2 * count; ++id) {
            const Json entry = {{"t", "song title " + std::to_string(id)},
                                {"a", "Zephra"},
                                {"e", "Glass Era"},
                                {"d", 200},
                                {"w", id % 2 == 0}};
            if (id <= count) installedSongs[std::to_string(id)] = entry;
            userSongs[std::to_string(id)] = entry;
        }
        lyrics::write_index(installed, lyrics::index_object(1, installedSongs));
        lyrics::write_index(user, lyrics::index_object(2, userSongs));
    }
};

void BM_index_rebuild(benchmark::State& state)
{
    const Folders folders(int(state.range(0)));
    for (auto _ : state) {
        const LyricsStore store(folders.installed, folders.user, bannedTitle); // nothing cached yet
        benchmark::DoNotOptimize(store.index_bytes());
    }
}
BENCHMARK(BM_index_rebuild)->Arg(1'000)->Arg(2'000)->Unit(benchmark::kMillisecond);

void BM_index_request(benchmark::State& state)
{
    const Folders folders(int(state.range(0)));
    const LyricsStore store(folders.installed, folders.user, bannedTitle);
    store.index_bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.index_bytes());
}
BENCHMARK(BM_index_request)->Arg(2'000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
