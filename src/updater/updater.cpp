/*
 * Asks a release feed for the latest setup program, downloads it into the updates folder and
 * starts it. A download streams into a ".part" file, is checked for digest, size, kind and
 * signature, is renamed to ".exe" and is then recorded in a ".json" side file. That side file
 * carries the state from one run to the next: have(), pending() and cleanup() judge a setup by it,
 * and apply() checks the file against it again before the start. In memory there are just the
 * settings and one HTTP client, made on first use.
 */
#include "http_client.h"
#include "logging.h"
#include "process_start.h"
#include "setup_archive.h"
#include "sha256.h"
#include "side_file.h"
#include "signature.h"
#include "updater.h"
#include "version.h"
#include "write_all.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStorageInfo>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace updater {

namespace {

// local_file() builds names with this prefix and sideFiles() filters by it. If the two differed,
// pending() and cleanup() would no longer find the downloads.
constexpr char SETUP_PREFIX[] = "sonveyplayer-setup-";

// Failures leave as std::runtime_error holding UTF-8 text, which download() turns back into a
// QString with fromUtf8 when it catches one from fetchSignature().
[[noreturn]] void fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

QByteArray userAgent()
{
    return QByteArray("sonveyplayer/") + version::APP_VERSION().toUtf8();
}

// The version names files in the updates folder; a feed's text must not be able to reach outside
// it or name something odd there.
bool usableInFileName(const QString& version)
{
    // With separators outside the allowed set below and ".." refused here, local_file() stays
    // inside the updates folder. "2.2.0-rc1" passes, while "../x" and ".hidden" do not.
    if (version.isEmpty() || version.startsWith(u'.') || version.contains(QLatin1String(".."))) return false;
    return std::all_of(version.begin(), version.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               c == u'.' || c == u'-' || c == u'_' || c == u'+';
    });
}

QString withSuffix(const QString& setupFile, const char* suffix)
{
    // Drops the four characters of ".exe", so the name must end in it:
    // "sonveyplayer-setup-2.1.0.exe" with ".json" gives "sonveyplayer-setup-2.1.0.json".
    return setupFile.chopped(4) + QLatin1String(suffix);
}

// The side file's version as text, as the side file's writer may have spelled it.
QString versionText(const Json& side)
{
    // A version stored as the JSON number 2.1 reads as "2.1". A missing or null one gives empty
    // text, which version::newer() takes as (0).
    const Json* value = jsonutil::member(side, "version");
    if (!value || value->is_null()) return {};
    return value->is_string() ? jsonutil::toQString(value->get<std::string>())
                              : jsonutil::toQString(value->dump());
}

QString textOf(const Json& side, const char* key)
{
    const Json* value = jsonutil::member(side, key);
    return value && value->is_string() ? jsonutil::toQString(value->get<std::string>()) : QString();
}

// The side file's size; nothing when it is missing or not a whole number, which never matches.
std::optional<qint64> sizeOf(const Json& side)
{
    const Json* value = jsonutil::member(side, "size");
    if (!value || !value->is_number_integer()) return std::nullopt;
    return value->get<qint64>();
}

// At most the first `count` characters, never half of a surrogate pair.
QString firstCharacters(const QString& text, int count)
{
    // Counts a surrogate pair as one character but two units: for a letter, an emoji and a letter
    // with count 2, units goes 1, then 3, and the cut falls after the whole emoji.
    qsizetype units = 0;
    for (int characters = 0; units < text.size() && characters < count; ++characters)
        units += text[units].isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    return text.left(units);
}

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

// Side files in the updates folder, matched without regard to letter case as the platform's file
// names are; nothing when the folder cannot be listed.
std::optional<QStringList> sideFiles(const QString& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator it(fsPath(folder), error);
    if (error) {
        // A folder that does not exist yet simply holds no downloads, so it gives an empty list.
        // Other errors give nothing, which callers must not mistake for an empty folder.
        if (error == std::errc::no_such_file_or_directory) return QStringList();
        return std::nullopt;
    }
    QStringList found;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        if (name.startsWith(QLatin1String(SETUP_PREFIX), Qt::CaseInsensitive) &&
            name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive))
            found << QDir(folder).filePath(name);
    }
    // A failed increment turns the iterator into the end iterator, so the loop can finish with the
    // error set. Without this test a partial list would pass for the whole one.
    if (error) return std::nullopt;
    return found;
}

} // namespace

