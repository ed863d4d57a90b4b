// Build tool: zips an install tree into the payload and, given a program, attaches the archive to
// its end so the result opens as a ZIP unchanged (offsets count from the archive's own start).
//
//   pack_payload TREE OUTPUT [PROGRAM [ARCHIVE]]
//
// ARCHIVE, when given, also receives the bare archive (tests hand it to the setup program as
// --payload).
// Links in the tree are stored as the files they point at: the setup program refuses link entries.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <minizip/zip.h>

namespace {

constexpr uLong MADE_BY_UNIX = (3 << 8) | 45;
constexpr uLong FLAG_UTF8 = 1 << 11;

int fail(const QString& message)
{
    std::fprintf(stderr, "pack_payload: %s\n", qPrintable(message));
    return 1;
}

bool addFile(zipFile zip, const QString& path, const QString& name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QFileInfo info(path);
    zip_fileinfo entry{};
    const QDateTime modified = info.lastModified();
    entry.tmz_date = {uInt(modified.time().second()),    uInt(modified.time().minute()),
                      uInt(modified.time().hour()),      uInt(modified.date().day()),
                      uInt(modified.date().month() - 1), uInt(modified.date().year())};
    const uLong mode = info.isExecutable() ? 0100755 : 0100644;
    entry.external_fa = mode << 16;
    const QByteArray utf8 = name.toUtf8();
    if (zipOpenNewFileInZip4_64(zip, utf8.constData(), &entry, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6,
                                0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, MADE_BY_UNIX,
                                FLAG_UTF8, file.size() >= 0xffffffffLL) != ZIP_OK)
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (qint64 got; ok && (got = file.read(chunk.data(), chunk.size())) > 0;)
        ok = zipWriteInFileInZip(zip, chunk.constData(), unsigned(got)) == ZIP_OK;
    return zipCloseFileInZip(zip) == ZIP_OK && ok && file.error() == QFileDevice::NoError;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || argc > 5)
        return fail(QStringLiteral("usage: pack_payload TREE OUTPUT [PROGRAM [ARCHIVE]]"));
    const QString tree = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString output = QString::fromLocal8Bit(argv[2]);
    const QString program = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString bareCopy = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();

    QStringList names;
    QDirIterator it(tree, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(tree).relativeFilePath(it.next());
    // Sorted for repeatable archives, the root's files (the executable) first.
    names.sort();
    std::stable_partition(names.begin(), names.end(),
                          [](const QString& name) { return !name.contains('/'); });

    QTemporaryFile archive;
    if (!archive.open()) return fail(QStringLiteral("no temporary file"));
    archive.close();
    zipFile zip = zipOpen64(QFile::encodeName(archive.fileName()).constData(), APPEND_STATUS_CREATE);
    if (!zip) return fail(QStringLiteral("cannot create %1").arg(archive.fileName()));
    bool ok = true;
    for (const QString& name : names) {
        if (!addFile(zip, QDir(tree).filePath(name), name)) {
            fail(QStringLiteral("cannot add %1").arg(name));
            ok = false;
            break;
        }
    }
    if (zipClose(zip, nullptr) != ZIP_OK || !ok) return fail(QStringLiteral("cannot write the archive"));

    if (!bareCopy.isEmpty()) {
        QFile::remove(bareCopy);
        if (!QFile::copy(archive.fileName(), bareCopy))
            return fail(QStringLiteral("cannot write %1").arg(bareCopy));
        // The copy keeps the temporary file's owner-only mode; the archive is no secret.
        QFile(bareCopy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ReadGroup | QFileDevice::ReadOther);
    }

    QFile out(output);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return fail(out.errorString());
    for (const QString& part : {program, archive.fileName()}) {
        if (part.isEmpty()) continue;
        QFile in(part);
        if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("%1: %2").arg(part, in.errorString()));
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 got; (got = in.read(chunk.data(), chunk.size())) > 0;)
            if (out.write(chunk.constData(), got) != got) return fail(out.errorString());
    }
    if (!out.flush()) return fail(out.errorString());
    if (!program.isEmpty())
        out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup);
    return 0;
}
