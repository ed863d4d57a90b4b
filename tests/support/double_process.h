#pragma once

// Starting a local service double (a Python program under tools/) for a test: the process is started
// and its first lines are read until it has announced everything the test needs (its address, its
// ports, its pipes), within a time limit.

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace testsupport {

// Starts `python3 script arguments` in `process` and hands each line it prints to `take`, until
// `take` answers true (everything announced). False when the double exits, says nothing for
// `timeoutMs` or never announces it all.
inline bool startDouble(QProcess& process, const QString& script, const QStringList& arguments,
                        const std::function<bool(const QString& line)>& take, int timeoutMs = 20000)
{
    process.start(QStringLiteral("python3"), QStringList{script} + arguments);
    if (!process.waitForStarted(timeoutMs)) return false;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (process.canReadLine())
            if (take(QString::fromUtf8(process.readLine()).trimmed())) return true;
        if (process.state() != QProcess::Running || deadline.hasExpired()) return false;
        if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (process.canReadLine()) continue;
            return false;
        }
    }
}

// Ends a double: asked to stop first, so it can close its sockets, then killed if it does not.
inline void stopDouble(std::unique_ptr<QProcess>& process)
{
    if (!process) return;
    process->terminate();
    if (!process->waitForFinished(5000)) process->kill();
    process->waitForFinished(5000);
    process.reset();
}

// The value after `prefix` in a line that starts with it ("listening on http://…"), else empty.
inline QString announced(const QString& line, const QString& prefix)
{
    return line.startsWith(prefix) ? line.mid(prefix.size()) : QString();
}

} // namespace testsupport
