#pragma once

// A credential store in memory, for tests: it can be told to be unreachable, as a store without a
// session bus or service is.

#include "credential_store.h"

#include <QMap>

class MemoryCredentialStore : public CredentialStore
{
public:
    Result read(const QString& key) override
    {
        if (!reachable) return unreachable();
        return {true, entries.contains(key) ? std::optional<QString>(entries.value(key)) : std::nullopt, {}};
    }
    Result write(const QString& key, const QString& value) override
    {
        if (!reachable) return unreachable();
        entries.insert(key, value);
        return {true, std::nullopt, {}};
    }
    Result remove(const QString& key) override
    {
        if (!reachable) return unreachable();
        entries.remove(key);
        return {true, std::nullopt, {}};
    }

    QMap<QString, QString> entries;
    bool reachable = true;

private:
    static Result unreachable() { return {false, std::nullopt, QStringLiteral("no backend (test)")}; }
};
