// A lyrics directory's files as the lyrics sync or a listener may leave them: the input is one song's
// lyrics file and the user index.json at once, read beside a sound installed directory. The merged
// index goes to the page, which parses it, so it is always JSON whatever the files held.

#include "fuzz_support.h"
#include "json_util.h"
#include "lyrics_files.h"
#include "lyrics_store.h"
#include "song_record.h"

#include <QFile>

namespace {

QString installedDir;
QString userDir;

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    fuzz::require(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::startQt(argc, argv);
    const QDir root(fuzz::scratch().path());
    installedDir = root.filePath(QStringLiteral("installed"));
    userDir = root.filePath(QStringLiteral("user"));
    fuzz::require(root.mkpath(installedDir) && root.mkpath(userDir));
    writeFile(QDir(installedDir).filePath(QStringLiteral("index.json")),
              R"({"synced":1734567000,"count":1,"songs":{"4711":{"t":"Gr\u00f6\u00dfe","a":"Zephra",)"
              R"("e":"Glass Era","d":185,"w":true}}})");
    writeFile(QDir(installedDir).filePath(QStringLiteral("4712.json")),
              R"({"lyrics":"installed","words":null,"offsetMs":0,"id":4712,"title":"Kept"})");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray content = fuzz::bytes(data, size);
    writeFile(QDir(userDir).filePath(QStringLiteral("4711.json")), content);
    writeFile(QDir(userDir).filePath(QStringLiteral("index.json")), content);

    // A new store each time: one that remembers the index would answer from memory when two inputs
    // share a size and a modification time.
    const LyricsStore store(installedDir, userDir, catalog::banned);
    const Json saved = store.get(4711);
    fuzz::require(saved.is_null() || saved.is_object());
    store.get(4712);
    fuzz::require(jsonutil::parse(store.index_bytes()).has_value());
    const Json status = store.status();
    fuzz::require(status["user"] == 1 && status["bundled"] == 1);
    lyrics::read_index(userDir, catalog::banned);
    return 0;
}
