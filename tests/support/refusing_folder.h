#pragma once

// A folder whose writes the system refuses, as table rows of a test: a read-only file system and a
// full one (a small tmpfs of the test's own, ScratchMount; without the right to mount, `open` is
// false and the row skips), and /dev/full, which needs no rights: the names a writer is going to
// use lead there, and every write into them fails with "no space left on device".

#include "scratch_mount.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTest>

#include <optional>

class RefusingFolder
{
public:
    // The rows: "how" (read-only, full, dev-full) and "cause", the system's text for it.
    static void addRows()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("cause");
        QTest::newRow("read-only file system") << "read-only"
                                               << "Read-only file system";
        QTest::newRow("full file system") << "full"
                                          << "No space left on device";
        QTest::newRow("writes into /dev/full") << "dev-full"
                                               << "No space left on device";
    }

    explicit RefusingFolder(QString how) : m_how(std::move(how)) {}

    // Makes the folder: `folder` itself for /dev/full, else a tmpfs of `kib` KiB. False when the
    // tmpfs cannot be mounted.
    bool open(const QString& folder, int kib)
    {
        if (m_how == "dev-full") {
            m_path = folder;
            return QDir().mkpath(folder);
        }
        m_mount.emplace(kib);
        m_path = m_mount->path();
        return m_mount->mounted();
    }

    bool onTmpfs() const { return m_mount.has_value(); }
    QString path() const { return m_path; }

    // From now on writes fail: the file system goes read-only; it is filled when `fill` is set
    // (else it fills up as the writer goes); `names` in the folder lead to /dev/full.
    bool refuse(const QStringList& names, bool fill = true)
    {
        if (m_how == "read-only") return m_mount->setReadOnly(true);
        if (m_how == "full") return !fill || m_mount->fill();
        for (const QString& name : names)
            if (!QFile::link("/dev/full", QDir(m_path).filePath(name))) return false;
        return true;
    }

private:
    QString m_how;
    std::optional<ScratchMount> m_mount;
    QString m_path;
};
