// Last.fm: the authorisation flow, now-playing and scrobbles on the task runner, the state object
// the page shows, and the queue of scrobbles that wait for Last.fm to be reachable.
#include "bridge.h"
#include "build_settings.h"
#include "lastfm.h"
#include "library.h"
#include "logging.h"
#include "scrobble_flush.h"
#include "scrobble_queue.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

using lastfm::CallOutcome;

// A missing key and a value that is not text both give an empty string, so a caller cannot tell
// them apart. The text is not trimmed here, unlike in settingText.
QString payloadText(const Json& payload, const char* key)
{
    const Json* value = jsonutil::member(payload, key);
    return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()) : QString();
}

// A number, or a text holding one; nothing otherwise.
std::optional<double> payloadNumber(const Json& payload, const char* key)
{
    const Json* value = jsonutil::member(payload, key);
    if (!value) return std::nullopt;
    if (value->is_number()) {
        const double number = value->get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    if (value->is_string()) {
        bool ok = false;
        // Padded text still counts: " 215.5 " gives 215.5. "3:35" fails the conversion and ends as
        // nothing, and so does "inf", which converts but is not finite.
        const double number = jsonutil::toQString(value->get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(number)) return number;
    }
    return std::nullopt;
}

// What the page sent for now-playing or a scrobble.
struct Played
{
    QString artist;
    QString track;
    QString album;
    // Stays empty when the page sent no usable number, and is handed to the client like that
    // rather than as 0.
    std::optional<double> duration;
    // Start of the play in whole seconds since the epoch. readPlayed swaps 0 for the current time.
    std::int64_t timestamp = 0;
};

// Only text that is no JSON object is rejected. A missing track or album becomes empty text and
// goes on to the call, so one absent member does not lose the play.
std::optional<Played> readPlayed(const QString& text)
{
    const std::optional<Json> payload = jsonutil::parse(text.toStdString());
    if (!payload || !payload->is_object()) return std::nullopt;
    Played played;
    played.artist = payloadText(*payload, "artist");
    // An artist of nothing but spaces counts as missing too; any other name is kept as sent, outer
    // spaces included.
    if (played.artist.trimmed().isEmpty()) played.artist = QStringLiteral("Zephra");
    played.track = payloadText(*payload, "track");
    played.album = payloadText(*payload, "album");
    played.duration = payloadNumber(*payload, "duration");
    const std::optional<double> timestamp = payloadNumber(*payload, "timestamp");
    // The fraction is cut off: 1700000000.9 becomes 1700000000. A timestamp that is missing,
    // unreadable or does not fit ends as 0, which the next line reads as "started now".
    const std::int64_t start = timestamp ? jsonutil::cutTowardZero(*timestamp).value_or(0) : 0;
    played.timestamp = start != 0 ? start : QDateTime::currentSecsSinceEpoch();
    return played;
}

} // namespace

// The order matters: the client has to exist before the settings are put into it, and the queue
// before the timer can call flushScrobbles, which dereferences both.
void Bridge::setUpLastfm()
{
    // Shared ownership, because the task lambdas below hold their own copy: a request still
    // running keeps the client alive.
    m_lastfm = std::make_shared<lastfm::LastFM>(
        lastfm::LastFM::Endpoints{build_settings::lastfmApiUrl(), build_settings::lastfmAuthUrl()});
    configureLastfmFromSettings();
    m_scrobbles = std::make_shared<lastfm::ScrobbleQueue>(lastfm::ScrobbleQueue::default_path());
    // Named so that tests can fire it rather than wait five minutes.
    auto* retry = new QTimer(this);
    retry->setObjectName(QStringLiteral("scrobbleRetry"));
    retry->setInterval(SCROBBLE_RETRY_MS);
    // Most conditions are left to flushScrobbles, which returns at once when there is nothing to
    // send, so the timer can run all the time, connected or not.
    connect(retry, &QTimer::timeout, this, &Bridge::flushScrobbles);
    retry->start();
}

// Overwrites keys, session and user in the client with what the settings hold; a missing setting
// arrives as empty text. It runs at setup and again once the startup load is through, so it must
// stay harmless to repeat.
void Bridge::configureLastfmFromSettings()
{
    m_lastfm->configure(settingText("lastfmApiKey"), settingText("lastfmSecret"),
                        settingText("lastfmSession"), settingText("lastfmUser"));
}

void Bridge::waitForStartupLoad(StartupGate whenLoaded)
{
    m_whenLoaded = std::move(whenLoaded);
    // The secrets may still be on their way from the credential store; this runs before any
    // `ready` is answered.
    m_whenLoaded([self = QPointer<Bridge>(this)] {
        // The gate may call back after the Bridge is gone, hence the guarded pointer instead of a
        // plain `this`.
        if (self) self->configureLastfmFromSettings();
    });
}

QString Bridge::settingText(const char* key) const
{
    const Json* value = jsonutil::member(m_services.library->settings(), key);
    return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()).trimmed() : QString();
}

