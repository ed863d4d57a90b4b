/*
 * Checks the window and page helpers that can be tested without opening a window: restoring a
 * stored geometry, recognising a blank image, insetting a maximised frame, formatting and keeping
 * console lines, and building the selftest report. Each test passes plain values in and compares
 * the result. The tests share no state, and the console buffer is the only object built up over
 * several calls.
 */
#include "automation.h"
#include "frame_insets.h"
#include "page.h"
#include "window_geometry.h"

#include <QTest>

class TestWindowLogic : public QObject
{
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("expected");
        // Centred on Qt's centre of the area, whose right edge is its last pixel column.
        const QRect fullHd(0, 0, 1920, 1040);
        QTest::newRow("kept") << "[100,50,1200,700]" << fullHd << QRect(100, 50, 1200, 700);
        // A stored size that is too small is dropped together with its position. The default of
        // 1400x880 is then centred: the area's centre is (959, 519), so x = 959 - 700 = 259 and y
        // = 519 - 440 = 79.
        QTest::newRow("too narrow: default centred")
            << "[100,50,1000,700]" << fullHd << QRect(259, 79, 1400, 880);
        QTest::newRow("too low: default") << "[100,50,1200,600]" << fullHd << QRect(259, 79, 1400, 880);
        QTest::newRow("null: default") << "null" << fullHd << QRect(259, 79, 1400, 880);
        QTest::newRow("wrong shape") << "[1,2,3]" << fullHd << QRect(259, 79, 1400, 880);
        QTest::newRow("texts are not numbers")
            << R"(["1","2","1200","700"])" << fullHd << QRect(259, 79, 1400, 880);
        QTest::newRow("fractions are not whole") << "[1.5,2,1200,700]" << fullHd << QRect(259, 79, 1400, 880);
        // The size is cut to the area first; only then can the position be moved so that the whole
        // window fits.
        QTest::newRow("larger than screen: shrunk and moved in")
            << "[-500,-500,4000,3000]" << fullHd << QRect(0, 0, 1920, 1040);
        // The size is kept and only the position changes. The area's last column is 1919 and its
        // last row 1039, giving x = 1919 - 1200 = 719 and y = 1039 - 700 = 339.
        QTest::newRow("off the right edge: moved back")
            << "[1800,900,1200,700]" << fullHd << QRect(719, 339, 1200, 700);
        // The area need not start at 0: a stored x of 0 lies left of this screen and is moved to
        // its edge at 1920.
        QTest::newRow("second screen origin")
            << "[0,0,1200,700]" << QRect(1920, 0, 1280, 1000) << QRect(1920, 0, 1200, 700);
        // Here the default shrinks to 80 less than the area each way, 1200x640, and centres at x =
        // 639 - 600 = 39 and y = 359 - 320 = 39.
        QTest::newRow("small screen default") << "null" << QRect(0, 0, 1280, 720) << QRect(39, 39, 1200, 640);
    }

    void geometry()
    {
        QFETCH(QString, stored);
        QFETCH(QRect, area);
        QFETCH(QRect, expected);
        // The parse result is used unchecked, so each stored text has to be valid JSON, as "null"
        // is.
        QCOMPARE(restoredGeometry(*jsonutil::parse(stored.toStdString()), area), expected);
    }

    void blankImages_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("blank");
        auto filled = [](QColor colour) {
            QImage image(200, 100, QImage::Format_ARGB32);
            image.fill(colour);
            return image;
        };
        QTest::newRow("null") << QImage() << true;
        QTest::newRow("transparent") << filled(Qt::transparent) << true;
        QTest::newRow("black") << filled(Qt::black) << true;
        QTest::newRow("dark grey is content") << filled(QColor(20, 20, 20)) << false;
        QImage centreOnly = filled(Qt::black);
        // (100, 50) is the middle of the 200x100 image and one of the points looked at; a single
        // lit sample is enough to count as content.
        centreOnly.setPixelColor(100, 50, Qt::white);
        QTest::newRow("one sampled pixel lit") << centreOnly << false;
        QImage unsampled = filled(Qt::black);
        // The check looks at samples only, so a lit pixel in the last column of the top row goes
        // unnoticed and the image still counts as blank.
        unsampled.setPixelColor(199, 0, Qt::white);
        QTest::newRow("lit pixel outside the samples") << unsampled << true;
    }

    void blankImages()
    {
        QFETCH(QImage, image);
        QFETCH(bool, blank);
        QCOMPARE(isBlankImage(image), blank);
    }

    void maximisedInsets()
    {
        using namespace platform;
        // 96 dpi: frame 4 + padded border 4 on each side.
        QCOMPARE(insetMaximized({-8, -8, 1928, 1048}, {4, 4, 4}), (FrameRect{0, 0, 1920, 1040}));
        // Unequal values show which one goes where: left and right move in by 6 + 1 = 7, top and
        // bottom by 5 + 1 = 6, so the far edges become 93 and 94.
        QCOMPARE(insetMaximized({0, 0, 100, 100}, {6, 5, 1}), (FrameRect{7, 6, 93, 94}));
        // A dpi of 0 falls back to 96.
        QCOMPARE(effectiveDpi(0), 96u);
        QCOMPARE(effectiveDpi(144), 144u);
    }

    void consoleLines()
    {
        QCOMPARE(Page::formatConsoleLine(1, "slow frame", 120, "zk://app/assets/app.js"),
                 QStringLiteral("js[warning] slow frame (app.js:120)"));
        QCOMPARE(Page::formatConsoleLine(0, "x", 1, "zk://app/a.js"), QStringLiteral("js[debug] x (a.js:1)"));
        QCOMPARE(Page::formatConsoleLine(2, "x", 1, "zk://app/a.js"), QStringLiteral("js[error] x (a.js:1)"));
        // A level outside the known ones is shown as info, and an empty source leaves nothing
        // before the colon. Otherwise only the last part of the source's path is shown.
        QCOMPARE(Page::formatConsoleLine(7, "x", 1, ""), QStringLiteral("js[info] x (:1)"));
    }

    void consoleBufferDropsTheOldestHundred()
    {
        ConsoleBuffer buffer;
        for (int i = 1; i <= 300; ++i)
            buffer.append(QString::number(i));
        QCOMPARE(buffer.lines().size(), 300);
        // The buffer holds 300 lines. One more drops the oldest 100 in one go, which leaves 300 -
        // 100 + 1 = 201, starting at "101".
        buffer.append("301");
        QCOMPARE(buffer.lines().size(), 201);
        QCOMPARE(buffer.lines().first(), QStringLiteral("101"));
        QCOMPARE(buffer.tail(2), (QStringList{"300", "301"}));
        // Asking for more lines than are held returns all of them.
        QCOMPARE(buffer.tail(500).size(), 201);
    }

    void selftestReports_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("object") << R"({"ok":true,"checks":[1]})"
                                << R"({"ok":true,"checks":[1],"console_tail":["l"]})";
        // A value that isn't a JSON object is kept as text under "raw", so the report is an object
        // in every case and has room for the console lines.
        QTest::newRow("not JSON") << "oops"
                                  << R"({"raw":"oops","console_tail":["l"]})";
        QTest::newRow("JSON but not an object") << "[1]"
                                                << R"({"raw":"[1]","console_tail":["l"]})";
    }

    void selftestReports()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The compact texts are compared, so the order of the members matters too: console_tail
        // must come last.
        QCOMPARE(QString::fromStdString(jsonutil::compact(Automation::selftestReport(value, {"l"}))),
                 expected);
    }
};

QTEST_MAIN(TestWindowLogic)
#include "tst_window_logic.moc"
