// The quick JSON reader against nlohmann's parser on any text: whatever the reader accepts, nlohmann
// accepts too and reads to the same value, types and member order included.

#include "fuzz_support.h"
#include "json_util.h"

namespace {

bool sameValue(const Json& a, const Json& b)
{
    if (a.type() != b.type() || a.size() != b.size()) return false;
    if (a.is_object()) {
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !sameValue(x.value(), y.value())) return false;
        return true;
    }
    if (a.is_array()) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::text(data, size);
    const std::optional<Json> quick = jsonutil::parseQuick(text);
    if (!quick) return 0;
    const std::optional<Json> library = jsonutil::parse(text);
    fuzz::require(library.has_value() && sameValue(*quick, *library));
    return 0;
}
