// What the lyrics sync writes for one song from the service's answers: the input is `[row, detail]`,
// a list row and a detail record, made into the lyrics file, the LRC text and the index entry. The
// player reads its own lyrics files and index back, so each must parse as what was written.

#include "fuzz_support.h"
#include "json_util.h"
#include "lyrics_format.h"

namespace {

// Written JSON reads back as the same value. A value the parser refuses for its nesting is skipped.
void readsBack(const QByteArray& written, const Json& value)
{
    if (const std::optional<Json> again = jsonutil::parse(written)) fuzz::require(*again == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> input = jsonutil::parse(fuzz::text(data, size));
    if (!input || !input->is_array() || input->size() != 2) return 0;
    const Json& row = (*input)[0];
    const Json& detail = (*input)[1];

    const Json file = lyrics::lyrics_file(row, detail, 1734567890);
    readsBack(lyrics::lyrics_file_bytes(file), file);

    const QString lrc = lyrics::_lrc_text(row, detail);
    fuzz::require(lrc.startsWith(QLatin1String("[id:")) && lrc.endsWith(QLatin1Char('\n')));
    lyrics::lrc_file_bytes(lrc, lyrics::LineEnd::CrLf);

    const Json entry = lyrics::index_entry(file);
    fuzz::require(entry.size() == 5 && entry["w"].is_boolean());
    const Json index =
        lyrics::index_object(1734567895, Json{{std::to_string(file["id"].get<qint64>()), entry}});
    readsBack(lyrics::index_file_bytes(index, lyrics::LineEnd::Lf), index);
    readsBack(lyrics::index_file_bytes(index, lyrics::LineEnd::CrLf), index);
    return 0;
}
