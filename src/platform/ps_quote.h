#pragma once

// A value as a single-quoted PowerShell literal. PowerShell ends such a literal at any of five single
// quotes (U+0027, U+2018 to U+201B); each is written twice so no path or name can end it early.
// Plain UTF-8 in and out, so the Windows layer uses it and the tests check it anywhere.

#include <string>

namespace platform {

inline std::string quotePowerShell(const std::string& text)
{
    std::string quoted = "'";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\'') {
            quoted += "''";
            continue;
        }
        // U+2018..U+201B are E2 80 98..9B in UTF-8.
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const unsigned char last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x98 && last <= 0x9B) {
                quoted.append(text, i, 3);
                quoted.append(text, i, 3);
                i += 2;
                continue;
            }
        }
        quoted += text[i];
    }
    quoted += '\'';
    return quoted;
}

} // namespace platform
