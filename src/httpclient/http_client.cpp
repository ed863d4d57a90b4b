/*
 * Performs blocking HTTP requests with libcurl on the calling thread. Client::perform checks the
 * headers, borrows an easy handle for the URL's origin, points libcurl's callbacks at one Transfer
 * and repeats the attempt while the failure allows it. The callbacks collect the answer in that
 * Transfer or stream its body to the request's handlers, and perform turns the flags they leave
 * into a Result. Threads using one client share its idle handles, its DNS and TLS session caches
 * and the shutDown flag, which ends running transfers and the default back-off wait.
 */
#include "http_client.h"
#include "logging.h"

#include <QUrl>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <curl/curl.h>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace http {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl's global set-up has to come before its other calls; call_once makes threads that create
// clients at the same time wait until it is complete.
void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Connections can be reused only for the same scheme, host and port.
QByteArray originOf(const QByteArray& url)
{
    const QUrl parsed = QUrl::fromEncoded(url);
    const QString scheme = parsed.scheme().toLower();
    // Filling in the default port gives an https URL without a port and one that names 443 the
    // same key.
    const int port = parsed.port(scheme == u"https" ? 443 : 80);
    return (scheme + QStringLiteral("://") + parsed.host().toLower() + u':' + QString::number(port)).toUtf8();
}