// The client is taken from m_config, not from the parameter, which has been moved from by then.
// This relies on m_config being declared before m_client.
Updater::Updater(Config config) : m_config(std::move(config)), m_client(m_config.client) {}

http::Client& Updater::client() const
{
    // Const methods on several threads may come here first at the same moment, and call_once lets
    // one of them create the client while the others wait. A client given in the settings is kept
    // as it is.
    std::call_once(m_clientOnce, [this] {
        if (m_client) return;
        http::Client::Config clientConfig;
        clientConfig.retry = http::RetryPolicy::none();
        clientConfig.log = &lcUpdater;
        m_client = std::make_shared<http::Client>(clientConfig);
    });
    return *m_client;
}

Updater::~Updater() = default;

void Updater::shutDown() const
{
    // Goes through client(), so a client is created even if none was needed yet, and the one shut
    // down is the same one that a later check or download gets.
    client().shutDown();
}

double Updater::now() const
{
    // Seconds with a fraction, so 1500 ms after the epoch is 1.5. The side file's "at" and "tried"
    // are written in this unit.
    return m_config.now ? m_config.now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

std::optional<Release> Updater::check() const
{
    http::Request request = http::Request::get(m_config.feedUrl)
                                .withHeader("User-Agent", userAgent())
                                .withHeader("Accept", "application/vnd.github+json")
                                .withTimeouts(m_config.checkTimeout, m_config.checkTimeout)
                                .followingRedirects();
    request.maxBodyBytes = FEED_MAX_BYTES;
    const http::Result result = client().perform(request);
    // Must come before the general failure test: a feed that answers 404 has no release to offer,
    // which is a normal outcome, while other error statuses are thrown.
    if (result.kind == http::ErrorKind::Status && result.status() == 404) return std::nullopt;
    if (!result.ok()) fail(result.message);
    const std::optional<Json> feed = jsonutil::parse(result.response.body);
    if (!feed || !feed->is_object()) fail(QStringLiteral("the release feed did not answer with JSON"));
    std::optional<Release> release = release_from_feed(*feed);
    // A release without a usable setup program is logged and returned as nothing, so the caller
    // sees the same answer as for a feed without a release.
    if (!release) {
        const Json* tag = jsonutil::member(*feed, "tag_name");
        qCInfo(lcUpdater, "latest release %s has no %s",
               tag && tag->is_string() ? tag->get<std::string>().c_str() : "", ASSET);
    }
    return release;
}

QString Updater::local_file(const QString& version) const
{
    return QDir(m_config.updatesDir).filePath(QLatin1String(SETUP_PREFIX) + version + QLatin1String(".exe"));
}

QString Updater::sideFileOf(const QString& setupFile) const
{
    return withSuffix(setupFile, ".json");
}

bool Updater::signedDigest(const QString& sha256, const Json& side) const
{
    // Without a configured key the digest alone decides. With one, a side file lacking "signature"
    // gives empty text, which decodes to 0 bytes instead of 64 and is refused.
    if (m_config.publicKey.isEmpty()) return true;
    return signature_valid(m_config.publicKey, QByteArray::fromHex(sha256.toLatin1()),
                           textOf(side, "signature").toLatin1());
}

std::optional<QString> Updater::have(const Release& release) const
{
    // A release without a published digest cannot be matched to a file, so it counts as not
    // present. The version is tested before local_file() makes a path of it.
    if (!usableInFileName(release.version) || release.sha256.isEmpty()) return std::nullopt;
    const QString setup = local_file(release.version);
    const QFileInfo info(setup);
    if (!info.isFile()) return std::nullopt;
    const Json side = read_side_file(sideFileOf(setup));
    // Compares the record and the file's size with the release without hashing the file, which
    // keeps this call cheap. apply() hashes the content before the hand-over.
    if (versionText(side) != release.version || textOf(side, "sha256") != release.sha256) return std::nullopt;
    if (sizeOf(side) != info.size() || !signedDigest(release.sha256, side)) return std::nullopt;
    return setup;
}

QByteArray Updater::fetchSignature(const Release& release) const
{
    if (release.signatureUrl.isEmpty()) fail(QString::fromLatin1(NOT_SIGNED));
    http::Request request = http::Request::get(release.signatureUrl)
                                .withHeader("User-Agent", userAgent())
                                .withTimeouts(m_config.downloadConnectTimeout, m_config.downloadReadTimeout)
                                .followingRedirects();
    // A 64-byte signature is 88 characters in base64, so this bound leaves ample room for white
    // space while keeping a wrong answer small.
    request.maxBodyBytes = 4096;
    const http::Result result = client().perform(request);
    // An error status, such as 404 for the signature's address, is reported as an unsigned
    // release. A failed connection or a timeout keeps its own message, as it says nothing about
    // the signature.
    if (result.kind == http::ErrorKind::Status) fail(QString::fromLatin1(NOT_SIGNED));
    if (!result.ok()) fail(result.message);
    return result.response.body;
}

QString Updater::download(const Release& release, const Progress& progress) const
{
    // have() returns nothing both for an absent file and for a release it cannot judge. The two
    // tests after this turn the second case into an error text before anything on disk is touched.
    if (const std::optional<QString> present = have(release)) return *present;
    if (release.sha256.isEmpty()) fail(QString::fromLatin1(CHECKSUM_MISMATCH));
    if (!usableInFileName(release.version))
        fail(QStringLiteral("the release version \"%1\" cannot name a file").arg(release.version));

    const QString setup = local_file(release.version);
    const QString side = sideFileOf(setup);
    const QString partial = withSuffix(setup, ".part");
    QDir folder(m_config.updatesDir);
    if (!folder.mkpath(QStringLiteral(".")))
        fail(QStringLiteral("cannot create the updates folder %1").arg(m_config.updatesDir));
    // Only this version's three files stay: the files of every other version go.
    const QStringList keep{QFileInfo(setup).fileName(), QFileInfo(side).fileName(),
                           QFileInfo(partial).fileName()};
    for (const QString& name :
         folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (keep.contains(name)) continue;
        // A link to a folder takes the other branch, so removeRecursively() is not run on the
        // folder it points to.
        if (QFileInfo(folder.filePath(name)).isDir() && !QFileInfo(folder.filePath(name)).isSymLink())
            QDir(folder.filePath(name)).removeRecursively();
        else
            folder.remove(name);
    }

    // Runs after the sweep, so the space of removed versions counts as free, and before the
    // partial file is opened, as opening truncates it and its old size is part of the sum.
    checkFreeSpace(release, partial);

    // A body is read only up to the size the feed announced, or a bound when it announced none.
    const qint64 limit = release.size > 0 ? release.size : m_config.unannouncedLimit;
    const QString tooLarge = release.size > 0
                                 ? QString::fromLatin1(LARGER_THAN_ANNOUNCED)
                                 : QStringLiteral("the download is larger than %1 MiB").arg(limit / 1048576);
    QFile file(partial);
    // Unbuffered, so bytes reach the file system with the chunk they came in and a full disk shows
    // up in the handler, which can stop the transfer there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));
    // Set by the handlers, which stop the transfer; the partial file goes with these failures, as
    // it holds bytes no download can use and may have filled the disk.
    QString failure;
    Sha256 hash;
    qint64 done = 0;
    qint64 total = 0;
    http::Request request =
        http::Request::get(release.url)
            .withHeader("User-Agent", userAgent())
            .withTimeouts(m_config.downloadConnectTimeout, m_config.downloadReadTimeout)
            .followingRedirects()
            .streamTo(
                [&](QByteArrayView chunk) {
                    // Tested before the write, so the file stays within the limit. With limit 100
                    // and done 90, a chunk of 10 passes and one of 11 is refused. As done does not
                    // exceed limit, the subtraction cannot go negative.
                    if (chunk.size() > limit - done) {
                        failure = tooLarge;
                        return false;
                    }
                    if (const QString error = write_all(file, chunk); !error.isEmpty()) {
                        failure = QStringLiteral("cannot write %1: %2").arg(partial, error);
                        return false;
                    }
                    // Hashed and counted after the write succeeded, so the digest and done
                    // describe exactly the bytes put into the file, without reading it back.
                    hash.addData(chunk);
                    done += chunk.size();
                    if (progress) progress(done, total);
                    return true;
                },
                CHUNK_BYTES,
                [&](const http::Response& head) {
                    // Refuses an oversized answer by its header, before its body is written. A
                    // missing or unreadable length is accepted here, as the chunk handler enforces
                    // the same limit.
                    bool isNumber = false;
                    const qint64 length = head.header("content-length").trimmed().toLongLong(&isNumber);
                    if (isNumber && length > limit) {
                        failure = tooLarge;
                        return false;
                    }
                    // The total for progress reports falls back to the announced size, and stays 0
                    // when neither the answer nor the feed states one.
                    total = isNumber && length > 0 ? length : release.size;
                    return true;
                });
    const http::Result result = client().perform(request);
    // Closed before the file is inspected and renamed. A write error that shows up at closing is
    // caught by the file.error() test below.
    file.close();
    auto refuse = [&](const QString& text) {
        QFile::remove(partial);
        fail(text);
    };
    // Looked at before the transfer's result, so a stop asked for by a handler is reported with
    // the handler's reason and not as a network failure.
    if (!failure.isEmpty()) refuse(failure);
    // Uses fail() and not refuse(): after a network failure the partial file stays. The next
    // attempt truncates it, and checkFreeSpace() counts its bytes as available.
    if (!result.ok()) fail(result.message);
    if (file.error() != QFileDevice::NoError)
        refuse(QStringLiteral("cannot write %1: %2").arg(partial, file.errorString()));

    const QByteArray digest = hash.result();
    // toHex() writes lower-case digits, so the release's digest must be lower-case hex to match.
    if (QString::fromLatin1(digest.toHex()) != release.sha256) refuse(QString::fromLatin1(CHECKSUM_MISMATCH));
    if (release.size > 0 && done != release.size) refuse(QString::fromLatin1(STOPPED_EARLY));
    if (!is_setup_archive(partial)) refuse(QString::fromLatin1(NOT_A_SETUP));
    QByteArray signature;
    if (!m_config.publicKey.isEmpty()) {
        // fetchSignature() throws without knowing of the partial file. Catching here lets refuse()
        // delete the file before the same text goes on to the caller.
        try {
            signature = fetchSignature(release).trimmed();
        } catch (const std::runtime_error& failure) {
            refuse(QString::fromUtf8(failure.what()));
        }
        if (!signature_valid(m_config.publicKey, digest, signature)) refuse(QString::fromLatin1(NOT_SIGNED));
    }

    std::error_code error;
    // The ".exe" name appears once the checks have passed, and the record follows it. A stop
    // between the two leaves a setup without its new record, which costs another download at most.
    std::filesystem::rename(fsPath(partial), fsPath(setup), error);
    if (error)
        refuse(QStringLiteral("cannot keep the download: %1").arg(QString::fromStdString(error.message())));
    Json record = {{"version", release.version.toStdString()},
                   {"sha256", release.sha256.toStdString()},
                   {"size", done},
                   {"notes", firstCharacters(release.notes, NOTES_KEPT).toStdString()},
                   {"at", now()}};
    // Kept so that have() and apply() can check the signature later without the network.
    if (!signature.isEmpty()) record["signature"] = signature.toStdString();
    if (const QString failure = write_side_file(side, record); !failure.isEmpty())
        fail(QStringLiteral("cannot record the download: %1").arg(failure));
    return setup;
}

void Updater::checkFreeSpace(const Release& release, const QString& partial) const
{
    if (release.size <= 0) return;
    // A caller-supplied function replaces the file system's answer, and both report a negative
    // number when the free space is unknown.
    qint64 free = m_config.freeSpace ? m_config.freeSpace(m_config.updatesDir)
                                     : QStorageInfo(m_config.updatesDir).bytesAvailable();
    if (free < 0) return; // unknown: the bounded read still keeps the download to its size
    // A partial file of an earlier attempt is truncated, so its bytes are there to take.
    free += QFileInfo(partial).isFile() ? QFileInfo(partial).size() : 0;
    // For a release of 50000000 bytes, 66777216 are needed. With 60000000 free the shortfall is
    // 6777216, reported as 6.8 MB.
    const qint64 needed = release.size + FREE_SPACE_RESERVE;
    if (free >= needed) return;
    fail(QStringLiteral("%1: %2 more needed")
             .arg(QLatin1String(NOT_ENOUGH_SPACE),
                  QLocale::c().formattedDataSize(needed - free, 1, QLocale::DataSizeSIFormat)));
}

std::optional<QString> Updater::install_dir() const
{
    if (!m_config.packaged || m_config.executablePath.isEmpty()) return std::nullopt;
    const QString folder = QFileInfo(m_config.executablePath).absolutePath();
    // The packaged flag alone is not enough: the folder must also hold an executable with the
    // installed name, since this folder is what apply() passes to the setup program.
    if (!QFileInfo(QDir(folder).filePath(m_config.installedExecutable)).isFile()) return std::nullopt;
    return folder;
}

std::optional<std::pair<QString, QString>> Updater::pending() const
{
    std::optional<QStringList> sides = sideFiles(m_config.updatesDir);
    if (!sides) return std::nullopt;
    // Directory iteration has no fixed order, and the first match below wins, so sorting makes the
    // choice repeatable.
    std::sort(sides->begin(), sides->end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& sidePath : *sides) {
        // Removes the five characters of ".json", which sideFiles() matched in either letter case.
        const QString setup = sidePath.chopped(5) + QLatin1String(".exe");
        const Json side = read_side_file(sidePath);
        const QString version = versionText(side);
        const QFileInfo info(setup);
        const Json* tried = jsonutil::member(side, "tried");
        // Offers a setup by its record and size alone, without hashing it. The digest and
        // signature are left to apply(), which must run before the file is started.
        if (info.isFile() && version::newer(version) && jsonutil::isEmpty(tried) &&
            sizeOf(side) == info.size())
            return std::pair{setup, version};
    }
    return std::nullopt;
}

void Updater::cleanup() const
{
    const std::optional<QStringList> sides = sideFiles(m_config.updatesDir);
    if (!sides) return;
    for (const QString& sidePath : *sides) {
        // A side file that cannot be read has no version, counts as (0) and is therefore cleaned
        // up like an outdated one.
        if (version::newer(versionText(read_side_file(sidePath)))) continue;
        const QString base = sidePath.chopped(5);
        // The setup goes first. If it cannot be removed, the return below leaves its side file in
        // place, and a later cleanup finds the pair again through it. Removing a file that does
        // not exist is not an error.
        for (const QString& path : {base + QLatin1String(".exe"), sidePath, base + QLatin1String(".part")}) {
            std::error_code error;
            std::filesystem::remove(fsPath(path), error);
            if (error) return;
        }
    }
}

bool Updater::apply(const QString& setupFile, const QString& version) const
{
    const std::optional<QString> folder = install_dir();
    if (!folder || !QFileInfo(setupFile).isFile()) return false;
    const QString sidePath = sideFileOf(setupFile);
    Json side = read_side_file(sidePath);
    const QString expected = textOf(side, "sha256");
    const std::optional<QString> actual = sha256_of_file(setupFile);
    // The file may have changed since the download, so its content is hashed again. An absent
    // recorded digest is refused, and a file that cannot be hashed gives no value, which does not
    // equal the recorded text.
    if (expected.isEmpty() || actual != expected) {
        qCWarning(lcUpdater, "update %s not handed over: %s does not match its recorded digest",
                  qUtf8Printable(version), qUtf8Printable(setupFile));
        return false;
    }
    if (!signedDigest(*actual, side)) {
        qCWarning(lcUpdater, "update %s not handed over: %s", qUtf8Printable(version), NOT_SIGNED);
        return false;
    }
    // Marked before the start, so a setup program that fails to start is not tried again at launch.
    side["tried"] = now();
    // Without a saved mark the setup is not started, because pending() would have no trace of the
    // attempt and could offer the same file again at the next launch.
    if (const QString failure = write_side_file(sidePath, side); !failure.isEmpty()) {
        qCWarning(lcUpdater, "could not start the update: %s", qUtf8Printable(failure));
        return false;
    }
    // A download arrives without the execute permission that a program needs outside Windows.
    QFile::setPermissions(setupFile,
                          QFile::permissions(setupFile) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    // The setup program learns from the arguments which folder to update. It runs detached, so a
    // true result means that it was started, not that the update is finished.
    const std::string error = platform::startDetached(fsPath(setupFile), {"--update", folder->toStdString()},
                                                      fsPath(m_config.updatesDir));
    if (!error.empty()) {
        qCWarning(lcUpdater, "could not start the update: %s", error.c_str());
        return false;
    }
    qCInfo(lcUpdater, "update %s handed to %s", qUtf8Printable(version), qUtf8Printable(setupFile));
    return true;
}

} // namespace updater
