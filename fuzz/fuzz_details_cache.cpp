// The song details path: a details cache file as the disk may hold it, and the same bytes as the
// service's detail row. A record the cache writes (spaced, as writeCache does) reads back the same,
// so a cached song page shows what the fetched one showed.

#include "fuzz_support.h"
#include "json_util.h"
#include "song_details.h"

namespace {

void cacheReadsBack(const Json& record)
{
    const std::string written = jsonutil::spaced(record);
    // A record nested one level deeper than the parser accepts is refused, as the cache reader must.
    if (!jsonutil::parse(written)) return;
    const std::optional<Json> again = catalog::parse_detail_cache(jsonutil::toBytes(written));
    fuzz::require(again && *again == record);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytes(data, size);
    if (const std::optional<Json> cached = catalog::parse_detail_cache(bytes)) {
        fuzz::require(cached->is_object());
        cacheReadsBack(*cached);
    }

    const std::optional<Json> row = jsonutil::parse(bytes);
    if (!row) return 0;
    const Json record = catalog::normalize_detail(*row);
    fuzz::require(record.is_object() && record.size() == 27);
    cacheReadsBack(record);
    return 0;
}
