#pragma once

// The per-user credential store that keeps the listener's secrets out of library.json: Credential
// Manager on Windows, the Secret Service on Linux, both through QtKeychain.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

inline constexpr char CREDENTIAL_SERVICE[] = "sonveyplayer";

class CredentialStore
{
public:
    struct Result
    {
        bool ok = false;              // the store answered
        std::optional<QString> value; // read: the entry's text, nothing when there is no entry
        QString error;                // why the store did not answer, when !ok
    };

    using Done = std::function<void(const Result& result)>;

    virtual ~CredentialStore() = default;

    virtual Result read(const QString& key) = 0;
    virtual Result write(const QString& key, const QString& value) = 0;
    // A missing entry counts as removed.
    virtual Result remove(const QString& key) = 0;

    // Writes `value` under `key`, or removes the entry when `value` is empty, without waiting for the
    // store: `done` runs on the calling thread once it answered. Stores that answer at once simply
    // call the blocking operation.
    virtual void store(const QString& key, const QString& value, Done done)
    {
        done(value.isEmpty() ? remove(key) : write(key, value));
    }

    // Reads `key` without waiting for the store, like `store`; stores that answer at once simply
    // call `read`.
    virtual void fetch(const QString& key, Done done) { done(read(key)); }
};

// Over QtKeychain's jobs. The blocking calls wait in a local event loop, at most `timeoutMs`, so they
// need a Qt application object and belong where no other work may run meanwhile (start-up); a job
// that times out is left to finish and delete itself. `store` waits for nothing.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QString::fromLatin1(CREDENTIAL_SERVICE),
                                     int timeoutMs = 10'000);

    Result read(const QString& key) override;
    Result write(const QString& key, const QString& value) override;
    Result remove(const QString& key) override;
    // Runs no event loop of its own: the job answers through the caller's.
    void store(const QString& key, const QString& value, Done done) override;
    void fetch(const QString& key, Done done) override;

private:
    QString service;
    int timeoutMs;
};
