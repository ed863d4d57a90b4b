// How the playlist slots scale with long id lists: 100,000 ids must stay far from quadratic.

#include "library_slots.h"
#include "memory_credential_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Ids run from 0 to distinct - 1 and then start over, so a count of 5 with 2 distinct gives
// [0,1,0,1,0]. distinct must not be zero, because it is the divisor.
QString idsText(int count, int distinct)
{
    Json ids = Json::array();
    for (int i = 0; i < count; ++i)
        ids.push_back(i % distinct);
    return jsonutil::toQString(ids.dump());
}

void BM_playlist_ids(benchmark::State& state)
{
    // Half as many distinct ids as entries: at 1,000 entries the ids 0 to 499 each occur twice, so
    // repeats are part of what is measured. The text is built before the loop and stays out of the
    // timing.
    const QString text = idsText(int(state.range(0)), int(state.range(0)) / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(library_slots::playlist_ids(text));
}
BENCHMARK(BM_playlist_ids)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Whole slots, the save of the file included.
void BM_createPlaylist(benchmark::State& state)
{
    QTemporaryDir dir;
    Library library(dir.filePath("library.json"), make_default_settings("/music"),
                    std::make_shared<MemoryCredentialStore>());
    const QString text = idsText(int(state.range(0)), int(state.range(0)) / 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(library_slots::createPlaylist(library, "bench", text));
        // Deleting the new playlist, found at the back of the list, is kept out of the timing.
        // Without it each save would write one playlist more than the last, and the time would
        // depend on the number of iterations.
        state.PauseTiming();
        library.delete_playlist(library.document().at("playlists").back().at("id").get<std::string>());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_createPlaylist)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_updatePlaylist(benchmark::State& state)
{
    QTemporaryDir dir;
    Library library(dir.filePath("library.json"), make_default_settings("/music"),
                    std::make_shared<MemoryCredentialStore>());
    const int count = int(state.range(0));
    std::vector<SongId> songs(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        songs[std::size_t(i)] = i;
    const QString id = jsonutil::toQString(library.create_playlist("bench", songs).at("id"));
    // With a count of 1,000 the playlist holds 0 to 999, the additions are 1,000 to 1,999 and the
    // removals are the even numbers 0 to 1,998. Half of the removals thus name original songs and
    // half name added ones.
    Json changes = {{"songs", songs}, {"add", Json::array()}, {"remove", Json::array()}};
    for (int i = 0; i < count; ++i) {
        changes["add"].push_back(count + i);
        changes["remove"].push_back(2 * i);
    }
    const QString text = jsonutil::toQString(changes.dump());
    for (auto _ : state)
        benchmark::DoNotOptimize(library_slots::updatePlaylist(library, id, text));
}
BENCHMARK(BM_updatePlaylist)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
