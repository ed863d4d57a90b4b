// Settings: their defaults, changes, and the secret ones that live in the credential store.

#include "credential_store.h"
#include "library.h"
#include "library_secret_writes.h"
#include "logging.h"

#include <QDir>

#include <algorithm>

namespace {

bool isSecret(std::string_view key)
{
    return std::any_of(std::begin(SECRET_SETTINGS), std::end(SECRET_SETTINGS),
                       [&](const char* secret) { return key == secret; });
}

void warnStoreUnavailable(const QString& reason)
{
    qCWarning(lcApp,
              "credential store unavailable (%s): last.fm credentials are kept in memory for this run only",
              qUtf8Printable(reason));
}

} // namespace

Json make_default_settings(const QString& musicDir)
{
    Json settings = Json::object();
    settings["downloadDir"] = QDir::toNativeSeparators(musicDir).toStdString();
    settings["volume"] = 0.8;
    settings["muted"] = false;
    settings["shuffle"] = false;
    settings["repeat"] = "off";
    settings["glass"] = "full";
    settings["rightPanel"] = "lyrics";
    settings["rightPanelOpen"] = true;
    settings["sidebarCollapsed"] = false;
    settings["tagAudio"] = true;
    settings["discordEnabled"] = true;
    settings["discordClientId"] = SONVEY_DISCORD_CLIENT_ID;
    settings["lastfmEnabled"] = true;
    settings["lastfmApiKey"] = "";
    settings["lastfmSecret"] = "";
    settings["lastfmSession"] = "";
    settings["lastfmUser"] = "";
    settings["localFolders"] = Json::array();
    settings["windowGeometry"] = nullptr;
    settings["windowMaximized"] = false;
    settings["autoUpdate"] = true;
    return settings;
}

// Built on the first call and kept until the program ends, so the music folder is looked up once
// and the reference stays valid.
const Json& DEFAULT_SETTINGS()
{
    static const Json defaults = make_default_settings(paths::default_music_dir());
    return defaults;
}

// Sends one value to the store and, when the answer comes, the value that waited meanwhile. Call
// it only for a key that is not busy, as queueSecretWrite does; the callback holds `store`, which
// keeps it alive until it has answered.
void Library::startSecretWrite(const std::shared_ptr<CredentialStore>& store,
                               const std::shared_ptr<SecretWrites>& writes, const QString& key,
                               const QString& value)
{
    // Set before the store is called: an answer that arrives during the call clears the flag, and
    // setting it afterwards would leave the key busy for good.
    writes->byKey[key].busy = true;
    // A weak reference, so a write on its way does not keep the queue alive once the library has
    // let go of it.
    std::weak_ptr<SecretWrites> alive = writes;
    store->store(key, value, [store, alive, key](const CredentialStore::Result& result) {
        if (!result.ok) warnStoreUnavailable(result.error);
        const auto writes = alive.lock();
        if (!writes) return;
        auto& slot = writes->byKey[key];
        slot.busy = false;
        // The waiting value is taken out before its write starts, so it is sent once. Setting "a",
        // "b", "c" while "a" is on its way sends "a", then "c". A failed write is not repeated,
        // but the waiting value still goes out.
        if (slot.next) startSecretWrite(store, writes, key, *std::exchange(slot.next, std::nullopt));
    });
}

bool Library::secret_writes_pending() const
{
    return secretWrites->pending();
}

// Values from the credential store fill the secret settings. A value still found in the file (an
// earlier version kept it there) wins, moves into the store and leaves the file at once.
void Library::take_credentials(std::function<void()> done)
{
    take_credentials(std::move(done), false);
}

// With `wait` the values are read one after another on the calling thread; without it each is
// fetched and answered through a callback. Both ways share `answer`, and the last answer runs
// `finish`.
void Library::take_credentials(std::function<void()> done, bool wait)
{
    struct Pending
    {
        int answers = 0;
        QString storeFailure;
        bool foundInFile = false;
        std::function<void()> done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    std::vector<QString> toRead;
    for (const char* key : SECRET_SETTINGS) {
        // A key absent from the settings is created here as null and so joins those to read.
        const Json& value = mutableSettings()[key];
        const QString name = QString::fromLatin1(key);
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) {
            pending->foundInFile = true;
            queueSecretWrite(name, jsonutil::toQString(value.get<std::string>()));
        } else {
            toRead.push_back(name);
        }
    }
    // The full count stands before the first read, since an answer may come at once. With three
    // names it goes 3, 2, 1, 0 and `finish` runs at 0; counting up in the loop would reach 0 after
    // the first answer.
    pending->answers = int(toRead.size());
    // The callbacks hold a plain `this`, so they look at this reference first: once it has
    // expired, the library has dropped its queue and they return without touching it or calling
    // `done`.
    const std::weak_ptr<SecretWrites> alive = secretWrites;
    const auto finish = [this, pending, alive] {
        if (alive.expired()) return;
        // Several failed reads give one warning, with the reason of the last.
        if (!pending->storeFailure.isEmpty()) warnStoreUnavailable(pending->storeFailure);
        // This save writes the secrets as "", which takes the values found there out of the file.
        if (pending->foundInFile) saveAfterChange();
        if (pending->done) pending->done();
    };
    // With nothing to read no answer would ever call `finish`, so `done` runs here, before this
    // function returns.
    if (toRead.empty()) {
        finish();
        return;
    }
    for (const QString& name : toRead) {
        auto answer = [this, pending, alive, name, finish](const CredentialStore::Result& result) {
            if (alive.expired()) return;
            if (!result.ok) pending->storeFailure = result.error;
            // A read without a value, failed or not, leaves "" in the setting, so the member ends
            // up as a string.
            mutableSettings()[name.toStdString()] =
                result.value ? result.value->toStdString() : std::string();
            if (--pending->answers == 0) finish();
        };
        if (wait)
            answer(credentials->read(name));
        else
            credentials->fetch(name, std::move(answer));
    }
}

// Keeps to one write per key at a time: a busy key only has its waiting value replaced.
void Library::queueSecretWrite(const QString& key, const QString& value)
{
    auto& slot = secretWrites->byKey[key];
    if (slot.busy)
        slot.next = value;
    else
        startSecretWrite(credentials, secretWrites, key, value);
}

void Library::set_setting(const std::string& key, const Json& value)
{
    std::lock_guard guard(lock);
    if (isSecret(key)) {
        // The store answers later; memory and the file (which holds "") change now.
        const QString text = value.is_string() ? jsonutil::toQString(value.get<std::string>())
                             : value.is_null() ? QString()
                                               : jsonutil::toQString(jsonutil::compact(value));
        queueSecretWrite(QString::fromStdString(key), text);
    }
    // Memory gets the value as it was passed, while the store gets its text form: a number 12
    // stays 12 here and is stored as "12".
    mutableSettings()[key] = value;
    saveAfterChange();
}
