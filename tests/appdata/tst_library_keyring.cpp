// Runs inside a private session bus with an unlocked gnome-keyring (tests/with_keyring.sh).

#include "credential_store.h"
#include "json_compare.h"
#include "library.h"
#include "test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {} // namespace

class TestLibraryKeyring : public QObject
{
    Q_OBJECT

    // A service name of its own, so a failed run leaves nothing under the player's name.
    const QString service = QStringLiteral("sonveyplayer-tests");

    std::shared_ptr<CredentialStore> store() { return std::make_shared<KeychainCredentialStore>(service); }

private slots:
    void init()
    {
        for (const char* key : SECRET_SETTINGS)
            QVERIFY(store()->remove(key).ok);
    }
    void cleanupTestCase() { init(); }

    void storeRoundTrip()
    {
        KeychainCredentialStore keychain(service);
        const auto missing = keychain.read("lastfmSession");
        QVERIFY2(missing.ok, qPrintable(missing.error));
        QVERIFY(!missing.value);
        QVERIFY(keychain.write("lastfmSession", QStringLiteral("séss-1")).ok);
        QCOMPARE(keychain.read("lastfmSession").value, std::optional<QString>("séss-1"));
        QVERIFY(keychain.remove("lastfmSession").ok);
        QVERIFY(!keychain.read("lastfmSession").value);
        QVERIFY(keychain.remove("lastfmSession").ok); // already gone
    }

    void clearSecretMovesIntoTheStore()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("library.json");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(R"({"likes":[1],"settings":{"lastfmSecret":"clear-secret-42","lastfmUser":"bob"}})");
        out.close();

        {
            Library library(file, make_default_settings("/music"), store());
            QCOMPARE_JSON(library.settings().at("lastfmSecret"), Json("clear-secret-42"));
        }
        QVERIFY(!readFile(file).contains("clear-secret-42"));
        QCOMPARE(store()->read("lastfmSecret").value, std::optional<QString>("clear-secret-42"));

        // A restart reads it back from the store, and a new value never reaches the file either.
        Library restarted(file, make_default_settings("/music"), store());
        QCOMPARE_JSON(restarted.settings().at("lastfmSecret"), Json("clear-secret-42"));
        QCOMPARE_JSON(restarted.settings().at("lastfmUser"), Json("bob"));
        restarted.set_setting("lastfmSession", "session-key-7");
        QVERIFY(!readFile(file).contains("session-key-7"));
        QTRY_VERIFY(!restarted.secret_writes_pending());
        QCOMPARE_JSON(Library(file, make_default_settings("/music"), store()).settings().at("lastfmSession"),
                      Json("session-key-7"));

        restarted.set_setting("lastfmSession", "");
        QTRY_VERIFY(!restarted.secret_writes_pending());
        QVERIFY(!store()->read("lastfmSession").value);
    }

    // The player's own default store is the keychain under the player's name.
    void defaultStoreIsTheKeychain()
    {
        QTemporaryDir dir;
        Library library(dir.filePath("library.json"), make_default_settings("/music"));
        library.set_setting("lastfmSession", "default-store");
        QTRY_VERIFY(!library.secret_writes_pending());
        KeychainCredentialStore player;
        QCOMPARE(player.read("lastfmSession").value, std::optional<QString>("default-store"));
        library.set_setting("lastfmSession", "");
        QTRY_VERIFY(!library.secret_writes_pending());
        QVERIFY(!player.read("lastfmSession").value);
    }

    // Setting a secret runs no event loop of its own (a slot must not find other page calls running
    // inside it), and quick changes reach the store in order: the last one wins.
    void quickChangesEndWithTheLastValue()
    {
        QTemporaryDir dir;
        Library library(dir.filePath("library.json"), make_default_settings("/music"), store());
        bool insideCalls = false;
        bool ranInside = false;
        QTimer::singleShot(0, [&] { ranInside = insideCalls; });
        insideCalls = true;
        for (const char* value : {"first", "second", "", "fourth", "fifth"})
            library.set_setting("lastfmSecret", value);
        insideCalls = false;
        QVERIFY(!ranInside);
        QCOMPARE_JSON(library.settings().at("lastfmSecret"), Json("fifth"));
        QVERIFY(library.secret_writes_pending());
        QTRY_VERIFY(!library.secret_writes_pending());
        QCOMPARE(store()->read("lastfmSecret").value, std::optional<QString>("fifth"));
    }

    // A secret set just before the player quits still reaches the store.
    void pendingWriteOutlivesTheLibrary()
    {
        QTemporaryDir dir;
        {
            Library library(dir.filePath("library.json"), make_default_settings("/music"), store());
            library.set_setting("lastfmSession", "set-at-quit");
        }
        QCOMPARE(store()->read("lastfmSession").value, std::optional<QString>("set-at-quit"));
    }
};

QTEST_GUILESS_MAIN(TestLibraryKeyring)
#include "tst_library_keyring.moc"
