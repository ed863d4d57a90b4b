// Normalising the whole catalog as a refresh does: 4,000 demo rows shaped as the list select
// delivers them. The budget for the 4,000 is 20 ms.

#include "song_record.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Read by name from the stored row. A column the row lacks is still written, as null, so each
// built row has the same 21 plain keys plus the seven aliased ones.
constexpr const char* kColumns[] = {"id",           "title",
                                    "author",       "song_path",
                                    "image_path",   "duration_seconds",
                                    "length",       "source_category",
                                    "era",          "created_at",
                                    "weekly_plays", "producers",
                                    "engineers",    "recording_locations",
                                    "record_dates", "release_date",
                                    "preview_date", "date_leaked",
                                    "leak_type",    "uploaded_by",
                                    "source"};

const Json* metadata(const Json& sm, std::string_view key)
{
    return jsonutil::member(sm, key);
}

// The service pulls the aliased members out of source_metadata; a missing path gives null.
Json listRow(const Json& stored)
{
    Json row = Json::object();
    for (const char* column : kColumns) {
        const Json* value = jsonutil::member(stored, column);
        row[column] = value != nullptr ? *value : Json();
    }
    const Json* smValue = jsonutil::member(stored, "source_metadata");
    // Metadata that is missing or not an object becomes an empty object, so the lookups below find
    // nothing and the aliases come out null.
    const Json sm = smValue != nullptr && smValue->is_object() ? *smValue : Json::object();
    const auto alias = [&](const char* name, std::string_view key) {
        const Json* value = metadata(sm, key);
        row[name] = value != nullptr ? *value : Json();
    };
    alias("alt", "alternateTitles");
    alias("alt2", "alternativeTitles");
    alias("disp", "displayCategory");
    alias("subc", "subcategory");
    alias("subc2", "subCategory");
    // The version sits one level down, so alias() can't fetch it: {"lyricsWordTiming": {"version":
    // 2}} gives wtv 2, and a missing timing gives null.
    const Json* timing = metadata(sm, "lyricsWordTiming");
    const Json* version = timing != nullptr ? jsonutil::member(*timing, "version") : nullptr;
    row["wtv"] = version != nullptr ? *version : Json();
    alias("est", "lyricsTimingEstimated");
    return row;
}

struct DemoRows
{
    std::vector<Json> rows;
    // Ids of the rows whose stored lyrics are a non-empty string. listRow copies no lyrics, so
    // normalize_row is handed this set beside the row.
    catalog::LyricIdSet lyricIds;
};

const DemoRows& demoRows()
{
    // Loaded on the first call and shared by both benchmarks. Each calls demoRows() before its
    // loop, which keeps reading and parsing out of the measured time.
    static const DemoRows loaded = [] {
        std::ifstream file(DEMO_ROWS, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const auto stored = jsonutil::parse(text);
        if (!stored || !stored->is_array()) throw std::runtime_error("demo rows unreadable: " DEMO_ROWS);
        DemoRows demo;
        for (const Json& row : *stored) {
            demo.rows.push_back(listRow(row));
            const Json* lyrics = jsonutil::member(row, "lyrics");
            // The text is tested by reference, without copying the lyrics. A row that passes must
            // have an "id" key, since at() throws without one.
            if (lyrics != nullptr && lyrics->is_string() && !lyrics->get_ref<const std::string&>().empty())
                demo.lyricIds.insert(jsonutil::toInt(row.at("id")).value_or(0));
        }
        return demo;
    }();
    return loaded;
}

void BM_normalize_rows(benchmark::State& state)
{
    const DemoRows& demo = demoRows();
    for (auto _ : state) {
        Json songs = Json::array();
        // Room for the whole list is made up front, so push_back never moves records already
        // built.
        songs.get_ref<Json::array_t&>().reserve(demo.rows.size());
        for (const Json& row : demo.rows)
            songs.push_back(catalog::normalize_row(row, demo.lyricIds));
        benchmark::DoNotOptimize(songs);
        // Releasing a list happens when the next one replaces it, not while rows are normalised.
        state.PauseTiming();
        // Assigning null frees the records while the clock is stopped. Left to the end of the loop
        // body, their destructor would run after ResumeTiming and be counted.
        songs = Json();
        state.ResumeTiming();
    }
    state.counters["rows"] = double(demo.rows.size());
}
BENCHMARK(BM_normalize_rows)->Unit(benchmark::kMillisecond);

// The ban test over the same records, as the refresh and the cache load run it.
void BM_banned(benchmark::State& state)
{
    const DemoRows& demo = demoRows();
    // Built before the loop, so the timing covers the ban test alone.
    std::vector<Json> records;
    for (const Json& row : demo.rows)
        records.push_back(catalog::normalize_row(row, demo.lyricIds));
    for (auto _ : state) {
        int count = 0;
        for (const Json& record : records)
            count += catalog::banned(record) ? 1 : 0;
        // Handing over the count keeps the compiler from dropping the calls whose results feed it.
        benchmark::DoNotOptimize(count);
    }
    state.counters["rows"] = double(records.size());
}
BENCHMARK(BM_banned)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
