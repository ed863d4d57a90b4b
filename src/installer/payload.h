#pragma once

// The payload: the application's files as one ZIP archive, on its own or attached to the end of the
// setup program (minizip finds it by its end record). Lists the entries an install may write and
// streams each one's bytes; names that could land outside the install folder, links and other
// tricks are refused here, before anything is written.

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace installer {

struct PayloadEntry
{
    QString name;            // "/" separators, a "\" in the archive taken as "/"
    qint64 size = 0;         // uncompressed bytes, as the archive states them
    bool executable = false; // a Unix mode with execute bits came with it
    quint64 directoryOffset = 0;
    quint64 number = 0;
};

struct RefusedEntry
{
    QString name;
    QString reason;
};

// Why an entry of this name (already with "/" separators) must not be written, or empty when it may.
QString entry_refusal(const QString& name);

class Payload
{
public:
    explicit Payload(QString path);
    ~Payload();
    Payload(const Payload&) = delete;
    Payload& operator=(const Payload&) = delete;

    // Opens the archive and lists it in archive order, leaving out folders. Throws InstallError
    // (payload) when the file is no readable archive or names one file twice.
    void open();

    const QList<PayloadEntry>& entries() const { return m_entries; }
    const QList<RefusedEntry>& refused() const { return m_refused; }
    // Sum of the listed entries' sizes.
    qint64 bytes() const { return m_bytes; }

    // Streams the entry's bytes to `sink` in pieces of at most `chunk` bytes. Throws InstallError
    // (payload) when the data is damaged: unreadable, longer or shorter than stated, wrong checksum.
    void read(const PayloadEntry& entry, const std::function<void(const char*, qint64)>& sink,
              qint64 chunk = 1 << 20);

private:
    QString m_path;
    void* m_archive = nullptr;
    QList<PayloadEntry> m_entries;
    QList<RefusedEntry> m_refused;
    qint64 m_bytes = 0;
    QByteArray m_buffer;
};

// The version the payload's release stamp (`_internal/version.txt`) names, or empty without one.
QString stamped_version(Payload& payload);

} // namespace installer
