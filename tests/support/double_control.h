#pragma once

// The control port every service double has (fault rules, request logs, recorded frames): one GET
// that reads JSON and one POST that sends it.

#include "http_client.h"
#include "json_util.h"

#include <QString>

namespace testsupport {

// The JSON answer of `url`, or null when there is none or it is not JSON.
inline Json controlGet(http::Client& client, const QString& url)
{
    const http::Result result = client.perform(http::Request::get(url));
    return jsonutil::parse(result.response.body).value_or(Json(nullptr));
}

// Posts `body` as JSON to `url`; the caller decides which failures to mention.
inline http::Result controlPost(http::Client& client, const QString& url, const Json& body)
{
    return client.perform(http::Request::postJson(url, QByteArray::fromStdString(jsonutil::compact(body))));
}

} // namespace testsupport
