/*
 * Parses JSON in one forward pass over the caller's bytes, each grammar method reading at m_at and
 * leaving it just past what it took. value() looks at one byte and hands over to object(),
 * array(), string(), number() or word(), and the first two call value() again for their contents.
 * A false travels straight up to parseQuick(), which drops the partly built value, so a failing
 * method need not restore m_at or its output.
 */
#include "json_util.h"

#include <array>
#include <charconv>
#include <cmath>

namespace jsonutil {

namespace {

// A recursive-descent reader that builds the same values as nlohmann's parser, about three times as
// quickly: it reads from a pointer rather than through an input adapter a character at a time, keeps
// no token buffer, and gives each object the room its predecessor at the same depth needed, so
// members are not copied as the object grows. Whatever it is unsure of (a number out of range, a lone
// surrogate, malformed text) it declines, and the caller asks nlohmann, which then decides.
class Reader
{
public:
    explicit Reader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // Blanks may surround the one value, and anything else left after it declines the text: "{} x"
    // stops at the x. Depth starts at 0, so the outermost object or array is at 1.
    bool document(Json& out)
    {
        skipSpace();
        if (!value(out, 0)) return false;
        skipSpace();
        return m_at == m_end;
    }

private:
    const char* m_at;
    const char* m_end;
    // Members of the last object read at each depth: the next one there is most likely as large.
    std::array<std::size_t, MAX_NESTING + 1> m_objectSizes{};

    void skipSpace()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t'))
            ++m_at;
    }

    bool take(char c)
    {
        if (m_at == m_end || *m_at != c) return false;
        ++m_at;
        return true;
    }

