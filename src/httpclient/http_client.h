#pragma once

// One client per outside party, shared by every thread that talks to it. It keeps up to a fixed
// number of kept-alive connections per host, shares name lookups and TLS sessions between its
// requests, retries by its policy and enforces a connect and a read time-out on each request.
// It adds no headers of its own: whatever a party needs (keys, agent) comes with each request.

#include "http_message.h"
#include "retry_policy.h"

#include <QLoggingCategory>

#include <chrono>
#include <functional>
#include <memory>

namespace http {

class Client
{
public:
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    using Category = const QLoggingCategory& (*)();

    struct Config
    {
        RetryPolicy retry;
        int keptConnectionsPerHost = 8;
        Sleep sleep;            // empty: the calling thread sleeps; tests record the waits instead
        Category log = nullptr; // retries are logged here; empty: "sonveyplayer"
    };

    Client();
    explicit Client(Config config);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Sends the request, retrying by the policy. Never throws for network or HTTP failures; an
    // exception thrown by the request's own stream handlers passes through.
    Result perform(const Request& request);
    // The same, with every failure (also a status of 400 or above) thrown as an `Error`.
    Response fetch(const Request& request) { return perform(request).value(); }

    // Ends every transfer in flight within a moment, and every later one at once, as `Aborted`: a
    // closing player must not wait for a stalled service.
    void shutDown();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace http
