/*
 * Reduces a parsed release feed to a Release. The setup asset is looked up by name first, and
 * without it there is no result; other fields that are missing or of the wrong type become empty
 * or 0 instead of failing the whole feed. Callers therefore have to check the address, digest and
 * signature address for emptiness before relying on them.
 */
#include "release.h"

namespace updater {

namespace {

QString text(const Json& object, const char* key)
{
    const Json* value = jsonutil::member(object, key);
    return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()) : QString();
}

const Json* assetNamed(const Json& feed, const QString& name)
{
    const Json* assets = jsonutil::member(feed, "assets");
    if (!assets || !assets->is_array()) return nullptr;
    for (const Json& asset : *assets) {
        if (text(asset, "name") == name) return &asset;
    }
    return nullptr;
}

} // namespace

QString digest_of(const Json* digest)
{
    if (!digest || !digest->is_string()) return {};
    const QString value = jsonutil::toQString(digest->get<std::string>());
    // The prefix match is case-sensitive and 7 is its length: "sha256:AB12" gives "ab12", while
    // "SHA256:AB12" gives an empty string. The length and hex digits of the rest are not checked.
    return value.startsWith(QLatin1String("sha256:")) ? value.mid(7).toLower() : QString();
}

std::optional<Release> release_from_feed(const Json& feed)
{
    const Json* asset = assetNamed(feed, QString::fromLatin1(ASSET));
    if (!asset) return std::nullopt;
    Release release;
    QString version = text(feed, "tag_name");
    if (version.isEmpty()) version = text(feed, "name");
    while (version.startsWith(u'v') || version.startsWith(u'V'))
        version.remove(0, 1);
    release.version = version;
    release.notes = text(feed, "body").trimmed();
    release.url = text(*asset, "browser_download_url");
    const Json* size = jsonutil::member(*asset, "size");
    release.size = size ? jsonutil::toInt(*size).value_or(0) : 0;
    release.sha256 = digest_of(jsonutil::member(*asset, "digest"));
    // The signature must be named after the setup asset in full: "sonveyplayer-setup.exe.sig".
    if (const Json* signature =
            assetNamed(feed, QString::fromLatin1(ASSET) + QLatin1String(SIGNATURE_SUFFIX)))
        release.signatureUrl = text(*signature, "browser_download_url");
    return release;
}

} // namespace updater
