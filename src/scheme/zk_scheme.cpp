/*
 * Serves the page, its data and media files to Qt WebEngine under a custom URL scheme. A request
 * goes from requestStarted to resolve, which turns exceptions into logged failures, and on to
 * route, which chooses the source by path: built-in or provider bytes, a file named by the local
 * file provider, or a file of the UI folder. The reply carries either bytes in memory or an open
 * file, and requestStarted hands it to the job as a device that the job owns.
 */
#include "logging.h"
#include "zk_scheme.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include <array>
#include <exception>
#include <limits>
#include <utility>

namespace {

constexpr char HOST[] = "app";
constexpr char JSON_MIME[] = "application/json; charset=utf-8";
constexpr char WEBCHANNEL_RESOURCE[] = ":/qtwebchannel/qwebchannel.js";
constexpr char EMPTY_LYRICS_INDEX[] = R"({"songs":{}})";

struct MimeEntry
{
    const char* extension;
    const char* type;
};

// Searched before Qt's MIME database, so for these extensions the answer is fixed here, charset
// included.
constexpr std::array<MimeEntry, 11> MIME{{
    {"html", "text/html; charset=utf-8"},
    {"js", "application/javascript; charset=utf-8"},
    {"css", "text/css; charset=utf-8"},
    {"json", JSON_MIME},
    {"woff2", "font/woff2"},
    {"woff", "font/woff"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"webp", "image/webp"},
    {"ico", "image/x-icon"},
}};

// A request that cannot be answered for a reason worth logging; carries the reason and its details.
struct SchemeFailure
{
    QString message;
};

QByteArray mimeFor(const QString& fileName)
{
    // Only the part after the last dot counts, in lower case: "app.min.JS" gives "js".
    const QString extension = QFileInfo(fileName).suffix().toLower();
    for (const MimeEntry& entry : MIME)
        if (extension == QLatin1String(entry.extension)) return entry.type;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (type.isValid() && !type.isDefault()) return type.name().toLatin1();
    return "application/octet-stream";
}

QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw SchemeFailure{QStringLiteral("cannot open %1: %2").arg(path, file.errorString())};
    QByteArray data = file.readAll();
    // readAll returns whatever it got before an error, so only the file's error state reveals a
    // cut read.
    if (file.error() != QFileDevice::NoError)
        throw SchemeFailure{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    return data;
}

// Providers belong to other services; whatever they throw becomes a logged failure of this request.
template <typename Provider, typename... Args>
auto callProvider(const char* name, const Provider& provider, Args&&... args)
{
    try {
        return provider(std::forward<Args>(args)...);
    } catch (...) {
        throw SchemeFailure{QStringLiteral("%1 failed: %2")
                                .arg(QLatin1String(name), logging::describe(std::current_exception()))};
    }
}

// The id of a file route: the last segment up to its first dot, as a signed decimal whole number.
// Only a sign and digits are taken, and the magnitude must fit, since the key is built from it.
qint64 parseId(const QString& path)
{
    // For "/__local/-42.mp3" the last segment is "-42.mp3" and the text "-42".
    const QString text = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    const qsizetype signLength =
        text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+')) ? 1 : 0;
    // An empty segment or a lone sign has no digits and fails here.
    bool ok = text.size() > signLength;
    for (qsizetype i = signLength; ok && i < text.size(); ++i)
        ok = text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
    // toLongLong clears ok on overflow. The lowest qint64 is refused as well, because route takes
    // qAbs of the id and that magnitude does not fit: 9223372036854775808 is one above the
    // maximum.
    const qint64 id = ok ? text.toLongLong(&ok) : 0;
    // The text itself is left out: the logged URL shows it, still encoded.
    if (!ok || id == std::numeric_limits<qint64>::min())
        throw SchemeFailure{QStringLiteral("song id is not a whole number in range")};
    return id;
}

SchemeReply okReply(QByteArray body, QByteArray mime)
{
    return {SchemeReply::Ok, std::move(body), std::move(mime), {}, nullptr};
}

SchemeReply notFound()
{
    return {};
}

} // namespace

void register_scheme()
{
    QWebEngineUrlScheme scheme(SCHEME);
    // Host syntax gives the URLs a host but no port or user name; route compares that host with
    // HOST.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::Flags flags =
        QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
        QWebEngineUrlScheme::CorsEnabled | QWebEngineUrlScheme::ContentSecurityPolicyIgnored;
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    flags |= QWebEngineUrlScheme::FetchApiAllowed;
#endif
    scheme.setFlags(flags);
    // Qt requires schemes to be registered before the application object is created, so this has
    // to run at the very start of the program.
    QWebEngineUrlScheme::registerScheme(scheme);
}

// The UI folder is kept in canonical form because uiFile compares canonical paths by prefix. A
// folder that does not exist leaves uiDir empty, and UI files are then answered as not found.
// Providers may be empty: the catalog and disk file routes then answer not found, the lyrics route
// an empty index.
ZkSchemeHandler::ZkSchemeHandler(const QString& uiFolder, CatalogBytesProvider catalogBytes, QObject* parent,
                                 LocalFileProvider localFile, LyricsIndexProvider lyricsIndex)
    : QWebEngineUrlSchemeHandler(parent), uiDir(QFileInfo(uiFolder).canonicalFilePath()),
      catalogBytes(std::move(catalogBytes)), localFile(std::move(localFile)),
      lyricsIndex(std::move(lyricsIndex))
{
    // Read once here and served from memory afterwards. A missing script is only logged, so the
    // handler still serves its other routes.
    QFile script(QString::fromLatin1(WEBCHANNEL_RESOURCE));
    if (script.open(QIODevice::ReadOnly))
        webChannelScript = script.readAll();
    else
        qCWarning(lcScheme, "web channel script %s is missing", WEBCHANNEL_RESOURCE);
}

void ZkSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    SchemeReply reply = resolve(job->requestUrl());
    switch (reply.status) {
    case SchemeReply::NotFound:
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    case SchemeReply::Failed:
        job->fail(QWebEngineUrlRequestJob::RequestFailed);
        return;
    case SchemeReply::Ok:
        break;
    }
    if (reply.file) {
        // The job becomes the file's parent and deletes it when it goes. The file must outlive
        // this method, since the job goes on reading after reply returns.
        QFile* file = reply.file.release();
        file->setParent(job);
        job->reply(reply.mime, file);
        return;
    }
    // The buffer shares the reply's bytes and lives as long as the job reads from it.
    auto* buffer = new QBuffer(job);
    buffer->setData(reply.body);
    buffer->open(QIODevice::ReadOnly);
    job->reply(reply.mime, buffer);
}

// Exceptions from route end here as a Failed reply, so they do not reach the web engine. Only
// failures are logged; a path that is simply not found leaves no entry.
SchemeReply ZkSchemeHandler::resolve(const QUrl& url) const
{
    SchemeReply reply;
    try {
        reply = route(url);
    } catch (const SchemeFailure& failure) {
        reply = {SchemeReply::Failed, {}, {}, failure.message, nullptr};
    } catch (...) {
        reply = {SchemeReply::Failed, {}, {}, logging::describe(std::current_exception()), nullptr};
    }
    if (reply.status == SchemeReply::Failed)
        logging::error(lcScheme(), "scheme error for %s: %s", qUtf8Printable(url.toString()),
                       qUtf8Printable(reply.error));
    return reply;
}

SchemeReply ZkSchemeHandler::route(const QUrl& url) const
{
    if (url.host() != QLatin1String(HOST)) return notFound();
    // Escapes are decoded before the routes are compared, so "%2E%2E" is already ".." when uiFile
    // checks the folder.
    QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");

    if (path == QLatin1String("/__data/catalog.json")) {
        // No provider and a provider with no bytes look the same to the page: not found.
        QByteArray bytes = catalogBytes ? callProvider("catalog bytes provider", catalogBytes) : QByteArray();
        if (bytes.isEmpty()) return notFound();
        return okReply(std::move(bytes), JSON_MIME);
    }
    if (path == QLatin1String("/__data/lyrics_index.json")) {
        // Without a provider the page still gets valid JSON, an index with no songs, instead of an
        // error.
        if (!lyricsIndex) return okReply(EMPTY_LYRICS_INDEX, JSON_MIME);
        return okReply(callProvider("lyrics index provider", lyricsIndex), JSON_MIME);
    }
    if (path == QLatin1String("/qwebchannel.js")) return okReply(webChannelScript, mimeFor(path));
    // The route decides the sign of the key, not the id: "/__dl/-7.mp3" asks for 7, while
    // "/__local/7.mp3" and "/__localart/7.jpg" ask for -7.
    if (path.startsWith(QLatin1String("/__dl/"))) return diskFile(qAbs(parseId(path)), false);
    if (path.startsWith(QLatin1String("/__local/"))) return diskFile(-qAbs(parseId(path)), false);
    if (path.startsWith(QLatin1String("/__localart/"))) return diskFile(-qAbs(parseId(path)), true);
    return uiFile(path);
}

SchemeReply ZkSchemeHandler::uiFile(const QString& path) const
{
    // A null character, which "%00" decodes to, is refused because system file calls would end the
    // name there.
    if (uiDir.isEmpty() || path.contains(QChar(0))) return notFound();
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    // Joined as text rather than with QDir, which would let an absolute-looking rest replace the folder.
    const QString requested = uiDir + QLatin1Char('/') + path.mid(start);
    // Resolves links and ".." so that the check below sees where the file really lies; empty when
    // nothing exists there.
    const QString canonical = QFileInfo(requested).canonicalFilePath();
    // The closing slash makes the prefix match whole folder names: with "/app/ui" a file in
    // "/app/ui2" does not pass. A root folder already ends in one.
    const QString insidePrefix = uiDir.endsWith(QLatin1Char('/')) ? uiDir : uiDir + QLatin1Char('/');
    if (canonical.isEmpty() || !canonical.startsWith(insidePrefix) || !QFileInfo(canonical).isFile())
        return notFound();
    // The type follows the requested name, the bytes the resolved file: a link "a.js" to "b.bin"
    // is sent as JavaScript.
    return okReply(readWhole(canonical), mimeFor(QFileInfo(requested).fileName()));
}

SchemeReply ZkSchemeHandler::diskFile(qint64 key, bool art) const
{
    if (!localFile) return notFound();
    // An empty result means the provider has no file for this key, which is an ordinary not found;
    // an exception becomes a logged failure.
    const std::optional<LocalFile> file = callProvider("local file provider", localFile, key, art);
    if (!file) return notFound();
    // Opened here so that a file gone since the provider vouched for it fails like any unreadable one.
    auto opened = std::make_unique<QFile>(file->path);
    if (!opened->open(QIODevice::ReadOnly))
        throw SchemeFailure{QStringLiteral("cannot open %1: %2").arg(file->path, opened->errorString())};
    // The body stays empty because the set file makes requestStarted stream from disk, so a large
    // file is not loaded into memory first.
    SchemeReply reply = okReply({}, file->mime);
    reply.file = std::move(opened);
    return reply;
}