// What the log may show of a URL: queries can carry tokens.
QString loggable(const QByteArray& url)
{
    return QUrl::fromEncoded(url).toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// A line break or NUL in a header would let the caller's data write further header lines.
bool isCleanHeader(const Header& header)
{
    const auto& [name, value] = header;
    if (name.isEmpty()) return false;
    for (const char c : name) {
        // Rejects spaces, control characters and the colon, which would end the name early. Where
        // char is signed, bytes from 128 up are negative and fail the first test too.
        if (c <= ' ' || c == ':' || c == 127) return false;
    }
    for (const char c : value) {
        // Tabs and other bytes pass; a NUL would cut the line short where it is handed to libcurl
        // as a C string.
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

// Idle easy handles per origin; each keeps its own last connection alive. libcurl's shared
// connection cache is not safe across threads, so connections are pooled by handle instead.
class HandlePool
{
public:
    explicit HandlePool(int keptPerHost) : m_kept(keptPerHost) {}
    ~HandlePool()
    {
        // Reaches only idle handles and takes no lock, so no Lease may still be out when the pool
        // goes.
        for (auto& [origin, handles] : m_idle) {
            for (CURL* easy : handles)
                curl_easy_cleanup(easy);
        }
    }

    CURL* take(const QByteArray& origin)
    {
        {
            std::lock_guard lock(m_mutex);
            auto found = m_idle.find(origin);
            if (found != m_idle.end() && !found->second.empty()) {
                // The handle given back last goes out first, as its connection has been idle for
                // the shortest time.
                CURL* easy = found->second.back();
                found->second.pop_back();
                return easy;
            }
        }
        // Created outside the lock, so other threads are not held up; null on failure, which
        // perform checks.
        return curl_easy_init();
    }

    // More handles than the limit may be out at once; only the limit's worth stay open afterwards.
    void give(const QByteArray& origin, CURL* easy)
    {
        // Forget the finished request's buffers and callbacks; the live connection stays.
        curl_easy_reset(easy);
        {
            std::lock_guard lock(m_mutex);
            auto& handles = m_idle[origin];
            // With a limit of 2 and three handles out for one origin, the first two to return are
            // kept and the third is closed.
            if (static_cast<int>(handles.size()) < m_kept) {
                handles.push_back(easy);
                return;
            }
        }
        // Closing a connection can take time, so it happens after the lock is released.
        curl_easy_cleanup(easy);
    }

private:
    const int m_kept;
    std::mutex m_mutex;
    std::map<QByteArray, std::vector<CURL*>> m_idle;
};

// Borrows a handle for one scope, so every way out of perform, exceptions included, gives it back.
// Copying is forbidden because two copies would return the same handle twice.
class Lease
{
public:
    Lease(HandlePool& pool, QByteArray origin)
        : m_pool(pool), m_origin(std::move(origin)), easy(m_pool.take(m_origin))
    {}
    ~Lease()
    {
        if (easy) m_pool.give(m_origin, easy);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

private:
    HandlePool& m_pool;
    QByteArray m_origin;

public:
    // Members are initialised in the order of declaration, and take needs m_pool and m_origin, so
    // this one must stay last.
    CURL* const easy;
};

// libcurl does not copy the list it is given, so this object has to live through every attempt
// that uses it.
struct HeaderList
{
    curl_slist* list = nullptr;
    ~HeaderList() { curl_slist_free_all(list); }
    void add(const QByteArray& line) { list = curl_slist_append(list, line.constData()); }
};

// The state of one attempt, reached from libcurl's callbacks.
struct Transfer
{
    Transfer(const Request& r, CURL* e) : request(r), easy(e) {}

    const Request& request;
    CURL* easy;
    Response response;
    bool decided = false;    // whether this answer is streamed has been settled
    bool streaming = false;  // this answer's body goes to the caller's handlers
    bool handedOver = false; // the caller has seen part of this answer: no retry after that
    QByteArray pending;      // body bytes waiting to fill a chunk
    bool callerStopped = false;
    bool bodyTooLarge = false; // the collected body passed the request's limit
    // An exception must not pass through libcurl's C code, so it is parked here and perform throws
    // it again.
    std::exception_ptr callerFailure;
    // The read time-out counts only once this is set; until then the connect time-out applies.
    bool connected = false;
    bool readTimedOut = false;
    const std::atomic<bool>* shutDown = nullptr; // the client's: every transfer ends when it is set
    Clock::time_point lastActivity;
    curl_off_t uploaded = 0;

    // Clears what the last attempt left before the next one starts. handedOver, callerStopped and
    // callerFailure are left alone because each of them ends the retries. Setting lastActivity
    // anew keeps a back-off wait from counting as silence.
    void restart()
    {
        response = {};
        decided = streaming = bodyTooLarge = false;
        pending.clear();
        connected = readTimedOut = false;
        lastActivity = Clock::now();
        uploaded = 0;
    }

    // Takes the status and the final URL after redirects from libcurl. perform calls it again
    // after a successful transfer, because an answer without a body never reaches onBody.
    void noteHead()
    {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        response.status = static_cast<int>(status);
        const char* url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
        response.url = url ? QByteArray(url) : QByteArray();
    }

    // Runs a handler of the caller and returns whether to go on; a false result and an exception
    // are recorded separately, since perform reports the first and rethrows the second.
    template <typename Call> bool callCaller(Call&& call)
    {
        try {
            if (call()) return true;
            callerStopped = true;
        } catch (...) {
            callerFailure = std::current_exception();
        }
        return false;
    }

    bool handOverHead()
    {
        // Set before the handler runs: once it has been called, a retry would show the caller a
        // second head.
        handedOver = true;
        if (!request.onHead) return true;
        return callCaller([&] { return request.onHead(response); });
    }

    bool handOver(QByteArrayView chunk)
    {
        return callCaller([&] { return request.onChunk(chunk); });
    }

    // Cuts the stream into equal chunks whatever sizes libcurl delivers. With a chunk size of 100,
    // 30 bytes pending and 250 arriving, two chunks go out and 80 bytes wait for more data or
    // finishStream. A size of 0 or less passes the data straight through.
    bool deliver(QByteArrayView data)
    {
        if (request.chunkSize <= 0) return handOver(data);
        pending.append(data);
        qsizetype offset = 0;
        while (pending.size() - offset >= request.chunkSize) {
            if (!handOver(QByteArrayView(pending).sliced(offset, request.chunkSize))) return false;
            offset += request.chunkSize;
        }
        // Removing the used bytes once, after the loop, avoids moving the remainder for each
        // chunk.
        pending.remove(0, offset);
        return true;
    }

    // The end of a successful transfer: an empty streamed body still shows its head, and the last
    // short chunk goes out.
    bool finishStream()
    {
        // An error answer was collected in the response body instead, so there is nothing to
        // stream.
        if (!request.onChunk || response.status >= 400) return true;
        if (!handedOver && !handOverHead()) return false;
        if (pending.isEmpty()) return true;
        const QByteArray rest = std::exchange(pending, {});
        return handOver(rest);
    }
};

// libcurl hands over one header line per call, without a terminating NUL; returning anything but
// its length would end the transfer.
size_t onHeaderLine(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->lastActivity = Clock::now();
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(length)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer begins (after a redirect or an interim answer): only the last one counts.
        t->response.headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        // The reason is all that follows the second space: in "HTTP/1.1 404 Not Found" it starts
        // at 8 + 3 + 2 = 13. HTTP/2 status lines have none, which leaves it empty.
        t->response.reason =
            parts.size() > 2 ? line.mid(parts[0].size() + parts[1].size() + 2) : QByteArray();
        return length;
    }
    const qsizetype colon = line.indexOf(':');
    // The blank line that ends the headers has no colon and is skipped. Names are stored in lower
    // case, and repeated headers stay separate entries in order of arrival.
    if (colon > 0)
        t->response.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
    return length;
}

// The first body bytes decide whether this answer is streamed or collected. Returning 0 for data
// that did arrive makes libcurl fail the transfer with a general write error; the flags in
// Transfer tell perform the real cause.
size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * count;
    t->lastActivity = Clock::now();
    if (!t->decided) {
        t->decided = true;
        t->noteHead();
        // Error answers are small and the caller wants their text, not a half-written file.
        t->streaming = t->request.onChunk && t->response.status < 400;
        if (t->streaming && !t->handOverHead()) return 0;
    }
    if (!t->streaming) {
        const qsizetype limit = t->request.maxBodyBytes;
        // Tested before appending, so the collected body never passes the limit. This also catches
        // answers that state no length, or grow when decompressed; a limit of 0 or less means
        // none.
        if (limit > 0 && t->response.body.size() + qsizetype(length) > limit) {
            t->bodyTooLarge = true;
            return 0;
        }
        t->response.body.append(data, static_cast<qsizetype>(length));
        return length;
    }
    return t->deliver(QByteArrayView(data, static_cast<qsizetype>(length))) ? length : 0;
}

// libcurl calls this when a connection is ready, new or reused, and before it sends the request,
// so the silence is measured from here.
int onConnected(void* user, char*, char*, int, int)
{
    auto* t = static_cast<Transfer*>(user);
    t->connected = true;
    t->lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// The read time-out: no byte in either direction for longer than the request allows. libcurl calls
// this at least about once a second, also while nothing arrives.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* t = static_cast<Transfer*>(user);
    // A result other than 0 makes libcurl abort the transfer, which lets a shutdown end one that
    // is waiting for data.
    if (t->shutDown && t->shutDown->load()) return 1;
    const auto now = Clock::now();
    // Received data is noted by onHeaderLine and onBody; sent data has no callback of that kind
    // here, so it is recognised by its changed count.
    if (uploaded != t->uploaded) {
        t->uploaded = uploaded;
        t->lastActivity = now;
    }
    if (t->connected && now - t->lastActivity > t->request.readTimeout) {
        t->readTimedOut = true;
        return 1;
    }
    return 0;
}

enum class Phase { Connect, Read, Other };

// Sorts failures by whether the server may have acted on the request. After a Connect failure it
// has not been sent, so perform may repeat even a POST; after a Read failure it may have been
// processed, so only a GET is repeated. Other failures are not retried.
Phase phaseOf(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT: // only the connect time-out is set
    case CURLE_SSL_CONNECT_ERROR:
        return Phase::Connect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_ABORTED_BY_CALLBACK: // the read time-out
        return Phase::Read;
    default:
        return Phase::Other;
    }
}

// Six significant digits without trailing zeros: 60000 ms reads "60" and 1500 ms reads "1.5".
QString seconds(std::chrono::milliseconds duration)
{
    return QString::number(duration.count() / 1000.0, 'g', 6);
}

} // namespace

