// The installer widgets: where the switch's knob, the progress fill, the era timeline's items and
// the cover fan's pictures go, and how each follows its state changes.

#include "cover_fan.h"
#include "era_timeline.h"
#include "progress.h"
#include "switch_button.h"
#include "widget_fixture.h"
#include "widget_geometry.h"

#include <QLabel>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

using namespace setup_ui;
using namespace Qt::StringLiterals;

// Checks the installer widgets in two ways. Table tests feed fixed numbers to the layout
// functions, such as fan_picture and timeline_layout; widget tests change a widget's state and
// read its animation, or render it off screen and sample pixels at spots those same functions
// give. A wrong layout number can therefore fail a drawing test as well as its table. Animated
// values move only while the event loop runs: a check straight after a call sees that instant, and
// the QTRY macros run the loop until the value arrives.
class TestSetupWidgets : public QObject
{
    Q_OBJECT
private slots:
    // The knob travels from x 3 to x 21, so half way is 3 + 0.5 × 18 = 12. The fill blends each
    // channel, alpha included, and drops the fraction: red is 255 − 0.5 × 245 = 132.5, cut to 132,
    // and alpha is 38 + 0.5 × 192 = 134. Rounding up would give 133 and fail the row.
    void switchGeometry_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<double>("knobX");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("off: faint white, knob left") << 0.0 << 3.0 << QColor(255, 255, 255, 38);
        QTest::newRow("on: the accent, knob right") << 1.0 << 21.0 << QColor(10, 20, 30, 230);
        QTest::newRow("half way, channels cut") << 0.5 << 12.0 << QColor(132, 137, 142, 134);
    }
    void switchGeometry()
    {
        QFETCH(double, position);
        QFETCH(double, knobX);
        QCOMPARE(switch_knob_x(SWITCH_SIZE.width(), position), knobX);
        QFETCH(QColor, fill);
        QCOMPARE(switch_fill(QColor(10, 20, 30), position), fill);
    }

    void switchSlidesToItsState()
    {
        Switch sw(false);
        QCOMPARE(sw.size(), SWITCH_SIZE);
        QVERIFY(sw.isCheckable());
        QCOMPARE(sw.position(), 0.0);
        // A switch built as on stands at 1 at once; the constructor's state is not slid to.
        QCOMPARE(Switch(true).position(), 1.0);
        sw.toggle();
        QVERIFY(sw.isChecked());
        // A value strictly between the ends proves a slide: a knob that jumped would go from 0 to
        // 1 and never meet this.
        QTRY_VERIFY(sw.position() > 0.0 && sw.position() < 1.0);
        QTRY_COMPARE(sw.position(), 1.0);
    }

    // A second toggle mid-slide turns the knob back from where it stands, not from either end.
    void switchTurnsBackWithoutAJump()
    {
        Switch sw(false);
        sw.toggle();
        QTRY_VERIFY(sw.position() > 0.1);
        sw.toggle();
        const double turnedAt = sw.position();
        // The slide is looked up among the switch's child objects, so it has to stay parented to
        // the switch. No event loop runs between the second toggle and these checks, which is why
        // the position read above can equal the start value exactly.
        const auto* slide = sw.findChild<QVariantAnimation*>();
        QVERIFY(slide);
        QCOMPARE(slide->startValue().toDouble(), turnedAt);
        QCOMPARE(slide->endValue().toDouble(), 0.0);
        QTRY_COMPARE(sw.position(), 0.0);
        QVERIFY(!sw.isChecked());
    }

    void switchRowTitleToggles_data()
    {
        QTest::addColumn<QString>("hint");
        QTest::newRow("with a hint") << u"a shortcut on the desktop"_s;
        QTest::newRow("without a hint") << QString();
    }
    // The row starts checked and the clicks build on one another: the title turns it off, the hint
    // must leave it off, and the switch itself turns it on again.
    void switchRowTitleToggles()
    {
        QFETCH(QString, hint);
        SwitchRow row(u"desktop shortcut"_s, true, QColor(1, 2, 3), hint);
        QCOMPARE(row.title->objectName(), u"opt"_s);
        QCOMPARE(row.sw->accent(), QColor(1, 2, 3));
        // An empty hint makes no second label and leaves row.hint null, so the hint's checks below
        // are skipped for that row.
        QCOMPARE(row.findChildren<QLabel*>().size(), hint.isEmpty() ? 1 : 2);
        QTest::mouseClick(row.title, Qt::LeftButton);
        QVERIFY(!row.isChecked());
        if (row.hint) {
            QCOMPARE(row.hint->objectName(), u"hint"_s);
            QTest::mouseClick(row.hint, Qt::LeftButton);
            QVERIFY(!row.isChecked());
        }
        QTest::mouseClick(row.sw, Qt::LeftButton);
        QVERIFY(row.isChecked());
    }

    // The fill is the fraction of the bar's width but at least 10 wide: 0.01 of 400 would be 4 and
    // becomes 10, while 0.25 gives its plain 100.
    void progressFillWidth_data()
    {
        QTest::addColumn<double>("shown");
        QTest::addColumn<double>("width");
        QTest::newRow("a stub at 0") << 0.0 << 10.0;
        QTest::newRow("a stub below it") << 0.01 << 10.0;
        QTest::newRow("a quarter") << 0.25 << 100.0;
        QTest::newRow("full") << 1.0 << 400.0;
    }
    void progressFillWidth()
    {
        QFETCH(double, shown);
        QFETCH(double, width);
        QCOMPARE(progress_fill_width(400, shown), width);
    }

    // Values are held to 0..1, and a tiny step leaves value() as it was: 0.0003 of a 400 wide bar
    // is 0.12 of a pixel.
    void progressSet_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("value");
        QTest::newRow("a change too small to show") << 0.0003 << 0.0;
        QTest::newRow("half") << 0.5 << 0.5;
        QTest::newRow("over 1 fills the bar") << 1.7 << 1.0;
        QTest::newRow("below 0 stays empty") << -0.2 << 0.0;
    }
    void progressSet()
    {
        QFETCH(double, v);
        QFETCH(double, value);
        Progress bar(QColor(200, 40, 40));
        bar.resize(400, PROGRESS_HEIGHT);
        QCOMPARE(bar.height(), PROGRESS_HEIGHT);
        bar.set(v);
        QCOMPARE(bar.value(), value);
        // The picture shows the animated fraction, not the target, so the slide has to arrive
        // before the bar is rendered.
        QTRY_COMPARE(bar.shown(), value);
        // The fill ends where the layout says: accent inside, the faint track beyond.
        const QImage picture = rendered(bar);
        // At 0.5 the fill ends at 200 and the samples lie at x 196 and 203. At 0 the 10 wide stub
        // still puts accent at x 6 and track at x 13. A full bar has no track left, and x 403
        // would lie outside the picture.
        const int end = int(progress_fill_width(bar.width(), value));
        QVERIFY(picture.pixelColor(end - 4, 7).red() > 150);
        if (end < bar.width() - 4) QVERIFY(picture.pixelColor(end + 3, 7).alpha() < 60);
    }

    // Steps arriving faster than the animation: the drawn fraction moves on from where it is.
    void progressFollowsFromWhereItIs()
    {
        Progress bar;
        bar.set(0.8);
        QTRY_VERIFY(bar.shown() > 0.1);
        bar.set(0.4);
        const auto* slide = bar.findChild<QVariantAnimation*>();
        QVERIFY(slide);
        // Nothing runs the event loop after the second set(), so shown() still stands at the value
        // the new slide started from.
        QCOMPARE(slide->startValue().toDouble(), bar.shown());
        QTRY_COMPARE(bar.shown(), 0.4);
        QCOMPARE(bar.value(), 0.4);
    }

    // Items take 56 each and the gaps share the rest: 12 items on 800 leave 800 − 672 = 128 for 11
    // gaps. The line ends at 28 + progress × (count − 1) × (56 + gap), so at full progress it
    // reaches 28 + 744 = 772, the last item's centre. A single item has no gap to share the rest,
    // hence gap 0 and no line.
    void timelineLayout_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("progress");
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("lit");
        QTest::addColumn<double>("lineEnd"); // -1: no accent line
        QTest::newRow("one cover: left edge, no gap, lit") << 1 << 300 << 0.0 << 0.0 << 0 << 1 << -1.0;
        QTest::newRow("one cover at the end") << 1 << 300 << 1.0 << 0.0 << 0 << 1 << -1.0;
        QTest::newRow("start: first lit and current, no line")
            << 12 << 800 << 0.0 << 128.0 / 11 << 0 << 1 << -1.0;
        QTest::newRow("end: all lit, last current") << 12 << 800 << 1.0 << 128.0 / 11 << 11 << 12 << 772.0;
        // Progress 0.25 over 3 items is step 0.5 and picks item 0; 0.75 is step 1.5 and picks item
        // 2. In the second case only items 0 and 1 are lit, so the current item can be one that is
        // not lit yet.
        QTest::newRow("half a step rounds to even") << 3 << 800 << 0.25 << 316.0 << 0 << 1 << 28 + 0.5 * 372;
        QTest::newRow("one and a half rounds to even")
            << 3 << 800 << 0.75 << 316.0 << 2 << 2 << 28 + 1.5 * 372;
        // 0.2995 × 10 is step 2.995, under half a pixel short of item 3's centre. The item counts
        // as lit, which makes four, while the line keeps its unrounded end.
        QTest::newRow("just short of an item lights it")
            << 11 << 1000 << 0.2995 << 38.4 << 3 << 4 << 28 + 2.995 * 94.4;
    }
    void timelineLayout()
    {
        QFETCH(int, count);
        QFETCH(int, width);
        QFETCH(double, gap);
        QFETCH(int, current);
        QFETCH(double, progress);
        const TimelineLayout layout = timeline_layout(count, width, progress);
        QCOMPARE(layout.gap, gap);
        QCOMPARE(layout.current, current);
        QFETCH(int, lit);
        QCOMPARE(int(std::count_if(layout.items.begin(), layout.items.end(), [](auto& i) { return i.lit; })),
                 lit);
        QFETCH(double, lineEnd);
        QCOMPARE(layout.accentLineEnd.value_or(-1.0), lineEnd);
        for (int i = 0; i < count; ++i) {
            const TimelineItem& item = layout.items[size_t(i)];
            QCOMPARE(item.current, i == current);
            // The current item grows by 8 around an unchanged centre, so its neighbours stay put
            // and one centre formula holds for every item.
            QCOMPARE(item.square.width(), i == current ? 64.0 : 56.0);
            QCOMPARE(item.square.center(), QPointF(i * (56 + gap) + 28, 36));
        }
        // The first slot touches the left edge and, with more than one, the last the right edge.
        QCOMPARE(layout.items.front().square.center().x(), 28.0);
        if (count > 1) QCOMPARE(layout.items.back().square.center().x(), width - 28.0);
    }

    // The widget draws what the layout says: lit covers in colour, the others in faded grey.
    void timelineLightsCovers()
    {
        const Covers covers{{u"red"_s, solid(Qt::red)}, {u"blue"_s, solid(Qt::blue)}};
        EraTimeline timeline(covers);
        timeline.resize(400, TIMELINE_HEIGHT);
        QCOMPARE(timeline.height(), TIMELINE_HEIGHT);
        // Lays out and renders anew on each call, so a call after set() sees its effect. Two
        // covers on a width of 400 have their centres at x 28 and 372.
        const auto centreOf = [&](int i) {
            const TimelineLayout layout = timeline_layout(2, 400, timeline.progress());
            return rendered(timeline).pixelColor(layout.items[size_t(i)].square.center().toPoint());
        };
        QColor second = centreOf(1);
        QCOMPARE(second.red(), second.blue()); // grey
        QVERIFY(second.alpha() > 60 && second.alpha() < 140);
        QVERIFY(centreOf(0).red() > 200 && centreOf(0).green() < 60);
        // The value is held to 1 and no wait follows: unlike the progress bar, the timeline has to
        // show its new progress at once.
        timeline.set(2.5);
        QCOMPARE(timeline.progress(), 1.0);
        second = centreOf(1);
        QVERIFY(second.blue() > 200 && second.red() < 60 && second.alpha() == 255);
    }

    void emptyTimelineDrawsNothing()
    {
        EraTimeline timeline({});
        timeline.resize(300, TIMELINE_HEIGHT);
        timeline.set(0.5);
        const QImage picture = rendered(timeline);
        // Row 36 runs through the item centres, and steps of 7 cannot miss a 56 wide cover.
        for (int x = 0; x < 300; x += 7)
            QCOMPARE(picture.pixelColor(x, 36).alpha(), 0);
    }

    void fanPicture_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<double>("angle");
        // 400 by 500: side 224, centre (200, 260).
        QTest::newRow("left at rest") << 0 << 0.0 << QPointF(200 - 0.33 * 224, 260) << -11.0;
        QTest::newRow("middle at rest")
            << 1 << 0.0 << QPointF(200, 260 + std::sin(1.7) * 6) << std::sin(1.0) * 1.2;
        // Each sine takes an index part plus a time part: 3.4 is 2 × 1.7 and 2 is 2 × 1.0, in line
        // with the middle row, which leaves 1.8 and 1.2 for the two seconds. For index 0 at 0
        // seconds both parts are 0, so the left row has no sine.
        QTest::newRow("right later") << 2 << 2.0 << QPointF(200 + 0.33 * 224, 260 + std::sin(1.8 + 3.4) * 6)
                                     << 11 + std::sin(1.2 + 2) * 1.2;
    }
    void fanPicture()
    {
        QFETCH(int, index);
        QFETCH(double, seconds);
        const FanPicture picture = fan_picture(index, QSize(400, 500), seconds);
        QCOMPARE(picture.side, 224.0);
        QFETCH(QPointF, centre);
        QCOMPARE(picture.centre, centre);
        QFETCH(double, angle);
        QCOMPARE(picture.angle, angle);
    }

    // One image lies at the left place, tilted; the fan keeps its first three and moves over time.
    void coverFan()
    {
        CoverFan one({solid(Qt::red)});
        one.resize(400, 400);
        QCOMPARE(one.count(), 1);
        // No event loop has run since the fan was built, so its clock is still at the 0 seconds
        // given to fan_picture below.
        const QImage picture = rendered(one);
        const FanPicture left = fan_picture(0, one.size(), 0);
        QCOMPARE(picture.pixelColor(left.centre.toPoint()), QColor(Qt::red));
        // This is the right picture's place, and with a side of 224 a middle one would cover it
        // too; the left picture ends well before it. Transparent here means neither was drawn.
        QCOMPARE(picture.pixelColor(QPointF(200 + 0.33 * left.side, 210).toPoint()).alpha(), 0);
        // Tilted −11°: near the top edge of the untilted square, the left end lies above the picture
        // and the right end inside it.
        const double inset = left.side / 2 - 30, top = left.side / 2 - 3;
        // With a side of 224 the points lie 82 to either side and 109 above the centre. Measured
        // square to the tilted top edge, the left one is about 123 from the centre, beyond the
        // half side of 112, and the right one about 91.
        QCOMPARE(picture.pixelColor((left.centre + QPointF(-inset, -top)).toPoint()).alpha(), 0);
        QCOMPARE(picture.pixelColor((left.centre + QPointF(inset, -top)).toPoint()), QColor(Qt::red));

        CoverFan many({solid(Qt::red), solid(Qt::green), solid(Qt::blue), solid(Qt::white)});
        QCOMPARE(many.count(), 3);
        QCOMPARE(many.minimumSize(), FAN_MINIMUM);
        // The clock runs although this fan is never shown.
        QTRY_VERIFY(many.seconds() >= 3 * FAN_STEP_SECONDS);

        CoverFan none({});
        none.resize(400, 400);
        QCOMPARE(none.count(), 0);
        QCOMPARE(rendered(none).pixelColor(200, 210).alpha(), 0);
    }

    // A fan inside the glass window is repainted with the window's frames: its own timer then moves
    // its clock and asks for no repaint of its own.
    void carriedFanLeavesRepaintsToItsWindow()
    {
        struct PaintCount : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                // Counts the event and lets it through; returning true would swallow it and the
                // fan would not paint.
                if (event->type() == QEvent::Paint) ++paints;
                return false;
            }
        } carriedPaints, ownPaints;
        CoverFan carried({solid(Qt::red)}), own({solid(Qt::red)});
        carried.setCarried(true);
        carried.installEventFilter(&carriedPaints);
        own.installEventFilter(&ownPaints);
        carried.show();
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&carried));
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        QTRY_VERIFY(carriedPaints.paints > 0 && ownPaints.paints > 0);
        const int before = carriedPaints.paints, ownBefore = ownPaints.paints;
        const double seconds = carried.seconds();
        // Three more repaints of the free fan serve as the measure of time: over the same stretch
        // the carried one must have moved its clock without a single paint.
        QTRY_VERIFY(ownPaints.paints >= ownBefore + 3);
        QCOMPARE(carriedPaints.paints, before);
        QVERIFY(carried.seconds() > seconds);
    }
};

// Widgets need a full QApplication, which this macro creates.
QTEST_MAIN(TestSetupWidgets)
#include "tst_setup_widgets.moc"
