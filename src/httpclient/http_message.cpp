/*
 * Builds requests, reads answers and encodes text for the HTTP client, without any network access.
 * The factories set method, URL and body, and the chained setters then change that same request
 * and return it. Form fields pass through `formEncode` on their way into the body, whereas the URL
 * is stored as given and `encodeUrl` is a separate step.
 */
#include "http_message.h"

#include <string_view>

namespace http {

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

} // namespace

QByteArray Response::header(QByteArrayView name) const
{
    QByteArray joined;
    bool found = false;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (found) joined += ", ";
        joined += value;
        found = true;
    }
    // Appending a null value leaves `joined` null, so a header that is present but empty gets a
    // non-null empty array to tell it from a missing one.
    if (found && joined.isNull()) joined = QByteArray("");
    return joined;
}

Error::Error(ErrorKind kind, int status, const QString& message)
    : std::runtime_error(message.toStdString()), m_kind(kind), m_status(status)
{}

// Moves the response out, so the result is spent afterwards; on failure the error takes only kind,
// status and message, not the body.
Response Result::value() &&
{
    if (!ok()) throw Error(kind, response.status, message);
    return std::move(response);
}

Request Request::get(const QString& url)
{
    Request request;
    request.url = url;
    return request;
}

Request Request::postForm(const QString& url, const FormFields& fields)
{
    Request request;
    request.method = Method::Post;
    request.url = url;
    request.body = formEncode(fields);
    request.headers.append(Header{"Content-Type", "application/x-www-form-urlencoded"});
    return request;
}

Request Request::postJson(const QString& url, const QByteArray& json)
{
    Request request;
    request.method = Method::Post;
    request.url = url;
    request.body = json;
    request.headers.append(Header{"Content-Type", "application/json"});
    return request;
}

// Appends without replacing: a second `Content-Type` added after `postJson` stands beside the
// first.
Request& Request::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

Request& Request::withHeaders(const Headers& more)
{
    headers.append(more);
    return *this;
}

Request& Request::withTimeouts(std::chrono::milliseconds connect, std::chrono::milliseconds read)
{
    connectTimeout = connect;
    readTimeout = read;
    return *this;
}

Request& Request::followingRedirects(bool follow)
{
    followRedirects = follow;
    return *this;
}

Request& Request::streamTo(ChunkHandler chunk, qsizetype size, HeadHandler head)
{
    onChunk = std::move(chunk);
    chunkSize = size;
    onHead = std::move(head);
    return *this;
}

QByteArray encodeUrl(const QString& url)
{
    // Reserved characters and the unreserved marks: they keep their meaning in the caller's URL.
    static constexpr std::string_view kept = "!#$&'()*+,/:;=?@[]~-._";
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        // A `%` needs two hex digits after it to count as an escape, so a final `%4` becomes
        // `%254`.
        const bool escapeStart =
            c == '%' && i + 2 < utf8.size() && isHexDigit(utf8[i + 1]) && isHexDigit(utf8[i + 2]);
        if (isAsciiAlnum(c) || kept.find(c) != std::string_view::npos || escapeStart) {
            out += c;
        } else {
            // Unsigned, because a negative `char` would give a negative index below; `é` becomes
            // `%C3%A9`.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

QByteArray formEncode(const FormFields& fields)
{
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty()) out += '&';
        // Spaces are spared and then turned into `+`; a real plus is already `%2B` by then, so `a
        // b+c` gives `a+b%2Bc`.
        out += name.toUtf8().toPercentEncoding(" ").replace(' ', '+');
        out += '=';
        out += value.toUtf8().toPercentEncoding(" ").replace(' ', '+');
    }
    return out;
}

} // namespace http
