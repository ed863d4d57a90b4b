// The whole life of an install, with the setup program and the payload this build packed: install
// into a fresh folder through the wizard's pages, run the installed player's self-test, update it in place
// while it runs and a file of the listener's sits beside it, then uninstall it. Home, data home and temp
// folders are the test's own, so the real shortcuts and uninstall entry are written and removed there.

#include "install_ops.h"
#include "service_double.h"
#include "test_files.h"
#include "workers.h"

#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <minizip/zip.h>
#include <signal.h>

namespace {

constexpr char MARKER[] = "_internal/assets/release-note.txt";

// The pid of each process whose executable is `program`.
QList<qint64> processesOf(const QString& program)
{
    QList<qint64> pids;
    const QString wanted = QFileInfo(program).canonicalFilePath();
    // A program that is gone runs nowhere; an empty name would match every unreadable process.
    if (wanted.isEmpty()) return pids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == wanted)
            pids << pid;
    }
    return pids;
}

bool mapsLibraryFrom(qint64 pid, const QString& folder, const QString& library)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    const QByteArray text = maps.readAll();
    return text.contains((QDir(folder).filePath("_internal/lib/") + library).toUtf8());
}

// A newer payload: this build's archive with one more file added.
bool newerPayload(const QString& path)
{
    QFile::remove(path);
    if (!QFile::copy(SETUP_PAYLOAD, path)) return false;
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_ADDINZIP);
    if (!zip) return false;
    const QByteArray note = "a newer release\n";
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip, MARKER, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0) ==
                  ZIP_OK &&
              zipWriteInFileInZip(zip, note.constData(), unsigned(note.size())) == ZIP_OK &&
              zipCloseFileInZip(zip) == ZIP_OK;
    return zipClose(zip, nullptr) == ZIP_OK && ok;
}

} // namespace

