/*
 * Signs and sends requests to the Last.fm web service and turns its JSON answers into values or
 * exceptions. Every request goes through call, which adds the key and signature, sends the request
 * and throws on a missing, unreadable or error answer. The credentials are shared state behind a
 * mutex, and readers work on copies. To sign in, configure sets key and secret, get_token fetches
 * a token, the user approves it at auth_url, and get_session trades it for a stored session.
 * is_transient then tells callers which failures may pass with time.
 */
#include "lastfm.h"
#include "logging.h"

#include <QCryptographicHash>

#include <algorithm>

namespace lastfm {

namespace {

constexpr qsizetype MAX_ANSWER_BYTES = 4 * 1024 * 1024;

http::Client::Config clientConfig(http::Client::Sleep sleep)
{
    http::Client::Config config;
    config.sleep = std::move(sleep);
    // Connect failures are retried for every call; a 5xx only for the calls that read (GET).
    config.retry = http::RetryPolicy{2, 0.5, {500, 502, 503, 504}};
    config.keptConnectionsPerHost = 4;
    config.log = &lcLastfm;
    return config;
}

// A missing or null value gives an empty text. Strings are taken bare, since compact would keep
// their quotes; other values use their JSON spelling, so 9 and "9" both read as 9.
QString text(const Json* value)
{
    if (!value || value->is_null()) return QString();
    if (value->is_string()) return jsonutil::toQString(value->get<std::string>());
    return jsonutil::toQString(jsonutil::compact(*value));
}

// Cuts the fraction, so 215.7 gives 215. NaN, infinities and values outside 64 bits give 0.
QString wholeNumber(double value)
{
    return QString::number(jsonutil::cutTowardZero(value).value_or(0));
}

// "ignored" as the service counts it: present, not null, and neither 0, "0" nor empty.
bool counted(const Json* value)
{
    if (!value || value->is_null()) return false;
    if (value->is_number()) return value->get<double>() != 0;
    if (value->is_string()) {
        const std::string& s = value->get_ref<const std::string&>();
        return !s.empty() && s != "0";
    }
    // Booleans, arrays and objects are left for the general rule. Strings could not use it,
    // because isTruthy takes "0" as set.
    return jsonutil::isTruthy(*value);
}

// Accepts a count sent as a number or as digits in a string. A missing or unreadable count is 0,
// so a malformed answer does not fail the call.
int countOf(const Json* value)
{
    return value ? int(jsonutil::toInt(*value).value_or(0)) : 0;
}

// The result refers into object, so the caller must keep that object alive while using it. A
// member holding null counts as missing.
const Json& required(const Json& object, const char* key)
{
    const Json* value = jsonutil::member(object, key);
    if (!value || value->is_null())
        throw LastFMError(LastFMError::Kind::Missing, QStringLiteral("missing ") + QLatin1String(key));
    return *value;
}

// Text of nothing but white space counts as missing too. The result is a copy, so object may be a
// temporary, as in get_token.
QString requiredText(const Json& object, const char* key)
{
    const Json& value = required(object, key);
    const QString result = text(&value).trimmed();
    if (result.isEmpty())
        throw LastFMError(LastFMError::Kind::Missing, QStringLiteral("missing ") + QLatin1String(key));
    return result;
}

// Why the service ignored one scrobble of its answer, or "" when it took it.
QString ignoredReason(const Json& scrobble)
{
    const Json* message = jsonutil::member(scrobble, "ignoredMessage");
    const Json* code = message ? jsonutil::member(*message, "code") : nullptr;
    // A missing code or a code of 0 means the scrobble was taken. A set code without a message
    // still needs some text below, because an empty reason would read as accepted.
    if (!counted(code)) return QString();
    const QString why = text(message ? jsonutil::member(*message, "#text") : nullptr).trimmed();
    return why.isEmpty() ? QStringLiteral("unknown reason") : why;
}

// The suffix ties the fields of one scrobble together: [0] gives artist[0], track[0] and
// timestamp[0]. An empty album and a zero duration are left out instead of being sent blank.
void addTrack(Params& params, const QString& suffix, const Scrobble& scrobble)
{
    params.emplace_back(QStringLiteral("artist") + suffix, scrobble.artist);
    params.emplace_back(QStringLiteral("track") + suffix, scrobble.track);
    params.emplace_back(QStringLiteral("timestamp") + suffix, QString::number(scrobble.timestamp));
    if (!scrobble.album.isEmpty()) params.emplace_back(QStringLiteral("album") + suffix, scrobble.album);
    if (scrobble.duration && *scrobble.duration != 0)
        params.emplace_back(QStringLiteral("duration") + suffix, QString::number(*scrobble.duration));
}

} // namespace

// Joins names and values in name order without separators, appends the secret and returns the MD5
// in lowercase hex. With method=auth.getToken, api_key=K and secret S, the hashed text is
// api_keyKmethodauth.getTokenS. The order is by bytes, not by number: artist[10] comes before
// artist[1], because 0 sorts below the closing bracket.
QString sign(const Params& params, const QString& secret)
{
    std::vector<std::pair<std::string, std::string>> signed_;
    for (const auto& [name, value] : params) {
        if (name == QLatin1String("format") || name == QLatin1String("api_sig")) continue;
        signed_.emplace_back(name.toStdString(), value.toStdString());
    }
    // UTF-8 bytes compare in code point order.
    std::stable_sort(signed_.begin(), signed_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text;
    for (const auto& [name, value] : signed_) {
        text += QByteArray::fromStdString(name);
        text += QByteArray::fromStdString(value);
    }
    text += secret.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
}

LastFMError::LastFMError(Kind kind, const QString& message, int code, int status)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_code(code), m_status(status)
{}

// Rethrows the stored exception to sort it by type, so failure must not be a null pointer. Types
// other than the two named here count as permanent.
bool is_transient(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const http::Error& error) {
        if (error.kind() == http::ErrorKind::Transport || error.kind() == http::ErrorKind::Aborted)
            return true;
        return error.kind() == http::ErrorKind::Status && (error.status() >= 500 || error.status() == 429);
    } catch (const LastFMError& error) {
        if (error.kind() == LastFMError::Kind::Service)
            return error.code() == 11 || error.code() == 16 || error.code() == 29;
        // An unreadable answer carries no service code, so the HTTP status decides: a 503 error
        // page may pass, while a 200 with a body that is not JSON is final.
        if (error.kind() == LastFMError::Kind::BadResponse)
            return error.status() == 0 || error.status() >= 500 || error.status() == 429;
        return false;
    } catch (...) {
        return false;
    }
}

LastFM::LastFM(Endpoints endpoints, std::chrono::milliseconds timeout, http::Client::Sleep sleep)
    : m_endpoints(std::move(endpoints)), m_timeout(timeout), m_http(clientConfig(std::move(sleep)))
{}

// All four values change under one lock, so a reader cannot pair a new key with an old secret.
void LastFM::configure(const QString& apiKey, const QString& secret, const QString& session,
                       const QString& user)
{
    std::lock_guard guard(m_lock);
    m_keys = {apiKey.trimmed(), secret.trimmed(), session.trimmed(), user.trimmed()};
}

void LastFM::set_session(const QString& session, const QString& user)
{
    std::lock_guard guard(m_lock);
    m_keys.session = session.trimmed();
    m_keys.user = user.trimmed();
}

// The lock is held only while copying. A request in progress keeps the key and secret it started
// with, and no network wait blocks configure.
LastFM::Keys LastFM::keys() const
{
    std::lock_guard guard(m_lock);
    return m_keys;
}

bool LastFM::ready() const
{
    const Keys k = keys();
    return !k.apiKey.isEmpty() && !k.secret.isEmpty();
}

bool LastFM::connected() const
{
    const Keys k = keys();
    return !k.apiKey.isEmpty() && !k.secret.isEmpty() && !k.session.isEmpty();
}

QString LastFM::api_key() const
{
    return keys().apiKey;
}

QString LastFM::session_key() const
{
    return keys().session;
}

QString LastFM::user() const
{
    return keys().user;
}

// Trims as configure does, so a key typed with stray spaces still matches the stored one.
bool LastFM::same_keys(const QString& apiKey, const QString& secret) const
{
    const Keys k = keys();
    return k.apiKey == apiKey.trimmed() && k.secret == secret.trimmed();
}

Json LastFM::call(const QString& method, const Params& own, bool post)
{
    const Keys k = keys();
    Params params{{QStringLiteral("method"), method}, {QStringLiteral("api_key"), k.apiKey}};
    params.insert(params.end(), own.begin(), own.end());
    // Signed once the caller's parameters are in, since the signature must cover them. Only format
    // follows, which sign leaves out.
    params.emplace_back(QStringLiteral("api_sig"), sign(params, k.secret));
    params.emplace_back(QStringLiteral("format"), QStringLiteral("json"));

    const http::FormFields fields(params.begin(), params.end());
    http::Request request;
    if (post) {
        request = http::Request::postForm(m_endpoints.api, fields);
    } else {
        // An endpoint that already carries a query is extended with an ampersand instead of a
        // second question mark.
        const QChar joiner = m_endpoints.api.contains(u'?') ? u'&' : u'?';
        request =
            http::Request::get(m_endpoints.api + joiner + QString::fromLatin1(http::formEncode(fields)));
    }
    request.withHeader("User-Agent", USER_AGENT).withTimeouts(m_timeout, m_timeout);
    request.maxBodyBytes = MAX_ANSWER_BYTES;

    http::Result result = m_http.perform(request);
    // An error status still brings the service's own JSON answer: only a missing answer fails here.
    if (!result.ok() && result.kind != http::ErrorKind::Status)
        throw http::Error(result.kind, result.status(), result.message);
    const int status = result.status();
    const std::optional<Json> body = jsonutil::parse(result.response.body);
    if (!body)
        throw LastFMError(LastFMError::Kind::BadResponse, QStringLiteral("bad response (%1)").arg(status), 0,
                          status);
    // An error member means failure even when the HTTP status is 200. {"error":9,"message":"bad"}
    // throws a Service error reading "bad (9)" with code 9, which is_transient judges by that code
    // and not by the status.
    if (const Json* error = body->is_object() ? jsonutil::member(*body, "error") : nullptr) {
        QString message = text(jsonutil::member(*body, "message")).trimmed();
        if (message.isEmpty()) message = QStringLiteral("error");
        throw LastFMError(LastFMError::Kind::Service, message + QStringLiteral(" (") + text(error) + u')',
                          int(jsonutil::toInt(*error).value_or(0)), status);
    }
    return *body;
}

QString LastFM::get_token()
{
    return requiredText(call(QStringLiteral("auth.getToken"), {}, false), "token");
}

QString LastFM::auth_url(const QString& token) const
{
    return m_endpoints.auth + QStringLiteral("?api_key=") + api_key() + QStringLiteral("&token=") + token;
}

std::pair<QString, QString> LastFM::get_session(const QString& token)
{
    const Json answer = call(QStringLiteral("auth.getSession"), {{QStringLiteral("token"), token}}, false);
    // Refers into answer, which therefore has to stay a named local. The session is stored only
    // after key and name are both read, so an incomplete answer leaves the previous one in place.
    const Json& session = required(answer, "session");
    const QString key = requiredText(session, "key");
    const QString name = requiredText(session, "name");
    set_session(key, name);
    return {key, name};
}

void LastFM::now_playing(const QString& artist, const QString& track, const QString& album,
                         std::optional<double> duration)
{
    Params params{{QStringLiteral("artist"), artist},
                  {QStringLiteral("track"), track},
                  {QStringLiteral("sk"), session_key()}};
    if (!album.isEmpty()) params.emplace_back(QStringLiteral("album"), album);
    // Tests the duration after the cut: 0.4 becomes 0 and is left out, as are NaN and infinities.
    if (duration && jsonutil::cutTowardZero(*duration).value_or(0) != 0)
        params.emplace_back(QStringLiteral("duration"), wholeNumber(*duration));
    call(QStringLiteral("track.updateNowPlaying"), params, true);
}

void LastFM::scrobble(const QString& artist, const QString& track, const QString& album, double startTime,
                      std::optional<double> duration)
{
    Params params{{QStringLiteral("artist"), artist},
                  {QStringLiteral("track"), track},
                  {QStringLiteral("timestamp"), wholeNumber(startTime)},
                  {QStringLiteral("sk"), session_key()}};
    if (!album.isEmpty()) params.emplace_back(QStringLiteral("album"), album);
    if (duration && jsonutil::cutTowardZero(*duration).value_or(0) != 0)
        params.emplace_back(QStringLiteral("duration"), wholeNumber(*duration));
    const Json answer = call(QStringLiteral("track.scrobble"), params, true);

    const Json* scrobbles = jsonutil::member(answer, "scrobbles");
    const Json* attr = scrobbles ? jsonutil::member(*scrobbles, "@attr") : nullptr;
    const Json* accepted = attr ? jsonutil::member(*attr, "accepted") : nullptr;
    const Json* ignored = attr ? jsonutil::member(*attr, "ignored") : nullptr;
    qCInfo(lcLastfm, "scrobbled %s \u2014 %s (accepted=%s ignored=%s)", qUtf8Printable(artist),
           qUtf8Printable(track), qUtf8Printable(text(accepted)), qUtf8Printable(text(ignored)));
    // A well-formed answer can still report the scrobble as ignored, which becomes an exception
    // below. Its kind, Ignored, is not transient. An answer without the ignored count passes as
    // success.
    if (!counted(ignored)) return;
    const Json* scrobble = scrobbles ? jsonutil::member(*scrobbles, "scrobble") : nullptr;
    QString why;
    if (scrobble && scrobble->is_object()) {
        const Json* message = jsonutil::member(*scrobble, "ignoredMessage");
        why = text(message ? jsonutil::member(*message, "#text") : nullptr).trimmed();
    }
    throw LastFMError(LastFMError::Kind::Ignored,
                      QStringLiteral("ignored: ") + (why.isEmpty() ? QStringLiteral("unknown reason") : why));
}

BatchResult LastFM::scrobble_batch(const std::vector<Scrobble>& scrobbles)
{
    BatchResult result;
    if (scrobbles.empty()) return result;
    // Refused before anything is sent, so the caller has to split longer lists.
    if (scrobbles.size() > MAX_BATCH)
        throw LastFMError(LastFMError::Kind::Missing,
                          QStringLiteral("more than %1 scrobbles in one call").arg(MAX_BATCH));
    Params params;
    for (std::size_t i = 0; i < scrobbles.size(); ++i)
        addTrack(params, QStringLiteral("[%1]").arg(i), scrobbles[i]);
    params.emplace_back(QStringLiteral("sk"), session_key());
    const Json answer = call(QStringLiteral("track.scrobble"), params, true);

    const Json* list = jsonutil::member(answer, "scrobbles");
    const Json* attr = list ? jsonutil::member(*list, "@attr") : nullptr;
    result.accepted = countOf(attr ? jsonutil::member(*attr, "accepted") : nullptr);
    result.ignored = countOf(attr ? jsonutil::member(*attr, "ignored") : nullptr);
    // One entry per scrobble sent, in the same order, so callers can match reasons by index.
    // Entries the answer does not cover stay empty, the same as accepted.
    result.ignoredWhy.assign(scrobbles.size(), QString());
    const Json* items = list ? jsonutil::member(*list, "scrobble") : nullptr;
    if (items && items->is_array()) {
        for (std::size_t i = 0; i < items->size() && i < scrobbles.size(); ++i)
            result.ignoredWhy[i] = ignoredReason((*items)[i]);
    } else if (items && items->is_object()) {
        // A single scrobble may come as a bare object instead of a list. Index 0 exists because an
        // empty batch returned early. Unlike scrobble, ignored entries are reported in the result
        // and not thrown.
        result.ignoredWhy[0] = ignoredReason(*items);
    }
    qCInfo(lcLastfm, "scrobbled %d queued (accepted=%d ignored=%d)", int(scrobbles.size()), result.accepted,
           result.ignored);
    return result;
}

// Stops the one HTTP client that call sends through; the stored credentials stay as they are.
void LastFM::shut_down()
{
    m_http.shutDown();
}

} // namespace lastfm
