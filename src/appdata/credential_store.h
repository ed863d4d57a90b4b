#pragma once

// The per-user credential store that keeps the listener's secrets out of library.json: Credential
// Manager on Windows, the Secret Service on Linux, both through QtKeychain.

#include <QString>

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

    virtual ~CredentialStore() = default;

    virtual Result read(const QString& key) = 0;
    virtual Result write(const QString& key, const QString& value) = 0;
    // A missing entry counts as removed.
    virtual Result remove(const QString& key) = 0;
};

// Synchronous over QtKeychain's jobs: each call waits in a local event loop, at most `timeoutMs`,
// so it needs a Qt application object. A job that times out is left to finish and delete itself.
class KeychainCredentialStore : public CredentialStore
{
public:
    explicit KeychainCredentialStore(QString service = QString::fromLatin1(CREDENTIAL_SERVICE),
                                     int timeoutMs = 10'000);

    Result read(const QString& key) override;
    Result write(const QString& key, const QString& value) override;
    Result remove(const QString& key) override;

private:
    QString service;
    int timeoutMs;
};
