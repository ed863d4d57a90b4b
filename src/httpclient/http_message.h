#pragma once

// Requests, answers and failures of the shared HTTP client, and the URL and form encodings it uses.
// Plain values: nothing here touches the network.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <utility>

namespace http {

using Header = std::pair<QByteArray, QByteArray>;
using Headers = QList<Header>;
using FormFields = QList<std::pair<QString, QString>>;

struct Response
{
    int status = 0; // 0 when no answer arrived
    QByteArray reason;
    QByteArray url;  // where the answer came from, after any redirects
    Headers headers; // names lower-cased, in the order they arrived
    QByteArray body; // empty when the body was streamed to the caller

    // The value of a header, names compared without case; repeated headers joined by ", ".
    // Null when the answer has no such header.
    QByteArray header(QByteArrayView name) const;
};

enum class ErrorKind {
    None,
    Transport, // no usable answer: connect, read, time-out, dropped connection, TLS
    Status,    // an answer with status 400 or above (also a 5xx that outlasted the retries)
    Aborted,   // the caller's stream handler asked to stop
    Invalid,   // the request could not be sent as given (malformed URL or header)
};

class Error : public std::runtime_error
{
public:
    Error(ErrorKind kind, int status, const QString& message);
    ErrorKind kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    ErrorKind m_kind;
    int m_status;
};

struct Result
{
    ErrorKind kind = ErrorKind::None;
    QString message;   // why it failed; empty on success
    Response response; // also filled for status failures, so callers can read the error body

    bool ok() const { return kind == ErrorKind::None; }
    int status() const { return response.status; }
    // The response, or the failure thrown as an `Error`.
    Response value() &&;
};

// Called once with the status and headers before the first chunk of a streamed body; false stops.
using HeadHandler = std::function<bool(const Response& head)>;
// Called with each piece of a streamed body; false stops the transfer.
using ChunkHandler = std::function<bool(QByteArrayView chunk)>;

struct Request
{
    enum class Method { Get, Post };

    Method method = Method::Get;
    QString url; // used as written, see `encodeUrl`
    Headers headers;
    QByteArray body;
    std::chrono::milliseconds connectTimeout{30000};
    std::chrono::milliseconds readTimeout{30000}; // longest wait for any data once connected
    bool followRedirects = false;
    // Streaming: answers below 400 go to the handlers instead of `Response::body`; error answers
    // are still collected into the body. `chunkSize` > 0 hands over pieces of exactly that size
    // (the last one may be shorter).
    HeadHandler onHead;
    ChunkHandler onChunk;
    qsizetype chunkSize = 0;
    // A body collected into `Response::body` (not streamed) may not pass this many bytes: the
    // transfer ends as `Aborted` "answer larger than N bytes" as soon as the body or its stated
    // length passes it, and nothing more is read. 0: no limit.
    qsizetype maxBodyBytes = 0;

    static Request get(const QString& url);
    // UTF-8 `application/x-www-form-urlencoded` body.
    static Request postForm(const QString& url, const FormFields& fields);
    static Request postJson(const QString& url, const QByteArray& json);

    Request& withHeader(const QByteArray& name, const QByteArray& value);
    Request& withHeaders(const Headers& more);
    Request& withTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read);
    Request& followingRedirects(bool follow = true);
    Request& streamTo(ChunkHandler chunk, qsizetype chunkSize = 0, HeadHandler head = {});
};

// The URL as the caller wrote it, with only the characters that may not stand in a URL as they are
// (spaces, `"<>\^`{|}`, controls, non-ASCII as UTF-8) percent-encoded. Reserved characters and
// existing `%XX` escapes are kept; a `%` that starts no escape becomes `%25`.
QByteArray encodeUrl(const QString& url);

// `name=value` pairs joined by `&`, UTF-8, spaces as `+`, everything but letters, digits and `-._~`
// percent-encoded.
QByteArray formEncode(const FormFields& fields);

} // namespace http