class TstSetupE2e : public QObject
{
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_target;
    QString m_player;
    ServiceDouble m_service;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZK_CATALOG_URL", m_service.url());
        env.insert("ZK_MEDIA_BASE", m_service.mediaUrl());
        // Nothing here may reach the real release feed.
        env.insert("ZK_UPDATE_URL", "http://127.0.0.1:9/releases/latest");
        return env;
    }

    QString desktopEntry() const { return m_home.filePath("profile/Desktop/sonveyplayer.desktop"); }
    QString menuEntry() const { return m_home.filePath("data/applications/sonveyplayer.desktop"); }

    QStringList filesLeft() const
    {
        QStringList files;
        QDirIterator it(m_target, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(m_target).relativeFilePath(it.next());
        files.sort();
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        for (const char* folder : {"home", "data", "config", "tmp", "local", "profile/Desktop"})
            QVERIFY(QDir(m_home.path()).mkpath(folder));
        qputenv("HOME", m_home.filePath("home").toUtf8());
        qputenv("XDG_DATA_HOME", m_home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", m_home.filePath("config").toUtf8());
        qputenv("TMPDIR", m_home.filePath("tmp").toUtf8());
        qputenv("LOCALAPPDATA", m_home.filePath("local").toUtf8());
        qputenv("USERPROFILE", m_home.filePath("profile").toUtf8());
        qunsetenv("ZK_SETUP_SANDBOX");
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(m_service.startWithMedia(12));
        m_target = m_home.filePath("profile/.local/opt/sonveyplayer");
        m_player = QDir(m_target).filePath(installer::exe_name());
    }

    // The program as linked, before the payload is attached, has nothing to install and says so.
    void programWithoutPayloadRefuses()
    {
        QProcess setup;
        setup.start(SETUP_PROGRAM_BARE, {"--auto", "--target", m_target});
        QVERIFY(setup.waitForFinished(30000));
        QCOMPARE(setup.exitCode(), 1);
        QVERIFY(setup.readAllStandardError().contains("no app payload found"));
        QVERIFY(!QFileInfo::exists(m_target));
    }

    void installsFromTheSetupProgram()
    {
        QProcess setup;
        setup.setProcessEnvironment(environment());
        const QString shot = m_home.filePath("installed.png");
        setup.start(SETUP_PROGRAM, {"--shot", shot, "--auto", "--target", m_target});
        QVERIFY(setup.waitForFinished(120000));
        QVERIFY2(setup.exitCode() == 0, setup.readAllStandardError().constData());
        QVERIFY(!QImage(shot).isNull());

        QVERIFY(QFileInfo(m_player).isExecutable());
        for (const char* file :
             {"_internal/ui/index.html", "_internal/assets/icon.png", "qt.conf",
              "_internal/lib/libQt6WebEngineCore.so.6", "_internal/lib/qt6/libexec/QtWebEngineProcess"})
            QVERIFY2(QFileInfo::exists(QDir(m_target).filePath(file)), file);
        QVERIFY(QFileInfo::exists(desktopEntry()));
        QVERIFY(QFileInfo::exists(menuEntry()));
        QCOMPARE(installer::existing_install(), std::optional<QString>(m_target));
    }

    void installedPlayerPassesItsSelftest()
    {
        QProcess player;
        player.setProcessEnvironment(environment());
        player.setProcessChannelMode(QProcess::MergedChannels);
        player.start(m_player, {"--selftest", "--no-gpu"});
        QVERIFY(player.waitForFinished(180000));
        QVERIFY2(player.exitCode() == 0, player.readAll().right(3000).constData());
    }

    // The updater starts the setup program and quits; a player that does not quit is ended after the
    // wait, the folder is updated around the listener's file and the player comes back.
    void updatesInPlaceOverARunningPlayer()
    {
        QVERIFY(writeFile(QDir(m_target).filePath("my notes.txt"), "mine"));
        const QString newer = m_home.filePath("newer.zip");
        QVERIFY(newerPayload(newer));

        QProcess running;
        running.setProcessEnvironment(environment());
        running.start(m_player, {"--no-gpu", "--no-update"});
        QVERIFY(running.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(mapsLibraryFrom(running.processId(), m_target, "libQt6WebEngineCore.so.6"),
                                 60000);

        QProcess setup;
        setup.setProcessEnvironment(environment());
        setup.start(SETUP_PROGRAM, {"--update", m_target, "--payload", newer});
        QVERIFY(setup.waitForFinished(120000));
        QVERIFY2(setup.exitCode() == 0, setup.readAllStandardError().constData());
        QVERIFY(running.waitForFinished(10000));

        QCOMPARE(readFile(QDir(m_target).filePath(MARKER)), QByteArray("a newer release\n"));
        QCOMPARE(readFile(QDir(m_target).filePath("my notes.txt")), QByteArray("mine"));
        QVERIFY(QFileInfo::exists(desktopEntry()));
        QTRY_VERIFY_WITH_TIMEOUT(!processesOf(m_player).isEmpty(), 20000);
    }

    void uninstallLeavesOnlyTheListenersFile()
    {
        installer::UninstallWorker worker(m_target, /*wipe_data=*/false);
        QSignalSpy done(&worker, &installer::UninstallWorker::done);
        QSignalSpy failed(&worker, &installer::UninstallWorker::failed);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(done.count() + failed.count() == 1, 60000);
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().first().toString()));
        QVERIFY(worker.wait(5000));
        QTRY_VERIFY_WITH_TIMEOUT(processesOf(m_player).isEmpty(), 10000);

        installer::schedule_self_delete(m_target);
        QTRY_COMPARE_WITH_TIMEOUT(filesLeft(), QStringList({"my notes.txt"}), 30000);
        QVERIFY(!QFileInfo::exists(desktopEntry()));
        QVERIFY(!QFileInfo::exists(menuEntry()));
        QVERIFY(!installer::existing_install());
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(m_home.filePath("tmp/sonveyplayer-uninstall.sh")), 10000);
    }

    void cleanupTestCase()
    {
        for (const qint64 pid : processesOf(m_player))
            ::kill(pid_t(pid), SIGKILL);
    }
};

QTEST_GUILESS_MAIN(TstSetupE2e)
#include "tst_setup_e2e.moc"
