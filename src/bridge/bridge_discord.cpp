// Discord rich presence: the page's presence payload becomes the listening activity, and the
// listener's switch and application id configure the client.
#include "bridge.h"
#include "discord_activity.h"
#include "discord_rpc.h"
#include "lastfm.h"
#include "library.h"
#include "logging.h"

void Bridge::setUpDiscord()
{
    m_discord = new DiscordRPC(this);
    // The client reports from its background threads too; the page hears of it on the GUI thread.
    connect(m_discord, &DiscordRPC::status, this, &Bridge::discordStatus);
}

QString Bridge::discordState() const
{
    return m_discord->state();
}

void Bridge::configureDiscordFromSettings()
{
    const Json& settings = m_services.library->settings();
    const Json* id = jsonutil::member(settings, "discordClientId");
    QString clientId;
    if (id && id->is_string())
        clientId = jsonutil::toQString(id->get<std::string>());
    else if (id && !id->is_null())
        clientId = jsonutil::toQString(jsonutil::compact(*id));
    const Json* enabled = jsonutil::member(settings, "discordEnabled");
    m_discord->configure(clientId, enabled ? jsonutil::isTruthy(*enabled) : true);
}

void Bridge::presence(const QString& payload)
{
    if (payload.isEmpty()) {
        m_discord->set_activity(Json(nullptr));
        return;
    }
    Json parsed;
    if (const std::optional<std::string> problem =
            discord_rpc::presence_problem(payload.toStdString(), &parsed)) {
        qCWarning(lcBridge, "presence payload rejected: %s", problem->c_str());
        return;
    }
    Json activity = discord_rpc::build_activity(parsed);
    // The lyric line only with the listener's say-so; otherwise the activity stays as built.
    const Json* lyricsOn = jsonutil::member(m_services.library->settings(), "discordLyrics");
    if (lyricsOn && lyricsOn->is_boolean() && lyricsOn->get<bool>())
        activity = discord_rpc::with_lyric_line(std::move(activity), parsed);
    m_discord->set_activity(std::move(activity));
}

void Bridge::configureDiscord(const QString& clientId, bool enabled)
{
    const QString id = clientId.trimmed();
    m_services.library->set_setting("discordClientId", id.toStdString());
    m_services.library->set_setting("discordEnabled", enabled);
    m_discord->configure(id, enabled);
    emit discordStatus(m_discord->state());
}

void Bridge::closeIntegrations()
{
    // Never waits: a read that Discord does not answer is interrupted, not awaited.
    m_discord->close();
    m_lastfm->shut_down();
}
