#pragma once

// A small tmpfs of the test's own, so a save meets the kernel's real "no space left on device" and
// "read-only file system". Mounting needs the right to (root, as in CI); without it `mounted()` is
// false and the test skips.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

class ScratchMount
{
public:
    explicit ScratchMount(int kib)
    {
        m_mounted =
            m_dir.isValid() &&
            run({"-t", "tmpfs", "-o", QStringLiteral("size=%1k,mode=0755").arg(kib), "tmpfs", m_dir.path()});
    }
    ~ScratchMount()
    {
        if (m_mounted) QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_dir.path()});
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // Writes a filler file until the file system refuses more.
    bool fill()
    {
        QFile filler(filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        return true;
    }
    bool makeRoom() { return QFile::remove(filePath(QStringLiteral(".filler"))); }

    bool setReadOnly(bool readOnly)
    {
        return run(
            {"-o", readOnly ? QStringLiteral("remount,ro") : QStringLiteral("remount,rw"), m_dir.path()});
    }

private:
    static bool run(const QStringList& arguments)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"), arguments);
        return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit &&
               mount.exitCode() == 0;
    }

    QTemporaryDir m_dir;
    bool m_mounted = false;
};