// A missing setting means on, so a listener who never touched the switch can scrobble as soon as a
// session exists.
bool Bridge::lastfmEnabled() const
{
    const Json* enabled = jsonutil::member(m_services.library->settings(), "lastfmEnabled");
    return enabled ? jsonutil::isTruthy(*enabled) : true;
}

// "pending" is true between a fetched token and the session made from it. "queued" counts the
// whole queue, whichever user the plays were added for.
Json Bridge::lastfmState() const
{
    return {{"enabled", lastfmEnabled()},          {"ready", m_lastfm->ready()},
            {"connected", m_lastfm->connected()},  {"user", m_lastfm->user().toStdString()},
            {"pending", !m_lastfmToken.isEmpty()}, {"error", m_lastfmError.toStdString()},
            {"queued", m_scrobbles->size()}};
}

void Bridge::emitLastfmStatus()
{
    emit lastfmStatus(QString::fromStdString(jsonutil::spaced(lastfmState())));
}

std::size_t Bridge::queuedScrobbles() const
{
    return m_scrobbles->size();
}

void Bridge::lastfmConfigure(const QString& apiKey, const QString& secret, bool enabled)
{
    const QString key = apiKey.trimmed();
    const QString shared = secret.trimmed();
    // Compared before anything is saved or configured, while the client still has the old keys.
    const bool changed = !m_lastfm->same_keys(key, shared);
    Library& library = *m_services.library;
    library.set_setting("lastfmApiKey", key.toStdString());
    library.set_setting("lastfmSecret", shared.toStdString());
    library.set_setting("lastfmEnabled", enabled);
    // A Last.fm session belongs to the api key it was issued for, so new keys sign the listener
    // out. Saving the same keys, for instance to flip the switch, keeps the session.
    if (changed) {
        library.set_setting("lastfmSession", "");
        library.set_setting("lastfmUser", "");
        m_lastfm->configure(key, shared, QString(), QString());
    }
    m_lastfmError.clear();
    emitLastfmStatus();
}

// First half of the authorisation: fetch a token, then open the browser so the listener can
// approve it. lastfmFinish does the second half with the stored token.
void Bridge::lastfmConnect()
{
    if (!m_lastfm->ready()) {
        m_lastfmError = QStringLiteral("enter your api key and shared secret first");
        emitLastfmStatus();
        return;
    }
    std::shared_ptr<lastfm::LastFM> client = m_lastfm;
    // The task itself touches only the client; the members of the Bridge are left to the callback.
    m_tasks.run<QString>([client] { return client->get_token(); },
                         [this, client](const QString& token, const QString& error) {
                             if (!error.isEmpty()) {
                                 m_lastfmError = error.toLower();
                             } else {
                                 // Stored before the browser opens, so that lastfmFinish finds it
                                 // when the listener comes back. Connecting again replaces it.
                                 m_lastfmToken = token;
                                 m_lastfmError.clear();
                                 QDesktopServices::openUrl(QUrl(client->auth_url(token)));
                             }
                             emitLastfmStatus();
                         });
}

void Bridge::lastfmFinish()
{
    if (m_lastfmToken.isEmpty()) {
        m_lastfmError = QStringLiteral("press connect first");
        emitLastfmStatus();
        return;
    }
    std::shared_ptr<lastfm::LastFM> client = m_lastfm;
    // A copy, so the task does not read the member while connect or disconnect changes it.
    const QString token = m_lastfmToken;
    using Session = std::pair<QString, QString>;
    m_tasks.run<Session>([client, token] { return client->get_session(token); },
                         [this](const Session& session, const QString& error) {
                             if (!error.isEmpty()) {
                                 // The token stays: the listener can approve and press finish again.
                                 m_lastfmError = error.toLower();
                             } else {
                                 m_services.library->set_setting("lastfmSession",
                                                                 session.first.toStdString());
                                 m_services.library->set_setting("lastfmUser", session.second.toStdString());
                                 // Last.fm accepts a token for one session only; clearing it also
                                 // takes "pending" back to false.
                                 m_lastfmToken.clear();
                                 m_lastfmError.clear();
                                 qCInfo(lcBridge, "last.fm connected as %s", qUtf8Printable(session.second));
                             }
                             emitLastfmStatus();
                             // Plays that waited without a usable session may go out now. The
                             // status goes first, so the page sees the new connection before any
                             // result of the queue.
                             if (error.isEmpty()) flushScrobbles();
                         });
}

// The settings are cleared for the next start and the client for this run. The api key and secret
// stay, so connecting again needs no new input, and waiting scrobbles stay in the queue.
void Bridge::lastfmDisconnect()
{
    m_services.library->set_setting("lastfmSession", "");
    m_services.library->set_setting("lastfmUser", "");
    m_lastfm->set_session(QString(), QString());
    m_lastfmToken.clear();
    m_lastfmError.clear();
    emitLastfmStatus();
}

// The page gets the text in lower case, like its other messages; the log keeps it as it came.
void Bridge::lastfmFailed(const QString& failure)
{
    m_lastfmError = failure.toLower();
    qCWarning(lcBridge, "last.fm: %s", qUtf8Printable(failure));
    emitLastfmStatus();
}

