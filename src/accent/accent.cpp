#include "accent.h"
#include "folder_paths.h"

#include <QDir>
#include <QFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace accent {

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Links are resolved before the containment test, and the resolved path is the one read, so a
// link or a ".." inside the ui folder can't lead the read anywhere the test didn't see.
QByteArray readUiFile(const QString& reference, const QString& uiDir)
{
    const paths::InsideFolder found = paths::resolve_inside(uiDir, reference);
    if (found.outcome == paths::InsideFolder::Outcome::Unresolvable) fail(found.error);
    if (found.outcome == paths::InsideFolder::Outcome::Outside) fail(QStringLiteral("bad cover path"));
    const std::filesystem::path& resolved = found.resolved;

    QFile file(QString::fromStdU16String(resolved.u16string()));
    if (!file.open(QIODevice::ReadOnly)) fail(file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) fail(file.errorString());
    return bytes;
}

} // namespace

// Cover hosts get a browser's agent and none of the catalog service's headers. The body counts
// whatever the status: an error page then simply fails to decode. The address comes from outside,
// so the body is read only up to MAX_COVER_BYTES.
QByteArray download_cover(const QString& url, http::Client& client)
{
    http::Request request = http::Request::get(url)
                                .withHeader("User-Agent", COVER_USER_AGENT)
                                .withTimeouts(COVER_TIMEOUT, COVER_TIMEOUT);
    request.maxBodyBytes = MAX_COVER_BYTES;
    const http::Result result = client.perform(request);
    if (!result.ok() && result.kind != http::ErrorKind::Status) fail(result.message);
    return result.response.body;
}

QString accentText(const Json& accent)
{
    return jsonutil::toQString(jsonutil::spaced(accent));
}

QString accentForReference(const QString& reference, const QString& uiDir, http::Client& client)
{
    const bool remote =
        reference.startsWith(QLatin1String("http://")) || reference.startsWith(QLatin1String("https://"));
    const QByteArray bytes = remote ? download_cover(reference, client) : readUiFile(reference, uiDir);
    return accentText(accent_from_bytes(bytes));
}

} // namespace accent
