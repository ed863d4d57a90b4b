// The credential store without a session bus: QtKeychain fails at once and the secrets stay in
// memory for the run, never in the file.

#include "json_compare.h"
#include "library.h"
#include "test_files.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Kept at namespace scope because a Qt message handler is a plain function and cannot carry state
// of its own.
QStringList messages;
QtMessageHandler previousHandler = nullptr;

// Passes each message on after noting it, so the test log still shows it.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    messages << message;
    previousHandler(type, context, message);
}

} // namespace

class TestCredentialsUnreachable : public QObject
{
    Q_OBJECT

private slots:
    void secretsStayInMemory()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("library.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({"settings":{"lastfmSecret":"clear-secret-42"}})");
        out.close();

        previousHandler = qInstallMessageHandler(collect);
        Library library(file, make_default_settings("/music"));
        QCOMPARE_JSON(library.settings().at("lastfmSecret"), Json("clear-secret-42"));
        library.set_setting("lastfmSession", "session-key-7");
        QCOMPARE_JSON(library.settings().at("lastfmSession"), Json("session-key-7"));
        // Writes to the store finish later. This runs the event loop until they are done, so their
        // warnings arrive while the collecting handler is still installed.
        QTRY_VERIFY(!library.secret_writes_pending());
        qInstallMessageHandler(previousHandler);

        const QByteArray disk = readFile(file);
        QVERIFY(!disk.contains("clear-secret-42"));
        QVERIFY(!disk.contains("session-key-7"));
        // The key stays in the file with an empty value; only the secret is taken out.
        QVERIFY(disk.contains(R"("lastfmSecret": "")"));
        QVERIFY(messages.filter(QRegularExpression("^credential store unavailable")).size() >= 2);
        // The warnings about the failed store must not quote the secrets either, or they would end
        // up in a log.
        QVERIFY(messages.filter("clear-secret-42").isEmpty());
        QVERIFY(messages.filter("session-key-7").isEmpty());
    }
};

int main(int argc, char** argv)
{
    // A bus address that leads nowhere: no autolaunch, no fallback to a running session.
    QTemporaryDir nowhere;
    // Set before the application object exists and before the bus is first used, since a
    // connection that is already open would not be affected by a later change.
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + nowhere.filePath("no-bus")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", nowhere.path().toUtf8());
    QCoreApplication app(argc, argv);
    TestCredentialsUnreachable test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentials_unreachable.moc"
