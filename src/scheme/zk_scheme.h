#pragma once

// The application URL scheme: zk://app gives the page a secure, same-origin home for its files, the
// catalog and lyrics index, the web-channel client script and the audio and covers on the listener's
// disk. Answers come from memory, or for audio and covers from an open file that the engine reads as
// it plays; nothing goes to the network.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QWebEngineUrlSchemeHandler>

#include <functional>
#include <memory>
#include <optional>

class QUrl;
class QWebEngineUrlRequestJob;

inline constexpr char SCHEME[] = "zk";
inline constexpr char ORIGIN[] = "zk://app";

// Registers the scheme with the web engine. Must run before the application object exists.
void register_scheme();

// A file on disk that the local-file provider hands out, with its content type.
struct LocalFile
{
    QString path;
    QByteArray mime;
};

// The whole answer to one request, before it is put on a request job.
struct SchemeReply
{
    enum Status { Ok, NotFound, Failed };

    Status status = NotFound;
    QByteArray body;
    QByteArray mime;
    QString error; // what went wrong and its details, only when Failed
    // A file answer: open for reading, handed to the engine as it is. The engine reads it in pieces
    // and seeks in it for byte ranges, so a long song neither sits in memory nor stalls the GUI thread.
    std::unique_ptr<QFile> file;
};

class ZkSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT

public:
    // The served catalog bytes as they are now; empty while there is no catalog. Called at every
    // catalog request. Returning the catalog's own implicitly shared QByteArray hands the bytes over
    // without a copy.
    using CatalogBytesProvider = std::function<QByteArray()>;
    // A positive key names a downloaded song, a negative one a local song; `art` asks for its cover.
    using LocalFileProvider = std::function<std::optional<LocalFile>(qint64 key, bool art)>;
    using LyricsIndexProvider = std::function<QByteArray()>;

    ZkSchemeHandler(const QString& uiFolder, CatalogBytesProvider catalogBytes, QObject* parent = nullptr,
                    LocalFileProvider localFile = {}, LyricsIndexProvider lyricsIndex = {});

    void requestStarted(QWebEngineUrlRequestJob* job) override;

    // Decides the answer to one request URL. Failures are logged here; not-found answers are not.
    SchemeReply resolve(const QUrl& url) const;

private:
    SchemeReply route(const QUrl& url) const;
    SchemeReply uiFile(const QString& path) const;
    SchemeReply diskFile(qint64 key, bool art) const;

    QString uiDir; // canonical; empty when the folder did not exist at construction
    CatalogBytesProvider catalogBytes;
    LocalFileProvider localFile;
    LyricsIndexProvider lyricsIndex;
    QByteArray webChannelScript;
};
