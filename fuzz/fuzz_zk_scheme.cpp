// The path part of a zk://app request, as the page or anything loaded into it can shape it, through
// the scheme's resolver. Whatever the path, nothing outside the ui folder and the files the providers
// name is ever served: the folder's sibling and its parent hold a marker that must never come back.

#include "fuzz_support.h"
#include "zk_scheme.h"

#include <QFile>
#include <QUrl>

namespace {

constexpr char MARKER[] = "sonvey-fuzz-outside-the-ui-folder";

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
}

ZkSchemeHandler* handler;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startQt(argc, argv);
    const QDir root(fuzz::scratch().path());
    fuzz::require(root.mkpath(QStringLiteral("ui/sub")) && root.mkpath(QStringLiteral("ui-private")));
    writeFile(root.filePath(QStringLiteral("ui/index.html")), "<!doctype html><title>home</title>");
    writeFile(root.filePath(QStringLiteral("ui/app.js")), "console.log('app');");
    writeFile(root.filePath(QStringLiteral("ui/sub/page.html")), "<p>sub</p>");
    writeFile(root.filePath(QStringLiteral("outside.txt")), MARKER);
    writeFile(root.filePath(QStringLiteral("ui-private/secret.txt")), MARKER);
    writeFile(root.filePath(QStringLiteral("song.flac")), "fLaC song");
    // Links inside the folder that lead out of it.
    QFile::link(root.filePath(QStringLiteral("outside.txt")), root.filePath(QStringLiteral("ui/escape.txt")));
    QFile::link(root.path(), root.filePath(QStringLiteral("ui/escape-dir")));

    const QString song = root.filePath(QStringLiteral("song.flac"));
    handler = new ZkSchemeHandler(
        root.filePath(QStringLiteral("ui")), [] { return QByteArray(R"({"songs":[]})"); }, nullptr,
        [song](qint64 key, bool art) -> std::optional<LocalFile> {
            if (key == 12 && !art) return LocalFile{song, "audio/flac"};
            return std::nullopt;
        },
        [] { return QByteArray(R"({"count":0,"songs":{}})"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As the web engine hands it over: parsed, with the scheme and host the page's origin has.
    const QUrl url(QStringLiteral("zk://app") + QString::fromUtf8(fuzz::bytes(data, size)),
                   QUrl::TolerantMode);
    const SchemeReply reply = handler->resolve(url);
    if (reply.status == SchemeReply::Ok) fuzz::require(!reply.body.contains(MARKER));
    return 0;
}
