/*
 * Supplies the service addresses and the key from one shared table. The first accessor call fills
 * the whole table, choosing for each entry between an environment variable and a compiled-in
 * macro; later calls only copy strings out of it.
 */
#include "build_settings.h"

namespace build_settings {

namespace {

struct Values
{
    QString catalogUrl;
    QString catalogKey;
    QString mediaBase;
    QString updateUrl;
    QString lastfmApiUrl;
    QString lastfmAuthUrl;
};

// A variable that is set but empty counts as unset, so the environment can replace a default but
// not blank it.
QString pick(const char* variable, const char* builtIn)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

QString withoutTrailingSlash(QString url)
{
    while (url.endsWith('/'))
        url.chop(1);
    return url;
}

const Values& values()
{
    static const Values v{
        withoutTrailingSlash(pick("ZK_CATALOG_URL", SONVEY_CATALOG_URL)),
        pick("ZK_CATALOG_KEY", SONVEY_CATALOG_KEY),
        withoutTrailingSlash(pick("ZK_MEDIA_BASE", SONVEY_MEDIA_BASE)),
        pick("ZK_UPDATE_URL", SONVEY_UPDATE_URL),
        pick("ZK_LASTFM_API_URL", SONVEY_LASTFM_API_URL),
        pick("ZK_LASTFM_AUTH_URL", SONVEY_LASTFM_AUTH_URL),
    };
    return v;
}

} // namespace

QString catalogUrl() { return values().catalogUrl; }
QString catalogKey() { return values().catalogKey; }
QString mediaBase() { return values().mediaBase; }
QString updateUrl() { return values().updateUrl; }
QString lastfmApiUrl() { return values().lastfmApiUrl; }
QString lastfmAuthUrl() { return values().lastfmAuthUrl; }

} // namespace build_settings
