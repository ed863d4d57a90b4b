// Revealing a file over the session bus (tests/with_keyring.sh gives the test a private one): the
// call a freedesktop file manager receives, and the answer when none is there.

#include "file_manager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <mutex>

// Stands in for the file manager; lives on a thread of its own so the player's blocking call
// really travels over the bus and back.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown() const
    {
        std::lock_guard guard(m_lock);
        return m_shown;
    }

public slots:
    void ShowItems(const QStringList& uris, const QString&)
    {
        std::lock_guard guard(m_lock);
        m_shown += uris;
    }

private:
    mutable std::mutex m_lock;
    QStringList m_shown;
};

class TestFileManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(QDBusConnection::sessionBus().isConnected()); }

    void noFileManagerOnTheBus()
    {
        const std::string error = platform::revealInFileManager("/tmp/a song.mp3");
        QVERIFY2(!error.empty(), "a call nobody answers was taken for shown");
    }

    void showsTheFileSelected()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("Zephra - Größe.mp3");
        QThread thread;
        FakeFileManager manager;
        manager.moveToThread(&thread);
        thread.start();
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "file-manager");
        QVERIFY(
            other.registerObject("/org/freedesktop/FileManager1", &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(other.registerService("org.freedesktop.FileManager1"));

        const std::string error = platform::revealInFileManager(std::filesystem::path(file.toStdU16String()));
        QVERIFY2(error.empty(), error.c_str());
        QCOMPARE(manager.shown(), QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});

        other.unregisterService("org.freedesktop.FileManager1");
        other.unregisterObject("/org/freedesktop/FileManager1");
        QDBusConnection::disconnectFromBus("file-manager");
        thread.quit();
        thread.wait();
    }
};

QTEST_GUILESS_MAIN(TestFileManager)
#include "tst_file_manager.moc"
