#pragma once

// Shared by the library's files: the writes of secret settings on their way to the credential store.

#include "library.h"

#include <QString>

#include <algorithm>
#include <map>
#include <optional>

// Per secret: whether a write is with the store, and the value to write once it answered. Only the
// latest value waits, so the store ends with what the listener set last and writes never overlap.
struct Library::SecretWrites
{
    struct Slot
    {
        bool busy = false;
        std::optional<QString> next;
    };
    std::map<QString, Slot> byKey;

    bool pending() const
    {
        return std::any_of(byKey.begin(), byKey.end(), [](const auto& entry) { return entry.second.busy; });
    }
};