// A failed call is reported but not queued, since "now playing" means nothing later. A successful
// one shows that Last.fm answers, so the waiting scrobbles are tried right after it.
void Bridge::lastfmNowPlaying(const QString& payload)
{
    if (!m_lastfm->connected() || !lastfmEnabled()) return;
    const std::optional<Played> played = readPlayed(payload);
    if (!played) return;
    std::shared_ptr<lastfm::LastFM> client = m_lastfm;
    m_tasks.run<CallOutcome>(
        [client, p = *played]() -> CallOutcome {
            // Caught inside the task so the callback receives a CallOutcome; the runner's error
            // text alone could not say whether a failure is transient.
            try {
                client->now_playing(p.artist, p.track, p.album, p.duration);
            } catch (...) {
                return lastfm::outcome_of(std::current_exception());
            }
            return {};
        },
        [this](const CallOutcome& outcome, const QString& error) {
            const QString failure = error.isEmpty() ? outcome.failure : error;
            if (!failure.isEmpty()) {
                lastfmFailed(failure);
                return;
            }
            flushScrobbles();
        });
}

void Bridge::lastfmScrobble(const QString& payload)
{
    if (!m_lastfm->connected() || !lastfmEnabled()) return;
    const std::optional<Played> played = readPlayed(payload);
    if (!played) return;
    std::shared_ptr<lastfm::LastFM> client = m_lastfm;
    // Taken when the play is reported, not in the callback: the account may change while the
    // request runs, and a kept play must stay with the listener who heard it.
    const QString user = m_lastfm->user();
    m_tasks.run<CallOutcome>(
        [client, p = *played]() -> CallOutcome {
            try {
                client->scrobble(p.artist, p.track, p.album, double(p.timestamp), p.duration);
            } catch (...) {
                return lastfm::outcome_of(std::current_exception());
            }
            return {};
        },
        [this, user, p = *played](const CallOutcome& outcome, const QString& error) {
            const QString failure = error.isEmpty() ? outcome.failure : error;
            if (failure.isEmpty()) {
                emit toast(QStringLiteral("ok"),
                           QStringLiteral("scrobbled \u201C") + p.track + QStringLiteral("\u201D"));
                flushScrobbles();
                return;
            }
            // A failure that passes keeps the play for later, with the time it started.
            if (error.isEmpty() && outcome.transient) {
                lastfm::Scrobble scrobble{p.artist, p.track, p.album, p.timestamp, std::nullopt};
                // The queue holds whole seconds: 215.7 is kept as 215.
                if (p.duration) scrobble.duration = jsonutil::cutTowardZero(*p.duration);
                // Added before lastfmFailed sends the state, so that its "queued" number already
                // includes this play.
                m_scrobbles->add(user, scrobble);
                qCInfo(lcBridge, "last.fm: scrobble kept for later (%d waiting)", int(m_scrobbles->size()));
            }
            lastfmFailed(failure);
        });
}

// Sends one batch at a time and calls itself for the next.
void Bridge::flushScrobbles()
{
    // The flag covers the time until the callback settles the batch; a second run before that
    // could pick the same plays again.
    if (m_scrobbleFlushing || m_scrobbles->empty() || !m_lastfm->connected() || !lastfmEnabled()) return;
    const QString session = m_lastfm->session_key();
    // A session Last.fm refused for the queue is not tried again; a new one (connect again) is.
    if (session == m_scrobblesRefusedSession) return;
    lastfm::QueuedBatch batch = lastfm::next_batch(*m_scrobbles, m_lastfm->user());
    // The queue can be non-empty and still hold nothing for this user. Checked before the flag is
    // set, because without a task no callback would clear it.
    if (batch.ids.empty()) return;
    m_scrobbleFlushing = true;
    std::shared_ptr<lastfm::LastFM> client = m_lastfm;
    auto sent = std::make_shared<const lastfm::QueuedBatch>(std::move(batch));
    m_tasks.run<CallOutcome>([client, sent] { return lastfm::send_batch(*client, *sent); },
                             [this, session, sent](const CallOutcome& outcome, const QString& error) {
                                 // Cleared before any return, and before the call for the next
                                 // batch, which would otherwise stop at its first check.
                                 m_scrobbleFlushing = false;
                                 if (!error.isEmpty()) return; // tried again later
                                 switch (lastfm::settle_batch(*m_scrobbles, *sent, outcome)) {
                                 case lastfm::AfterBatch::Next:
                                     emitLastfmStatus();
                                     flushScrobbles();
                                     break;
                                 case lastfm::AfterBatch::Dropped:
                                     emitLastfmStatus();
                                     break;
                                 case lastfm::AfterBatch::SessionRefused:
                                     // The session the batch was sent with, not the current one:
                                     // if the listener has connected again meanwhile, the new
                                     // session is not blocked.
                                     m_scrobblesRefusedSession = session;
                                     break;
                                 // Nothing changes here; the timer or the next successful call
                                 // starts another attempt.
                                 case lastfm::AfterBatch::Later:
                                     break;
                                 }
                             });
}
