#pragma once

// A small client of the Last.fm web service (API 2.0): every call signed with the listener's shared
// secret, the desktop authorisation flow (token, approval in the browser, session key), now-playing
// and scrobbles, one or a batch of up to 50. Calls block; the bridge runs them on its task runner.

#include "http_client.h"
#include "json_util.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lastfm {

inline constexpr char USER_AGENT[] = "sonveyplayer/2.1 (desktop)";
inline constexpr std::chrono::milliseconds TIMEOUT{20000};
inline constexpr std::size_t MAX_BATCH = 50;

// Parameters in the order they are sent.
using Params = std::vector<std::pair<QString, QString>>;

// The api_sig of a call: every parameter but `format` and `api_sig`, ordered by name (code points),
// each name followed by its value, then the secret; the MD5 of its UTF-8 bytes in lower-case hex.
QString sign(const Params& params, const QString& secret);

// A failure the service reported, a body that is not JSON, an ignored scrobble or a missing field.
// Network failures are the HTTP client's own (`http::Error`).
class LastFMError : public std::runtime_error
{
public:
    enum class Kind { Service, BadResponse, Ignored, Missing };

    LastFMError(Kind kind, const QString& message, int code = 0, int status = 0);
    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }
    int code() const { return m_code; }     // the service's error number; 0 for none
    int status() const { return m_status; } // the HTTP status of the answer

private:
    Kind m_kind;
    int m_code;
    int m_status;
};

// Whether a failed call is worth making again later: no connection, a time-out, a 5xx or 429 without
// a usable answer, or the service's errors 11 (offline), 16 (temporarily unavailable) and 29 (rate
// limit). Invalid sessions, parameters and signatures and ignored scrobbles are not.
bool is_transient(const std::exception_ptr& failure);

struct Scrobble
{
    QString artist;
    QString track;
    QString album;                        // empty: not sent
    std::int64_t timestamp = 0;           // start of the play, seconds since the Unix epoch
    std::optional<std::int64_t> duration; // whole seconds; nothing or 0: not sent
};

// What the service made of a batch: per scrobble, in the order sent, "" when accepted, else why it
// was ignored.
struct BatchResult
{
    int accepted = 0;
    int ignored = 0;
    std::vector<QString> ignoredWhy;
};

class LastFM
{
public:
    struct Endpoints
    {
        QString api;  // ".../2.0/"
        QString auth; // ".../api/auth/"
    };

    // `sleep` waits out the back-off between retries; empty: the calling thread sleeps. Tests pass
    // one that records the waits instead.
    explicit LastFM(Endpoints endpoints, std::chrono::milliseconds timeout = TIMEOUT,
                    http::Client::Sleep sleep = {});
    LastFM(const LastFM&) = delete;
    LastFM& operator=(const LastFM&) = delete;

    // Stores the four texts, each trimmed.
    void configure(const QString& apiKey, const QString& secret, const QString& session = {},
                   const QString& user = {});
    void set_session(const QString& session, const QString& user);

    bool ready() const;     // API key and secret are set
    bool connected() const; // ready, and a session key is set
    QString api_key() const;
    QString session_key() const;
    QString user() const;
    // Whether these are the key and secret the client holds (trimmed as `configure` trims them).
    bool same_keys(const QString& apiKey, const QString& secret) const;

    QString get_token();
    // The authorisation page for this API key and token, both inserted as they are.
    QString auth_url(const QString& token) const;
    // (session key, user name); also kept by the client.
    std::pair<QString, QString> get_session(const QString& token);
    void now_playing(const QString& artist, const QString& track, const QString& album,
                     std::optional<double> duration);
    void scrobble(const QString& artist, const QString& track, const QString& album, double startTime,
                  std::optional<double> duration);
    // Up to 50 scrobbles in one call, in the array notation (artist[0], track[0], ...).
    BatchResult scrobble_batch(const std::vector<Scrobble>& scrobbles);

    // One signed call: the answer's JSON, or the failure thrown.
    Json call(const QString& method, const Params& own, bool post);

    // Ends the calls in flight and refuses later ones: a closing player must not wait for Last.fm.
    void shut_down();

private:
    struct Keys
    {
        QString apiKey;
        QString secret;
        QString session;
        QString user;
    };
    Keys keys() const;

    Endpoints m_endpoints;
    std::chrono::milliseconds m_timeout;
    mutable std::mutex m_lock;
    Keys m_keys;
    http::Client m_http;
};

} // namespace lastfm
