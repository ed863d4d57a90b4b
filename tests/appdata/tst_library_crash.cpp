// Kills a process that saves library.json in a tight loop, again and again, and checks that the
// file it leaves is always one whole document.

#include "library.h"
#include "memory_credential_store.h"
#include "saver_documents.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {} // namespace

class TestLibraryCrash : public QObject
{
    Q_OBJECT

    static bool writeAll(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }

    // How long the saver takes from "ready" to its first finished save, in microseconds.
    static qint64 saveMicroseconds(const QString& file)
    {
        QProcess saver;
        saver.start(QStringLiteral(LIBRARY_SAVER), {file});
        QElapsedTimer clock;
        for (int lines = 0; lines < 2;) {
            if (!saver.canReadLine() && !saver.waitForReadyRead(10'000)) return 0;
            while (saver.canReadLine() && lines < 2) {
                saver.readLine();
                if (++lines == 1) clock.start();
            }
        }
        const qint64 elapsed = clock.nsecsElapsed() / 1000;
        saver.kill();
        saver.waitForFinished(10'000);
        return elapsed;
    }

private slots:
    void killedSaverLeavesWholeFile()
    {
        // The two files the saver can leave, as a library writes them.
        QTemporaryDir scratch;
        QByteArray documents[2];
        {
            Library library(scratch.filePath("library.json"), make_default_settings(SAVER_MUSIC_DIR),
                            std::make_shared<MemoryCredentialStore>());
            for (int which : {0, 1}) {
                library.set_setting("blob", saver_blob(which));
                documents[which] = readFile(scratch.filePath("library.json"));
            }
        }
        QVERIFY(documents[0] != documents[1]);

        QTemporaryDir dir;
        const QString file = dir.filePath("library.json");
        QVERIFY(writeAll(file, documents[0]));

        // Kills land anywhere within about two saves, however long a save takes on this build (an
        // instrumented one is many times slower).
        const qint64 window = qMax<qint64>(30'000, 2 * saveMicroseconds(file));
        QVERIFY(writeAll(file, documents[0]));

        int seen[2] = {0, 0};
        for (int kill = 0; kill < 200; ++kill) {
            QProcess saver;
            saver.setProgram(QStringLiteral(LIBRARY_SAVER));
            saver.setArguments({file});
            saver.start();
            QVERIFY2(saver.waitForReadyRead(10'000), "saver did not start");
            QThread::usleep(QRandomGenerator::global()->bounded(window));
            saver.kill();
            QVERIFY(saver.waitForFinished(10'000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);

            const QByteArray bytes = readFile(file);
            const int which = bytes == documents[0] ? 0 : bytes == documents[1] ? 1 : -1;
            QVERIFY2(
                which >= 0,
                qPrintable(QStringLiteral("kill %1 left %2 unexpected bytes").arg(kill).arg(bytes.size())));
            ++seen[which];
        }
        // Both documents turned up, so kills did land between and during saves.
        QVERIFY2(seen[0] > 0 && seen[1] > 0, qPrintable(QStringLiteral("%1/%2").arg(seen[0]).arg(seen[1])));
        QVERIFY(QDir(dir.path()).entryList({"library.corrupt-*"}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLibraryCrash)
#include "tst_library_crash.moc"