struct Client::Private
{
    std::atomic<bool> shutDown{false};
    std::mutex wakeLock;
    std::condition_variable wake;

    explicit Private(Config c) : config(std::move(c)), pool(config.keptConnectionsPerHost)
    {
        share = curl_share_init();
        // libcurl does no locking of its own for a share, so these callbacks must be in place
        // before handles on several threads use it.
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Private::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Private::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        // Host lookups and TLS sessions are shared between the handles, so a new one can still
        // profit from what another has learned.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
        // The default back-off ends early when the client shuts down.
        if (!config.sleep)
            config.sleep = [this](std::chrono::milliseconds wait) {
                // The predicate is tested before the wait begins too, so a shutdown that came
                // first ends the back-off at once.
                std::unique_lock lock(wakeLock);
                wake.wait_for(lock, wait, [this] { return shutDown.load(); });
            };
    }

    ~Private()
    {
        pool.reset(); // the handles hold on to the share
        curl_share_cleanup(share);
    }

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user)
    {
        static_cast<Private*>(user)->locks.at(data).lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user)
    {
        static_cast<Private*>(user)->locks.at(data).unlock();
    }

    const QLoggingCategory& log() const { return config.log ? config.log() : lcApp(); }

    Config config;
    std::optional<HandlePool> pool;
    CURLSH* share = nullptr;
    // One mutex for each kind of shared data, indexed by curl_lock_data, so a DNS lookup does not
    // wait for a TLS session.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
};

