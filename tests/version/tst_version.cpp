/*
 * Checks how version text is split into numbers and how two versions are ordered. Qt Test runs a
 * slot ending in _data first to fill a table, then calls the slot of the same name once per row,
 * which fetches the columns by name and compares one result. The last slot has no table and checks
 * the one-argument comparison against the running version.
 */
#include "version.h"

#include <QTest>

class TestVersion : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<quint64>>("parts");
        QTest::newRow("plain") << "2.1.1" << QList<quint64>{2, 1, 1};
        QTest::newRow("leading v and words") << "v2.10 beta 3" << QList<quint64>{2, 10, 3};
        QTest::newRow("first four runs only") << "1.2.3.4.5" << QList<quint64>{1, 2, 3, 4};
        QTest::newRow("no digits") << "latest" << QList<quint64>{0};
        QTest::newRow("empty") << "" << QList<quint64>{0};
        QTest::newRow("leading zeros") << "02.007" << QList<quint64>{2, 7};
        // Twenty-three nines exceed the largest quint64, so the run is held at 2^64 - 1 instead of
        // wrapping, and the next run is still parsed as 1.
        QTest::newRow("too long for 64 bits saturates")
            << "99999999999999999999999.1" << QList<quint64>{18446744073709551615ull, 1};
        QTest::newRow("other scripts' digits are not digits")
            << QString::fromUtf8("٣.1") << QList<quint64>{1};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<quint64>, parts);
        QCOMPARE(version::parse_version(text), parts);
    }

    void newer_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("compared");
        QTest::addColumn<bool>("isNewer");
        QTest::newRow("v2.2.0 over the running 2.1.1") << "v2.2.0"
                                                       << "2.1.1" << true;
        QTest::newRow("same version") << "2.1.1"
                                      << "2.1.1" << false;
        QTest::newRow("v prefix is the same version") << "v2.1.1"
                                                      << "2.1.1" << false;
        QTest::newRow("2.10 over 2.9, numbers not text") << "v2.10"
                                                         << "2.9" << true;
        QTest::newRow("2.9 under 2.10") << "2.9"
                                        << "2.10" << false;
        // Missing parts don't count as zero: {2, 1} ranks below {2, 1, 0}, so this row is false
        // and its mirror below is true.
        QTest::newRow("shorter prefix is older") << "2.1"
                                                 << "2.1.0" << false;
        QTest::newRow("longer is newer than its prefix") << "2.1.0"
                                                         << "2.1" << true;
        QTest::newRow("older") << "2.0.9"
                               << "2.1.1" << false;
        // Text without digits parses to a single 0, which ranks below 2.
        QTest::newRow("no digits against a version") << "nightly"
                                                     << "2.1.1" << false;
    }
    void newer()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, compared);
        QFETCH(bool, isNewer);
        QCOMPARE(version::newer(candidate, compared), isNewer);
    }

    void defaultComparesWithTheRunningVersion()
    {
        // This literal has to follow the application's version, and the two checks below depend on
        // it as well.
        QCOMPARE(version::APP_VERSION(), QStringLiteral("2.1.1"));
        QVERIFY(version::newer("2.2.0"));
        QVERIFY(!version::newer("2.1.1"));
    }
};

QTEST_APPLESS_MAIN(TestVersion)
#include "tst_version.moc"
