// One row of the catalog's list select, as the service sends it, through the song record builder and
// the ban test. The records then go to the page and the caches as text.

#include "fuzz_support.h"
#include "json_util.h"
#include "song_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<Json> row = jsonutil::parse(fuzz::text(data, size));
    if (!row) return 0;
    static const catalog::LyricIdSet lyricIds{1, 2, 4, 9, 4711};
    const Json record = catalog::normalize_row(*row, lyricIds);
    // The page reads every record the same way, whatever the row held.
    fuzz::require(record.is_object() && record.size() == 27);
    catalog::banned(record);
    // Cache files and local songs take the same test, with whatever they hold.
    catalog::banned(*row);
    // Texts are whole UTF-8, so the text form reads back as the same record. (A record nested one
    // level deeper than the parser accepts is refused rather than read back.)
    if (const std::optional<Json> again = jsonutil::parse(jsonutil::compact(record)))
        fuzz::require(*again == record);
    return 0;
}