Client::Client() : Client(Config{}) {}

Client::Client(Config config)
{
    // Must come before Private is made, whose constructor already calls libcurl.
    initCurlOnce();
    d = std::make_unique<Private>(std::move(config));
}

Client::~Client() = default;

// Blocks until the request has succeeded, failed for good or been stopped. Failures come back in
// the Result, but an exception from onHead or onChunk is thrown on to the caller.
Result Client::perform(const Request& request)
{
    Result result;
    for (const Header& header : request.headers) {
        if (!isCleanHeader(header)) {
            result.kind = ErrorKind::Invalid;
            result.message = QStringLiteral("invalid request header");
            return result;
        }
    }

    if (d->shutDown.load()) {
        result.kind = ErrorKind::Aborted;
        result.message = QStringLiteral("stopped: the player is closing");
        return result;
    }

    const QByteArray url = encodeUrl(request.url);
    Lease lease(*d->pool, originOf(url));
    CURL* easy = lease.easy;
    if (!easy) {
        result.kind = ErrorKind::Transport;
        result.message = QStringLiteral("request failed: out of memory");
        return result;
    }

    HeaderList headers;
    for (const auto& [name, value] : request.headers) {
        // "name;" is libcurl's form for a header with an empty value; "name:" would tell it to
        // leave that header out.
        headers.add(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    headers.add("Expect:"); // no 100-continue round trip before a POST body

    Transfer t{request, easy};
    t.shutDown = &d->shutDown;
    char errors[CURL_ERROR_SIZE] = {};
    const bool streamed = static_cast<bool>(request.onChunk);

    curl_easy_setopt(easy, CURLOPT_SHARE, d->share);
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two schemes, so an answer cannot lead the client to a file:
    // URL, for example.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, which do not go well with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // One connection per handle matches the pool, which files each handle under a single origin.
    curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 30L);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errors);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &onHeaderLine);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &onConnected);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &t);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Without this libcurl does not call onProgress, and neither the read time-out nor a shutdown
    // would end a silent transfer.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    // Compressed answers only where the whole body is wanted: a streamed file keeps its stated length.
    if (!streamed) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    // libcurl refuses an answer whose Content-Length passes the limit before reading its body.
    if (!streamed && request.maxBodyBytes > 0)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBodyBytes));
    // A larger buffer lets big chunks arrive in fewer pieces: a chunk size of 131072 asks for that
    // much, while 1 MiB is capped at 512 KiB.
    if (streamed && request.chunkSize > CURL_MAX_WRITE_SIZE) {
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE,
                         static_cast<long>(std::min<qsizetype>(request.chunkSize, 512 * 1024)));
    }
    if (request.method == Request::Method::Post) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The stated size lets the body contain NUL bytes. libcurl does not copy the data, so
        // request.body must stay unchanged through all attempts.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.constData());
    }

    const RetryPolicy& policy = d->config.retry;
    const bool idempotent = request.method == Request::Method::Get;
    // The options stay set on the handle, so a retry only needs fresh Transfer state. With 2
    // retries allowed there are at most three attempts.
    for (int attempt = 0;; ++attempt) {
        t.restart();
        // libcurl may fail without writing a text, and the message of an earlier attempt must not
        // show up in its place.
        errors[0] = '\0';
        const CURLcode code = curl_easy_perform(easy);
        if (code == CURLE_OK) {
            t.noteHead();
            // The return value is not needed: a stop or an exception in these last handler calls
            // is recorded in the flags tested next.
            t.finishStream();
        }
        if (t.callerFailure) std::rethrow_exception(t.callerFailure);

        result = {};
        bool retryable = false;
        // The flags come before the code because libcurl reports a stop from a callback only in
        // general terms. Shutdown is tested before success, so a transfer that completes while the
        // client is closing is reported as aborted as well.
        if (t.callerStopped) {
            result.kind = ErrorKind::Aborted;
            result.message = QStringLiteral("stopped by the caller");
        } else if (t.bodyTooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            result.kind = ErrorKind::Aborted;
            result.message = QStringLiteral("answer larger than %1 bytes").arg(t.request.maxBodyBytes);
        } else if (d->shutDown.load()) {
            result.kind = ErrorKind::Aborted;
            result.message = QStringLiteral("stopped: the player is closing");
            return result;
        } else if (code == CURLE_OK) {
            result.response = std::move(t.response);
            if (result.response.status >= 400) {
                result.kind = ErrorKind::Status;
                const QByteArray reason = result.response.reason.toLower();
                result.message = QStringLiteral("http %1").arg(result.response.status);
                if (!reason.isEmpty()) result.message += u' ' + QString::fromLatin1(reason);
                // An error status still returns its headers and body; it is retried only for a GET
                // and only if the policy lists it.
                retryable = idempotent && policy.retriesStatus(result.response.status);
            }
        } else {
            const Phase phase = phaseOf(code);
            const QString detail = QString::fromUtf8(errors[0] ? errors : curl_easy_strerror(code));
            if (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL) {
                result.kind = ErrorKind::Invalid;
                result.message = QStringLiteral("invalid request: ") + detail;
            } else {
                result.kind = ErrorKind::Transport;
                if (t.readTimedOut) {
                    result.message = QStringLiteral("read timed out: no data for ") +
                                     seconds(request.readTimeout) + QStringLiteral(" s");
                } else if (code == CURLE_OPERATION_TIMEDOUT) {
                    result.message = QStringLiteral("connect timed out: ") + detail;
                } else if (phase == Phase::Connect) {
                    result.message = QStringLiteral("cannot connect: ") + detail;
                } else if (phase == Phase::Read) {
                    result.message = QStringLiteral("connection broken: ") + detail;
                } else {
                    result.message = QStringLiteral("request failed: ") + detail;
                }
                retryable = phase == Phase::Connect || (phase == Phase::Read && idempotent);
            }
        }

        // Once the caller has seen part of the answer, another attempt would deliver its beginning
        // a second time.
        if (!retryable || t.handedOver || attempt >= policy.retries) return result;
        const auto wait = policy.waitBefore(attempt + 1);
        qCInfo(d->log(), "retry %d of %d for %s in %.1fs: %s", attempt + 1, policy.retries,
               qUtf8Printable(loggable(url)), wait.count() / 1000.0, qUtf8Printable(result.message));
        d->config.sleep(wait);
        // The wait may have been cut short by a shutdown, so the flag is read again before another
        // attempt.
        if (d->shutDown.load()) {
            result.kind = ErrorKind::Aborted;
            result.message = QStringLiteral("stopped: the player is closing");
            return result;
        }
    }
}

// Called from another thread, it ends running transfers at their next progress call and wakes the
// default back-off wait. Nothing resets the flag, so later requests return as aborted at once.
void Client::shutDown()
{
    {
        // Setting the flag under the lock closes the gap between a waiter's test of it and its
        // going to sleep, in which the notification would be lost.
        std::lock_guard lock(d->wakeLock);
        d->shutDown.store(true);
    }
    d->wake.notify_all();
}

} // namespace http