    // The caller has skipped leading space; a blank here would go to number() and fail.
    bool value(Json& out, int depth)
    {
        if (m_at == m_end) return false;
        switch (*m_at) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            std::string text;
            if (!string(text)) return false;
            out = std::move(text);
            return true;
        }
        case 't':
            out = true;
            return word("true");
        case 'f':
            out = false;
            return word("false");
        case 'n':
            out = nullptr;
            return word("null");
        default:
            return number(out);
        }
    }

    bool word(std::string_view text)
    {
        // The length is tested first so the view never runs past m_end. What follows the word is
        // left to the caller: in "truex" the x is neither a separator nor the end.
        if (std::size_t(m_end - m_at) < text.size() || std::string_view(m_at, text.size()) != text)
            return false;
        m_at += text.size();
        return true;
    }

    bool object(Json& out, int depth)
    {
        // Bounds the recursion, and the index below too: m_objectSizes has slots 0 to MAX_NESTING.
        if (depth > MAX_NESTING) return false;
        ++m_at;
        out = Json::object();
        auto& members = out.get_ref<Json::object_t&>();
        if (m_objectSizes[std::size_t(depth)] > 0) members.reserve(m_objectSizes[std::size_t(depth)]);
        skipSpace();
        if (!take('}')) {
            for (;;) {
                std::string key;
                // After a comma a key must come, so {"a":1,} fails here at the brace.
                if (m_at == m_end || *m_at != '"' || !string(key)) return false;
                skipSpace();
                if (!take(':')) return false;
                skipSpace();
                // A repeated key keeps its first place and takes the last value, as nlohmann has it.
                auto placed = members.emplace(std::move(key), Json());
                // Each successful path through value() replaces the old content, so
                // {"a":1,"b":2,"a":3} gives a 3, then b 2. The reference stays good since members
                // grows no sooner than the next emplace.
                if (!value(placed.first->second, depth)) return false;
                skipSpace();
                if (take('}')) break;
                if (!take(',')) return false;
                skipSpace();
            }
        }
        // Capped so that one object of 300,000 members doesn't make the next one at this depth
        // reserve as many; an empty object resets the guess to 0.
        m_objectSizes[std::size_t(depth)] = std::min<std::size_t>(members.size(), 64);
        return true;
    }

    bool array(Json& out, int depth)
    {
        if (depth > MAX_NESTING) return false;
        ++m_at;
        out = Json::array();
        auto& elements = out.get_ref<Json::array_t&>();
        skipSpace();
        if (take(']')) return true;
        for (;;) {
            // A null element is added first and filled in place; elements can't grow until value()
            // returns, so the reference holds. A closing bracket after a comma reaches number()
            // and fails.
            if (!value(elements.emplace_back(), depth)) return false;
            skipSpace();
            if (take(']')) return true;
            if (!take(',')) return false;
            skipSpace();
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads four hex digits and moves on only if all are valid: "00e9" runs 0, 0, 14, 14 * 16 + 9
    // = 233.
    bool codeUnit(unsigned& unit)
    {
        if (m_end - m_at < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(m_at[i]);
            if (digit < 0) return false;
            unit = unit * 16 + unsigned(digit);
        }
        m_at += 4;
        return true;
    }

    // Expects a point up to 0x10FFFF that is no surrogate, which escape() ensures. 0x20AC takes
    // the third branch: 0xE2, then 0x82, then 0xAC.
    static void appendUtf8(std::string& out, unsigned point)
    {
        if (point < 0x80) {
            out += char(point);
        } else if (point < 0x800) {
            out += char(0xC0 | (point >> 6));
            out += char(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            out += char(0xE0 | (point >> 12));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else {
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        }
    }

    bool escape(std::string& out)
    {
        if (m_at == m_end) return false;
        const char c = *m_at++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u': {
            unsigned unit = 0;
            if (!codeUnit(unit)) return false;
            if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                unsigned low = 0;
                // word() demands the backslash and u of a second escape right after; anything else
                // leaves the high half alone and is declined.
                if (!word("\\u") || !codeUnit(low) || low < 0xDC00 || low > 0xDFFF) return false;
                // Each half carries ten bits of the offset above 0x10000: D83D DE00 gives 0x10000
                // + 0xF400 + 0x200 = 0x1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, unit);
            return true;
        }
        default:
            return false;
        }
    }

    // One well-formed UTF-8 sequence (RFC 3629, the ranges nlohmann accepts), starting at a byte of
    // 0x80 or above; its length, or 0.
    std::size_t utf8Length() const
    {
        const auto byte = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(m_at[i]); };
        const auto in = [&](std::ptrdiff_t i, unsigned low, unsigned high) {
            // The bound is tested before the byte is read, so a sequence cut off by the end of the
            // text gives 0.
            return m_end - m_at > i && byte(i) >= low && byte(i) <= high;
        };
        const unsigned lead = byte(0);
        // 0xC0 and 0xC1 could only start overlong forms and fall through to 0.
        if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
        if (lead == 0xE0) return in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
            return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
        // From 0xA0 on, the second byte would spell a surrogate: ED A0 80 is U+D800.
        if (lead == 0xED) return in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
        if (lead == 0xF0) return in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (lead >= 0xF1 && lead <= 0xF3)
            return in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        if (lead == 0xF4) return in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
        return 0;
    }

    // Appends to its argument, so callers pass an empty string. m_at must be on the opening quote
    // and ends past the closing one.
    bool string(std::string& out)
    {
        ++m_at; // the opening quote
        for (;;) {
            // Plain characters are copied a run at a time.
            const char* run = m_at;
            while (m_at < m_end) {
                const auto c = static_cast<unsigned char>(*m_at);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++m_at;
            }
            out.append(run, std::size_t(m_at - run));
            if (m_at == m_end) return false;
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                ++m_at;
                return true;
            }
            if (c == '\\') {
                ++m_at;
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                return false;
            } else {
                const std::size_t length = utf8Length();
                if (length == 0) return false;
                out.append(m_at, length);
                m_at += length;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Checks the grammar by hand and converts afterwards, since from_chars alone is looser: it
    // takes "01" and "1.". m_at moves only on success.
    bool number(Json& out)
    {
        const char* const start = m_at;
        const char* at = m_at;
        const bool negative = at < m_end && *at == '-';
        if (negative) ++at;
        if (at == m_end || !isDigit(*at)) return false;
        // A leading 0 ends the whole part: "012" reads as 0, and the caller then fails on the 1.
        if (*at == '0')
            ++at;
        else
            while (at < m_end && isDigit(*at))
                ++at;
        // Cleared by a fraction or an exponent, so "1.0" and "1e2" become doubles and "1" an
        // integer.
        bool whole = true;
        if (at < m_end && *at == '.') {
            whole = false;
            ++at;
            if (at == m_end || !isDigit(*at)) return false;
            while (at < m_end && isDigit(*at))
                ++at;
        }
        if (at < m_end && (*at == 'e' || *at == 'E')) {
            whole = false;
            ++at;
            if (at < m_end && (*at == '+' || *at == '-')) ++at;
            if (at == m_end || !isDigit(*at)) return false;
            while (at < m_end && isDigit(*at))
                ++at;
        }
        // Out of range, nlohmann turns whole numbers into floats and floats into what strtod gives:
        // those rare cases are left to it.
        if (whole && negative) {
            std::int64_t number = 0;
            const auto [end, error] = std::from_chars(start, at, number);
            if (error != std::errc() || end != at) return false;
            out = number;
        } else if (whole) {
            // Unsigned reaches 18446744073709551615; one more is out of range and declined.
            std::uint64_t number = 0;
            const auto [end, error] = std::from_chars(start, at, number);
            if (error != std::errc() || end != at) return false;
            out = number;
        } else {
            double number = 0.0;
            const auto [end, error] = std::from_chars(start, at, number);
            if (error != std::errc() || end != at || !std::isfinite(number)) return false;
            out = number;
        }
        m_at = at;
        return true;
    }
};

} // namespace

// nullopt means declined, not proven malformed. The result owns copies of its strings, so the text
// need only live through the call.
std::optional<Json> parseQuick(std::string_view text)
{
    Json value;
    if (!Reader(text).document(value)) return std::nullopt;
    return value;
}

} // namespace jsonutil
