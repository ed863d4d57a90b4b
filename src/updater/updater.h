#pragma once

// The release check, the verified download of the next setup program into the updates folder, and
// its hand-over to that program. Thread-safe for one check or download at a time beside the other
// operations: the callers' busy flag keeps downloads, clean-ups and hand-overs apart.

#include "release.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace http {
class Client;
}

namespace updater {

inline constexpr qint64 CHUNK_BYTES = 1048576;
// The feed's answer is one release's facts and notes: anything larger is not a release feed.
inline constexpr qsizetype FEED_MAX_BYTES = 1048576;
inline constexpr int NOTES_KEPT = 2000;

inline constexpr char CHECKSUM_MISMATCH[] = "the download did not match the published checksum";
inline constexpr char STOPPED_EARLY[] = "the download stopped early";
inline constexpr char NOT_A_SETUP[] = "the downloaded file is not a sonvey player setup";
inline constexpr char NOT_SIGNED[] = "the download is not signed by the sonvey player team";
inline constexpr char LARGER_THAN_ANNOUNCED[] = "the download is larger than announced";
inline constexpr char NOT_ENOUGH_SPACE[] = "not enough free space for the update";

// The most a download may take when the feed states no size: an answer without end must not fill
// the disk that holds the listener's library.
inline constexpr qint64 MAX_UNANNOUNCED_BYTES = qint64(1) << 30;
// Left free beside a download of an announced size, so the library and the logs can still be saved.
inline constexpr qint64 FREE_SPACE_RESERVE = 16 * 1048576;

struct Config
{
    QString feedUrl;
    QString updatesDir;
    // Base64 of the team's raw Ed25519 public key. Empty: the published digest alone vouches for a
    // download, and no signature is asked for.
    QByteArray publicKey;
    // Facts of the running copy: the installed release flavour, the executable's resolved path and
    // the name the application's executable has in an install folder on this platform.
    bool packaged = false;
    QString executablePath;
    QString installedExecutable;
    std::chrono::milliseconds checkTimeout{15000};
    std::chrono::milliseconds downloadConnectTimeout{15000};
    std::chrono::milliseconds downloadReadTimeout{90000};
    qint64 unannouncedLimit = MAX_UNANNOUNCED_BYTES;
    // Bytes free for new files in a folder, negative when unknown; empty: the file system's answer.
    std::function<qint64(const QString& folder)> freeSpace;
    std::shared_ptr<http::Client> client; // empty: one of the updater's own
    std::function<double()> now;          // seconds since the epoch; empty: the clock
};

// The running player's settings: the feed from the build settings (or ZK_UPDATE_URL), the updates
// folder in the data directory, the build's public key and flavour.
Config default_config();

class Updater
{
public:
    using Progress = std::function<void(qint64 done, qint64 total)>;

    explicit Updater(Config config);
    ~Updater();

    // The latest release, or nothing when the feed has none or it carries no setup program.
    // Throws std::runtime_error on network and HTTP failures and on an answer that is not JSON.
    std::optional<Release> check() const;

    // The setup file of a version in the updates folder.
    QString local_file(const QString& version) const;
    // The setup file if a complete, verified download of the release is present.
    std::optional<QString> have(const Release& release) const;
    // Downloads, verifies and records the release's setup program; its path. Throws
    // std::runtime_error with the listener's text on any failure.
    QString download(const Release& release, const Progress& progress = {}) const;

    // The install folder of the running copy, when it is an installed one.
    std::optional<QString> install_dir() const;
    // (setup file, version) of a downloaded update waiting to be installed.
    std::optional<std::pair<QString, QString>> pending() const;
    // Removes the files of downloads that are no longer newer than the running version.
    void cleanup() const;
    // Starts the setup program in update mode, detached; true when it was started.
    bool apply(const QString& setupFile, const QString& version) const;

    // Ends a check or download in flight within a moment, and every later one at once: a closing
    // player must not wait for a slow release host.
    void shutDown() const;

    const Config& config() const { return m_config; }

private:
    double now() const;
    QString sideFileOf(const QString& setupFile) const;
    bool signedDigest(const QString& sha256, const Json& side) const;
    QByteArray fetchSignature(const Release& release) const;
    // Fails with the shortfall when the updates folder's disk cannot take the announced size.
    void checkFreeSpace(const Release& release, const QString& partial) const;
    http::Client& client() const;

    Config m_config;
    mutable std::once_flag m_clientOnce; // the launch-time hand-over needs no network
    mutable std::shared_ptr<http::Client> m_client;
};

} // namespace updater
