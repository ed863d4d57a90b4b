#pragma once

#include <QString>

// Where the outside parties live. Build settings give the defaults (the local demo services); the
// ZK_* environment variables, read once at the first call, replace them for tests and the demo.
namespace build_settings {

QString catalogUrl();  // ZK_CATALOG_URL, no trailing slash
QString catalogKey();  // ZK_CATALOG_KEY
QString mediaBase();   // ZK_MEDIA_BASE, no trailing slash
QString updateUrl();   // ZK_UPDATE_URL
QString lastfmApiUrl();  // ZK_LASTFM_API_URL
QString lastfmAuthUrl(); // ZK_LASTFM_AUTH_URL

} // namespace build_settings
