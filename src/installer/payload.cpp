/*
 * Walks a ZIP archive's directory once, sorting its files into an accepted list and a refused list
 * with reasons, and later streams accepted ones on request. open() must come before read(), which
 * jumps to an entry by the directory position open() saved in it. A bad name or a link costs just
 * that entry, while damage, an impossible size or a repeated name throws. One minizip handle with
 * one current file serves the whole object, so a sink must not call read() on the same Payload.
 */
#include "identity.h"
#include "install_error.h"
#include "install_ops.h"
#include "payload.h"
#include "qt_unzip.h"
#include "release_flavour.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <minizip/unzip.h>

namespace installer {

namespace {

using Kind = InstallError::Kind;

// The high byte of a record's "made by" field. With 3 there, the upper 16 bits of external_fa hold
// a Unix mode: 0120777 & MODE_TYPE gives 0120000, a link.
constexpr uLong HOST_UNIX = 3;
constexpr uLong MODE_TYPE = 0170000;
constexpr uLong MODE_LINK = 0120000;
constexpr uLong FLAG_ENCRYPTED = 1;
// Far beyond any real payload; keeps the sum of stated sizes from overflowing.
constexpr quint64 LARGEST_ENTRY = quint64(1) << 48;

bool isDeviceName(const QString& segment)
{
    // Windows reserves these names whatever the extension, so "nul.txt" matches while "null" and
    // "com10" don't.
    static const QRegularExpression device(QStringLiteral("^(con|prn|aux|nul|com[0-9]|lpt[0-9])(\\..*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    return device.match(segment).hasMatch();
}

// An archive without entries is its end record alone, at the very start of the file, where
// minizip's search never looks (it stops one byte short of offset 0).
bool isBareEndRecord(const QString& path)
{
    QFile file(path);
    // The fixed part is 22 bytes and a 16-bit field gives the comment's length, so a lone end
    // record spans 22 to 65557 bytes.
    if (!file.open(QIODevice::ReadOnly) || file.size() < 22 || file.size() > 22 + 0xffff) return false;
    const QByteArray bytes = file.readAll();
    const auto u16 = [&](int at) { return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8); };
    // Offsets 8 and 10 count the entries, 20 holds the comment length. The record must fill the
    // file exactly: without a comment, 22 + 0 == 22.
    return bytes.startsWith("PK\x05\x06") && u16(8) == 0 && u16(10) == 0 && 22 + u16(20) == bytes.size();
}

InstallError damaged(const QString& name, const QString& what)
{
    return InstallError(Kind::Payload, QStringLiteral("the setup file is damaged (%1: %2)").arg(name, what));
}

} // namespace

QString entry_refusal(const QString& name)
{
    if (name.isEmpty()) return QStringLiteral("empty name");
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return QStringLiteral("control character in the name");
    if (name.startsWith(QLatin1Char('/'))) return QStringLiteral("absolute name");
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return QStringLiteral("drive prefix");
    if (name.contains(QLatin1Char(':'))) return QStringLiteral("colon in the name");
    // Splitting knows only "/", so the caller must have turned "\" into it, or "a\..\b" would pass
    // as one segment. Empty parts are kept, which catches "a//b" and a closing slash.
    for (const QString& segment : name.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) return QStringLiteral("leaves the install folder");
        if (segment.isEmpty() || segment == QLatin1String("."))
            return QStringLiteral("empty or dot folder name");
        for (const char c : {'<', '>', '"', '|', '?', '*'})
            if (segment.contains(QLatin1Char(c))) return QStringLiteral("a character windows refuses");
        // Windows drops a trailing dot or blank, so such a name would alias another file.
        if (segment.endsWith(QLatin1Char('.')) || segment.endsWith(QLatin1Char(' ')))
            return QStringLiteral("trailing dot or blank");
        if (isDeviceName(segment)) return QStringLiteral("a windows device name");
    }
    return {};
}

Payload::Payload(QString path) : m_path(std::move(path)) {}

Payload::~Payload()
{
    if (m_archive) unzClose(m_archive);
}

// Run once per object: the lists and the byte total only grow here, and a second call would
// replace the handle.
void Payload::open()
{
    if (!QFile::exists(m_path))
        throw InstallError(Kind::Payload, QStringLiteral("the setup file is missing"), m_path);
    m_archive = qt_unzip::open_archive(m_path);
    // The handle stays null and both lists empty: a valid payload with nothing in it, for which
    // read() throws.
    if (!m_archive && isBareEndRecord(m_path)) return;
    if (!m_archive)
        throw InstallError(Kind::Payload, QStringLiteral("the setup file holds no readable archive"), m_path);

    // Names are compared as Windows compares them: two that differ only in case are one file there.
    QSet<QString> seen;
    // An archive without entries has no first entry to go to, which minizip reports as damage.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(m_archive, &global) != UNZ_OK)
        throw InstallError(Kind::Payload, QStringLiteral("the setup file's archive is damaged"), m_path);
    if (global.number_entry == 0) return;
    int step = unzGoToFirstFile(m_archive);
    for (; step == UNZ_OK; step = unzGoToNextFile(m_archive)) {
        unz_file_info64 info{};
        // The first call only learns the name's length, the second fills the buffer. A break
        // leaves step at UNZ_OK, which the check after the loop reports as damage.
        if (unzGetCurrentFileInfo64(m_archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        QByteArray raw(qsizetype(info.size_filename), '\0');
        if (unzGetCurrentFileInfo64(m_archive, &info, raw.data(), uLong(raw.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            break;
        // Stateless makes a sequence cut off at the name's end an error instead of a remainder
        // kept for a next call. hasError() counts only once the result has been turned into a
        // QString.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString name = utf8.decode(raw);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const QString shown = QString(name).replace(QChar(0), QLatin1Char('?'));
        if (utf8.hasError()) {
            m_refused.append({shown, QStringLiteral("name is not utf-8")});
            continue;
        }
        if (name.endsWith(QLatin1Char('/'))) continue;

        QString reason = entry_refusal(name);
        if (reason.isEmpty() && (info.version >> 8) == HOST_UNIX &&
            ((info.external_fa >> 16) & MODE_TYPE) == MODE_LINK)
            reason = QStringLiteral("symbolic link");
        if (reason.isEmpty() && (info.flag & FLAG_ENCRYPTED)) reason = QStringLiteral("encrypted");
        if (reason.isEmpty() && info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            reason = QStringLiteral("unknown compression method %1").arg(info.compression_method);
        if (!reason.isEmpty()) {
            m_refused.append({shown, reason});
            continue;
        }
        if (info.uncompressed_size > LARGEST_ENTRY) throw damaged(name, QStringLiteral("impossible size"));
        // Only accepted entries reach the set, so a refused name doesn't count as the first of
        // two. "UI/a.qml" and "ui/A.qml" share a key and throw.
        const QString key = name.toCaseFolded();
        if (seen.contains(key))
            throw InstallError(Kind::Payload, QStringLiteral("the setup file names %1 twice").arg(name),
                               m_path);
        seen.insert(key);

        unz64_file_pos position{};
        unzGetFilePos64(m_archive, &position);
        const bool executable = (info.version >> 8) == HOST_UNIX && ((info.external_fa >> 16) & 0111) != 0;
        m_entries.append({name, qint64(info.uncompressed_size), executable, position.pos_in_zip_directory,
                          position.num_of_file});
        m_bytes += qint64(info.uncompressed_size);
    }
    if (step != UNZ_END_OF_LIST_OF_FILE)
        throw InstallError(Kind::Payload, QStringLiteral("the setup file's archive is damaged"), m_path);
}

// The sink gets each piece before the checksum is known, so its output counts only once read() has
// returned. The pointer it gets holds just for that call. The chunk must be above 0 and fit an
// int.
void Payload::read(const PayloadEntry& entry, const std::function<void(const char*, qint64)>& sink,
                   qint64 chunk)
{
    unz64_file_pos position{entry.directoryOffset, entry.number};
    if (!m_archive || unzGoToFilePos64(m_archive, &position) != UNZ_OK ||
        unzOpenCurrentFile(m_archive) != UNZ_OK)
        throw damaged(entry.name, QStringLiteral("cannot open the entry"));
    // The entry is closed on every way out, a failing sink included.
    struct Closer
    {
        void* archive;
        bool open = true;
        ~Closer()
        {
            if (open) unzCloseCurrentFile(archive);
        }
    } closer{m_archive};

    if (m_buffer.size() < chunk) m_buffer.resize(chunk);
    qint64 done = 0;
    for (;;) {
        const int got = unzReadCurrentFile(m_archive, m_buffer.data(), unsigned(chunk));
        if (got < 0) throw damaged(entry.name, QStringLiteral("unreadable data (%1)").arg(got));
        if (got == 0) break;
        done += got;
        // Stated sizes decide the progress total and the space check: an entry may not outgrow its own.
        if (done > entry.size) throw damaged(entry.name, QStringLiteral("more data than stated"));
        sink(m_buffer.constData(), got);
    }
    if (done != entry.size) throw damaged(entry.name, QStringLiteral("less data than stated"));
    // minizip compares the checksum on closing a fully read entry. The destructor would drop that
    // result, so it is disarmed and the close is done by hand.
    closer.open = false;
    if (unzCloseCurrentFile(m_archive) != UNZ_OK)
        throw damaged(entry.name, QStringLiteral("checksum mismatch"));
}

QString stamped_version(Payload& payload)
{
    const QString name = QLatin1String(INTERNAL_DIR) + u'/' + QLatin1String(identity::VERSION_STAMP);
    for (const PayloadEntry& entry : payload.entries()) {
        // The match is exact, case included, and a stamp above 64 bytes is passed over as if
        // absent. A damaged one throws from read().
        if (entry.name != name || entry.size > 64) continue;
        QByteArray text;
        payload.read(entry, [&text](const char* data, qint64 size) { text.append(data, size); });
        return paths::stamp_text_version(text);
    }
    return {};
}

} // namespace installer
