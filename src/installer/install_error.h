#pragma once

// The one failure type of the install operations and workers: a kind, the message, and the path a
// refusal of access names. Workers turn it into the texts the windows show.

#include <QString>

#include <exception>

namespace installer {

class InstallError : public std::exception
{
public:
    enum class Kind { AccessDenied, Payload, Disk, Shortcut, Registry, Process, Script, Target };

    InstallError(Kind kind, QString message, QString path = {})
        : m_kind(kind), m_message(std::move(message)), m_path(std::move(path)), m_what(m_message.toUtf8())
    {}

    Kind kind() const { return m_kind; }
    const QString& message() const { return m_message; }
    const QString& path() const { return m_path; }
    const char* what() const noexcept override { return m_what.constData(); }

    // The short kind name that precedes ": " in a worker's failure text.
    QString kindName() const;

private:
    Kind m_kind;
    QString m_message;
    QString m_path;
    QByteArray m_what;
};

} // namespace installer
