// Lyrics search over the demo catalog's songs with lyrics (about 2,200 of the 4,000 rows): building
// the index from a lyrics directory as the player does after a sync (budget 300 ms), and 200
// queries as a listener types them (budget 10 ms per query, median and p95).

#include "lyrics_files.h"
#include "lyrics_finder.h"
#include "lyrics_format.h"
#include "song_details.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace {

// The demo rows written as the sync writes them: one lyrics file per song with lyrics.
struct LyricsFolder
{
    QTemporaryDir root;
    QString dir = root.filePath("lyrics");
    std::vector<QString> lines; // every lyric line, for the queries
    int songs = 0;

    LyricsFolder()
    {
        std::ifstream file(DEMO_ROWS, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto rows = jsonutil::parse(text);
        if (!rows || !rows->is_array()) throw std::runtime_error("demo rows unreadable: " DEMO_ROWS);
        QDir().mkpath(dir);
        for (const Json& row : *rows) {
            const Json detail = catalog::normalize_detail(row);
            const Json* lyricsText = jsonutil::member(detail, "lyrics");
            if (!lyricsText || !lyricsText->is_string()) continue;
            const QString plain = QString::fromStdString(lyricsText->get<std::string>()).trimmed();
            if (plain.isEmpty()) continue;
            const qint64 id = jsonutil::toInt(row["id"]).value_or(0);
            if (id <= 0) continue;
            lyrics::write_song(dir, id, lyrics::lyrics_file(row, detail, 1), lyrics::_lrc_text(row, detail));
            for (const QString& line : plain.split(u'\n'))
                if (!line.trimmed().isEmpty()) lines.push_back(line.trimmed());
            ++songs;
        }
    }
};

LyricsFolder& folder()
{
    static LyricsFolder made;
    return made;
}

// Two or three words of a real line, half of them with the last word still being typed, some
// quoted, one in ten a single word and one in ten words that no line holds.
std::vector<QString> realisticQueries(const std::vector<QString>& lines, int count)
{
    std::mt19937 rng(29);
    std::vector<QString> queries;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    while (int(queries.size()) < count) {
        const QString& line = lines[rng() % lines.size()];
        QStringList words = line.split(spaces, Qt::SkipEmptyParts);
        const int kind = int(rng() % 10);
        if (kind == 0) {
            queries.push_back(QStringLiteral("zebra quartz"));
            continue;
        }
        const int take = kind == 1 ? 1 : std::min<int>(int(words.size()), 2 + int(rng() % 2));
        const int from = int(rng() % std::max<qsizetype>(1, words.size() - take + 1));
        QStringList picked = words.mid(from, take);
        QString query = picked.join(u' ');
        if (kind < 6 && query.size() > 3) query.chop(int(rng() % 3));
        if (kind == 6) query = u'"' + query + u'"';
        queries.push_back(query.toLower());
    }
    return queries;
}

void BM_build_from_files(benchmark::State& state)
{
    LyricsFolder& lyricsFolder = folder();
    lyrics::LyricsFinder finder({QString(), lyricsFolder.dir, QString()}, {});
    for (auto _ : state)
        finder.rebuild();
    state.counters["songs"] = double(finder.index()->songCount());
}
BENCHMARK(BM_build_from_files)->Unit(benchmark::kMillisecond);

void BM_queries(benchmark::State& state)
{
    LyricsFolder& lyricsFolder = folder();
    lyrics::LyricsFinder finder({QString(), lyricsFolder.dir, QString()}, {});
    finder.rebuild();
    const std::vector<QString> queries = realisticQueries(lyricsFolder.lines, 200);
    std::vector<double> ms;
    std::size_t hits = 0;
    for (auto _ : state) {
        ms.clear();
        for (const QString& query : queries) {
            const auto start = std::chrono::steady_clock::now();
            hits += finder.search(query).size();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    state.counters["max_ms"] = ms.back();
    state.counters["hits_per_query"] = double(hits) / double(queries.size() * state.iterations());
}
BENCHMARK(BM_queries)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
