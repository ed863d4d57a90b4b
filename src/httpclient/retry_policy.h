#pragma once

#include <QList>

#include <chrono>

namespace http {

// How often a request is tried again and how long the client waits in between. A connect failure is
// retried for every method; a read failure, a dropped connection or a retryable status only for GET,
// since a POST may already have had its effect.
struct RetryPolicy
{
    int retries = 0;            // tries after the first one
    double backoffFactor = 0.0; // seconds
    QList<int> statuses;        // answers that count as a failure to retry

    static RetryPolicy none() { return {}; }
    // What the catalog service needs: 3 retries, waits of 0, 1.2 and 2.4 s, on 500/502/503/504.
    static RetryPolicy standard() { return {3, 0.6, {500, 502, 503, 504}}; }

    // The wait before retry `retry` (1-based): none before the first, then factor × 2^(retry-1).
    std::chrono::milliseconds waitBefore(int retry) const;
    bool retriesStatus(int status) const { return statuses.contains(status); }
};

} // namespace http
