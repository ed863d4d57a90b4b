#include "row_bounds.h"

#include <vector>

namespace catalog {

namespace {

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Too many members (every object member and list item, at any depth) or a member name past the
// text bound. Stops counting once past the limit: a row of a million members costs no more than
// one past it. Iterative, so a deeply nested value cannot exhaust the stack.
bool outOfShape(const Json& row, const RowBounds& bounds)
{
    std::size_t count = 0;
    std::vector<const Json*> open{&row};
    while (!open.empty()) {
        const Json* value = open.back();
        open.pop_back();
        if (!value->is_structured()) continue;
        count += value->size();
        if (count > bounds.members) return true;
        if (value->is_object())
            for (auto it = value->begin(); it != value->end(); ++it)
                if (it.key().size() > bounds.textBytes) return true;
        for (const Json& inner : *value)
            if (inner.is_structured()) open.push_back(&inner);
    }
    return false;
}

} // namespace

std::size_t utf8_prefix_length(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes) return text.size();
    std::size_t length = maxBytes;
    while (length > 0 && isContinuationByte(text[length]))
        --length;
    return length;
}

BoundedRow bound_row(Json& row, const RowBounds& bounds)
{
    BoundedRow outcome;
    if (outOfShape(row, bounds)) {
        outcome.refused = true;
        return outcome;
    }
    std::vector<Json*> open{&row};
    while (!open.empty()) {
        Json* value = open.back();
        open.pop_back();
        if (value->is_string()) {
            auto& text = value->get_ref<std::string&>();
            if (text.size() > bounds.textBytes) {
                text.resize(utf8_prefix_length(text, bounds.textBytes));
                ++outcome.textsCut;
            }
        } else if (value->is_structured()) {
            for (Json& inner : *value)
                open.push_back(&inner);
        }
    }
    return outcome;
}

} // namespace catalog
