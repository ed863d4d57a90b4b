#pragma once

// Waiting in tests: events are processed until a condition holds, and a wait that runs out fails the
// running test with what it waited for, instead of letting a later check fail on a half-done state.

#include <QString>
#include <QTest>

#include <functional>

namespace testsupport {

// Processes events until `done()` holds. On time-out the running test fails, naming `what`.
inline bool waitUntil(const std::function<bool()>& done, const QString& what, int timeoutMs, const char* file,
                      int line)
{
    if (QTest::qWaitFor(done, timeoutMs)) return true;
    QTest::qFail(qPrintable(QStringLiteral("waited %1 ms for %2").arg(timeoutMs).arg(what)), file, line);
    return false;
}

} // namespace testsupport

// In a test function (or any function returning void): waits for `condition`, else fails and returns.
#define WAIT_UNTIL(condition, timeoutMs)                                                                     \
    do {                                                                                                     \
        if (!testsupport::waitUntil([&]() -> bool { return bool(condition); }, QStringLiteral(#condition),   \
                                    (timeoutMs), __FILE__, __LINE__))                                        \
            return;                                                                                          \
    } while (false)

// Where the caller must go on (a helper returning a value): the failure is recorded and the result
// returned; the caller checks it or `QTest::currentTestFailed()`.
#define WAITED_UNTIL(condition, timeoutMs)                                                                   \
    testsupport::waitUntil([&]() -> bool { return bool(condition); }, QStringLiteral(#condition),            \
                           (timeoutMs), __FILE__, __LINE__)
