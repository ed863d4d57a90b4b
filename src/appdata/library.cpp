// The library object: construction, the document and its members, the wait for secrets at exit.

#include "credential_store.h"
#include "library.h"
#include "library_secret_writes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

constexpr int SECRET_WRITE_WAIT_MS = 5000;

} // namespace

Library::Library(QString path, const Json& defaults, std::shared_ptr<CredentialStore> store,
                 bool credentialsLater)
    : filePath(std::move(path)),
      credentials(store ? std::move(store) : std::make_shared<KeychainCredentialStore>()),
      secretWrites(std::make_shared<SecretWrites>())
{
    doc = Json::object();
    doc["likes"] = Json::array();
    doc["likedAt"] = Json::object();
    doc["playlists"] = Json::array();
    doc["history"] = Json::array();
    doc["playCounts"] = Json::object();
    doc["downloads"] = Json::object();
    doc["settings"] = defaults.is_object() ? defaults : Json::object();
    load();
    if (!credentialsLater) take_credentials({}, true);
    adopt_old_music_dir();
}

// A secret set just before quitting must still reach the store: wait for it, a little.
Library::~Library()
{
    if (!secretWrites->pending() || !QCoreApplication::instance()) return;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!secretWrites->pending()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(SECRET_WRITE_WAIT_MS, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

const Json& Library::settings() const
{
    return doc.at("settings");
}

Json& Library::mutableSettings()
{
    return doc["settings"];
}

// A hand-edited file may hold any type under a known member; the operations start that member afresh
// rather than fail on every call.
Json& Library::member(const char* key, Json::value_t type)
{
    Json& value = doc[key];
    if (value.type() != type) value = Json(type);
    return value;
}
