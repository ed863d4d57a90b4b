// The glass window: its numbers, the pictures and colours it takes from covers, the pop-in, the
// close animation and the page changes, and what it renders.

#include "cover_fan.h"
#include "era_timeline.h"
#include "glass_geometry.h"
#include "glass_paint.h"
#include "glass_parts.h"
#include "glass_style.h"
#include "glass_window.h"
#include "glow_effect.h"
#include "progress.h"
#include "switch_button.h"
#include "test_paths.h"
#include "turned_layer.h"
#include "widget_fixture.h"
#include "widget_geometry.h"

#include <QDir>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace setup_ui;
using namespace Qt::StringLiterals;

namespace {

// A window with three pages, each a label with its number.
void addPages(GlassWindow& window)
{
    for (int i = 0; i < 3; ++i) {
        auto [page, layout] = window.page();
        layout->addWidget(window.label(QString::number(i), u"h2"_s));
        window.stack->addWidget(page);
    }
}

// A two-coloured background cover, so the turning of its colour field shows.
Covers twoColoured(Covers covers)
{
    if (covers.size() > 9)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 32; ++x)
                covers[9].image.setPixelColor(x, y, Qt::yellow);
    return covers;
}

// The largest difference of any channel between two pictures of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32),
                 right = b.convertToFormat(QImage::Format_ARGB32);
    if (left.size() != right.size()) return 256;
    int largest = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y), q = right.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

// How many pixels of two pictures of the same size differ by more than `levels` in any channel.
int pixelsApart(const QImage& a, const QImage& b, int levels)
{
    int apart = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            apart += largestDifference(a.copy(x, y, 1, 1), b.copy(x, y, 1, 1)) > levels;
    return apart;
}

// What the X server shows of the window in `area` (the window's own coordinates).
QImage onScreen(QWidget& window, const QRect& area)
{
    return window.screen()
        ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Shown, popped in and settled: the card's content visible again.
void showSettled(GlassWindow& window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.body->isVisible());
    QCOMPARE(window.pose(), 1.0);
}

// The card as Qt's painter draws it by the book, from the backdrop's own layers (the blob already at
// each layer's scale and opacity): the layers turned into the canvas, the canvas stretched over the
// card inside its rounded outline, the darkening, the sheen and the rim, over the shadow rings.
QImage qtsCard(const GlassBackdrop& backdrop, QSize inner, double seconds)
{
    QImage canvas(canvas_size(inner), QImage::Format_RGB32);
    canvas.fill(BACKDROP_FILL);
    const int side = blob_side(inner);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (size_t i = 0; i < BLOBS.size(); ++i) {
            const QPixmap& layer = backdrop.layers()[i];
            painter.setCompositionMode(BLOBS[i].blend);
            painter.setTransform(QTransform()
                                     .translate(canvas.width() / 2.0 + BLOBS[i].offsetX * side,
                                                canvas.height() / 2.0 + BLOBS[i].offsetY * side)
                                     .rotate(blob_angle(BLOBS[i], seconds)));
            painter.drawPixmap(QPointF(-layer.width() / 2.0, -layer.height() / 2.0), layer);
        }
    }
    QImage window(window_size(inner), QImage::Format_ARGB32_Premultiplied);
    window.fill(Qt::transparent);
    QPainter painter(&window);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::NoPen);
    const QRectF card = card_rect(inner);
    for (const ShadowRing& ring : shadow_rings(card)) {
        painter.setBrush(QColor(0, 0, 0, ring.alpha));
        painter.drawRoundedRect(ring.rect, ring.radius, ring.radius);
    }
    QPainterPath outline;
    outline.addRoundedRect(card, RADIUS, RADIUS);
    painter.setClipPath(outline);
    painter.drawImage(card, canvas);
    // The darkening and the sheen lie on the card as one glass, cut to the card itself.
    QImage glass(inner, QImage::Format_ARGB32_Premultiplied);
    glass.fill(Qt::transparent);
    {
        QPainter onGlass(&glass);
        onGlass.setRenderHint(QPainter::Antialiasing);
        const QRectF local(QPointF(0, 0), QSizeF(inner));
        QPainterPath cut;
        cut.addRoundedRect(local, RADIUS, RADIUS);
        onGlass.setClipPath(cut);
        QLinearGradient darkening(local.topLeft(), local.bottomLeft());
        darkening.setColorAt(0, QColor(6, 6, 11, 76));
        darkening.setColorAt(0.55, QColor(6, 6, 11, 107));
        darkening.setColorAt(1, QColor(6, 6, 11, 199));
        onGlass.fillRect(local, darkening);
        QLinearGradient sheen(local.topLeft(), local.topLeft() + QPointF(0, 120));
        sheen.setColorAt(0, QColor(255, 255, 255, 26));
        sheen.setColorAt(1, QColor(255, 255, 255, 0));
        onGlass.fillRect(local, sheen);
    }
    painter.setClipping(false);
    painter.drawImage(card.topLeft(), glass);
    painter.setPen(QPen(QColor(255, 255, 255, 58), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS, RADIUS);
    return window;
}

} // namespace

class TestGlassWindow : public QObject
{
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<QSize>("inner");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<int>("blob");
        QTest::newRow("setup") << QSize(940, 600) << QSize(992, 652) << QSize(313, 200) << 517;
        QTest::newRow("uninstall") << QSize(760, 480) << QSize(812, 532) << QSize(253, 160) << 418;
        QTest::newRow("tiny: canvas at least 1 by 1") << QSize(2, 5) << QSize(54, 57) << QSize(1, 1) << 2;
    }
    void sizes()
    {
        QFETCH(QSize, inner);
        QFETCH(QSize, window);
        QCOMPARE(window_size(inner), window);
        QFETCH(QSize, canvas);
        QCOMPARE(canvas_size(inner), canvas);
        QFETCH(int, blob);
        QCOMPARE(blob_side(inner), blob);
    }

    void shadowRings()
    {
        const QRectF card = card_rect(DEFAULT_INNER);
        QCOMPARE(card, QRectF(26, 26, 940, 600));
        const std::vector<ShadowRing> rings = shadow_rings(card);
        QCOMPARE(rings.size(), size_t(13));
        QCOMPARE(rings.front().rect, QRectF(0, 6, 992, 652));
        QCOMPARE(rings.front().radius, 52.0);
        QCOMPARE(rings.front().alpha, 3);
        QCOMPARE(rings.back().rect, QRectF(24, 30, 944, 604));
        QCOMPARE(rings.back().radius, 28.0);
        QCOMPARE(rings.back().alpha, 16);
        QVERIFY(
            std::is_sorted(rings.begin(), rings.end(), [](auto& a, auto& b) { return a.alpha < b.alpha; }));
    }

    void curves_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<int>("oldX");
        QTest::addColumn<double>("oldOpacity");
        QTest::addColumn<int>("newX");
        QTest::addColumn<double>("newOpacity");
        QTest::newRow("start") << 0.0 << 0.92 << 0.0 << 0 << 1.0 << 44 << 0.0;
        QTest::newRow("old page gone") << 0.625 << 0.97 << 0.875 << -21 << 0.0 << 16 << 0.78125;
        QTest::newRow("new page opaque") << 0.8 << 0.984 << 1.0 << -27 << 0.0 << 8 << 1.0;
        QTest::newRow("end") << 1.0 << 1.0 << 1.0 << -34 << 0.0 << 0 << 1.0;
        QTest::newRow("overshoot of the pop") << 1.1 << 1.008 << 1.0 << -37 << 0.0 << -4 << 1.0;
    }
    void curves()
    {
        QFETCH(double, t);
        QFETCH(double, scale);
        QCOMPARE(pose_scale(t), scale);
        QFETCH(double, opacity);
        QCOMPARE(pose_opacity(t), opacity);
        const TransitionFrame frame = transition_frame(t);
        QFETCH(int, oldX);
        QCOMPARE(frame.oldX, oldX);
        QFETCH(double, oldOpacity);
        QCOMPARE(frame.oldOpacity + 1, oldOpacity + 1);
        QFETCH(int, newX);
        QCOMPARE(frame.newX, newX);
        QFETCH(double, newOpacity);
        QCOMPARE(frame.newOpacity, newOpacity);
    }

    void blobLayers()
    {
        QCOMPARE(blob_angle(BLOBS[0], 46), 360.0);
        QCOMPARE(blob_angle(BLOBS[1], 31.5), -180.0);
        QCOMPARE(BLOBS[1].blend, QPainter::CompositionMode_Screen);
    }

    void blobTint_data()
    {
        QTest::addColumn<QColor>("pixel");
        QTest::addColumn<QColor>("tinted");
        QTest::newRow("grey keeps no colour, darker") << QColor(200, 200, 200) << QColor(124, 124, 124);
        QTest::newRow("saturation capped at 1") << QColor(255, 50, 50) << QColor(158, 0, 0);
        QTest::newRow("muted hue strengthened") << QColor(100, 150, 100) << QColor(34, 93, 34);
        QTest::newRow("alpha kept") << QColor(0, 0, 0, 90) << QColor(0, 0, 0, 90);
    }
    void blobTint()
    {
        QFETCH(QColor, tinted);
        QFETCH(QColor, pixel);
        const QColor got = blob_tint(pixel);
        const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
        QVERIFY2(near(got.red(), tinted.red()) && near(got.green(), tinted.green()) &&
                     near(got.blue(), tinted.blue()) && got.alpha() == tinted.alpha(),
                 qPrintable(got.name(QColor::HexArgb)));
    }

    void rgbaText() { QCOMPARE(_rgba(QColor(155, 107, 255), 165), u"rgba(155,107,255,165)"_s); }

    void roundedPixmap_data()
    {
        QTest::addColumn<bool>("gray");
        QTest::newRow("colour") << false;
        QTest::newRow("grey") << true;
    }
    // A wide cover is cut to its centre square: its left and right thirds (blue) are cut away.
    void roundedPixmap()
    {
        QFETCH(bool, gray);
        QImage wide(300, 100, QImage::Format_RGB32);
        wide.fill(Qt::blue);
        for (int y = 0; y < 100; ++y)
            for (int x = 100; x < 200; ++x)
                wide.setPixelColor(x, y, Qt::red);
        const QImage picture = rounded_pixmap(wide, 112, 22, gray).toImage();
        QCOMPARE(picture.size(), QSize(112, 112));
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(111, 111).alpha(), 0);
        const QColor centre = picture.pixelColor(56, 56);
        if (gray)
            QVERIFY2(centre.red() == centre.green() && centre.green() == centre.blue() && centre.red() > 40 &&
                         centre.red() < 200,
                     qPrintable(centre.name()));
        else
            QCOMPARE(centre, QColor(Qt::red));
        QCOMPARE(picture.pixelColor(4, 56), centre);
    }

    void accentOf_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QColor>("accent");
        QTest::newRow("none: the violet") << QImage() << FALLBACK_ACCENT;
        // The player's own computation: its muted fallback for a cover without colour.
        QTest::newRow("grey cover: the player's muted tone") << solid(Qt::gray) << QColor(153, 151, 184);
        QTest::newRow("red cover") << solid(QColor(220, 30, 30)) << QColor(178, 39, 39);
    }
    void accentOf()
    {
        QFETCH(QImage, image);
        QFETCH(QColor, accent);
        QCOMPARE(accent_of(image), accent);
    }

    void loadCovers()
    {
        QTemporaryDir dir;
        QVERIFY(solid(Qt::red).save(dir.filePath(u"northbound.jpg"_s)));
        QVERIFY(solid(Qt::blue).save(dir.filePath(u"glasshouse.jpg"_s)));
        QFile broken(dir.filePath(u"echos.jpg"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not a picture") > 0);
        broken.close();
        const Covers covers = load_covers(dir.path());
        QCOMPARE(covers.size(), size_t(2));
        QCOMPARE(covers[0].era, u"glasshouse"_s);
        QCOMPARE(covers[1].era, u"northbound"_s);
        QVERIFY(load_covers(dir.filePath(u"missing"_s)).empty());
        QCOMPARE(QString::fromUtf8(BG_ERA), u"velvet debris"_s);
    }

    void styleCarriesTheAccent()
    {
        const QString sheet = style_sheet(QColor(1, 2, 3), u"Display Face"_s, u"Text Face"_s);
        QVERIFY(sheet.contains(u"QPushButton#primary{background:rgba(1,2,3,165);"_s));
        QVERIFY(sheet.contains(u"QLineEdit:focus{border:1px solid rgba(1,2,3,230);"_s));
        QVERIFY(sheet.contains(u"font-family:'Text Face'"_s));
        QVERIFY(sheet.contains(u"QLabel#h1{font-family:'Display Face';"_s));
    }

    void backgroundCoverGivesTheAccent_data()
    {
        QTest::addColumn<size_t>("count");
        QTest::addColumn<size_t>("skip");
        QTest::addColumn<QColor>("coverGivingAccent");
        const Covers all = coversOf(12);
        QTest::newRow("no covers: the violet") << size_t(0) << size_t(99) << QColor();
        QTest::newRow("the background era's cover")
            << size_t(12) << size_t(99) << all[9].image.pixelColor(0, 0);
        QTest::newRow("without it, the first cover")
            << size_t(12) << size_t(9) << all[0].image.pixelColor(0, 0);
    }
    void backgroundCoverGivesTheAccent()
    {
        QFETCH(QColor, coverGivingAccent);
        QFETCH(size_t, count);
        QFETCH(size_t, skip);
        GlassWindow window(u"setup"_s, coversOf(count, skip));
        auto* sw = new Switch(true);
        auto* bar = new Progress;
        window.stack->addWidget(sw);
        window.stack->addWidget(bar);
        window.apply_style();
        const QColor expected =
            coverGivingAccent.isValid() ? accent_of(solid(coverGivingAccent)) : FALLBACK_ACCENT;
        QCOMPARE(window.accent(), expected);
        QCOMPARE(sw->accent(), expected);
        QCOMPARE(bar->accent(), expected);
        QCOMPARE(window.size(), QSize(992, 652));
        QCOMPARE(window.windowTitle(), u"sonvey player — setup"_s);
        QVERIFY(window.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window.testAttribute(Qt::WA_TranslucentBackground));
    }

    // The shadow margin stays see-through above the card (the shadow falls 6 px down), a faint
    // shadow shows below it, and the card itself is opaque.
    void rendersCardOnTransparentMargin_data()
    {
        QTest::addColumn<size_t>("count");
        QTest::newRow("flat backdrop without covers") << size_t(0);
        QTest::newRow("cover backdrop") << size_t(12);
    }
    void rendersCardOnTransparentMargin()
    {
        QFETCH(size_t, count);
        GlassWindow window(u"uninstall"_s, twoColoured(coversOf(count)), QSize(760, 480));
        addPages(window);
        showSettled(window);
        const QImage picture = window.grab().toImage();
        QCOMPARE(picture.size() / picture.devicePixelRatio(), QSize(812, 532));
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);
        QCOMPARE(picture.pixelColor(406, 2).alpha(), 0);
        const int below = picture.pixelColor(406, 529).alpha();
        QVERIFY2(below > 0 && below < 120, qPrintable(QString::number(below)));
        const QColor middle = picture.pixelColor(406, 450);
        QCOMPARE(middle.alpha(), 255);
        QVERIFY(middle.lightness() < 80); // dark glass
        if (count == 0) {
            // A flat backdrop: one colour along each row, standing still.
            QCOMPARE(picture.pixelColor(100, 450), middle);
            QCOMPARE(picture.pixelColor(700, 450), middle);
        } else {
            QVERIFY(picture.pixelColor(100, 450) != picture.pixelColor(700, 450));
            QTRY_VERIFY(window.grab().toImage() != picture);
        }
    }

    // The background timer moves the colour field and draws the card alone, itself: the shadow,
    // the transparent margin and the card's children are not painted again. The layers are made
    // once, at the canvas's reduced scale, and only turned into the canvas at each tick.
    void tickRepaintsTheCardOnly()
    {
        GlassWindow window(u"uninstall"_s, twoColoured(coversOf(12)), QSize(760, 480));
        addPages(window);
        showSettled(window);
        const auto& layers = window.backdrop().layers();
        std::vector<qint64> made;
        for (size_t i = 0; i < layers.size(); ++i) {
            QVERIFY(!layers[i].isNull());
            // Canvas scale: the blob's side at the layer's scale, not the card's.
            QCOMPARE(layers[i].width(), int(std::ceil(blob_side(QSize(760, 480)) * BLOBS[i].scale)));
            made.push_back(layers[i].cacheKey());
        }
        QCOMPARE(window.backdrop().canvas().size(), canvas_size(QSize(760, 480)));

        // The first frame after the pop draws the whole content afresh; from the next one on it is
        // only laid down.
        QTRY_VERIFY(window.frames() > 0);
        const int settled = window.frames();
        QTRY_VERIFY(window.frames() > settled);
        struct PaintSpy : QObject
        {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint) ++paints;
                return false;
            }
        } spy;
        window.installEventFilter(&spy);
        for (QWidget* child : window.findChildren<QWidget*>())
            child->installEventFilter(&spy);
        const QImage before = window.backdrop().canvas().copy();
        const QRect card = card_rect(QSize(760, 480)).toRect();
        const QImage screenBefore = onScreen(window, card);
        const int frames = window.frames(), redraws = window.content().redraws();
        QTRY_VERIFY(window.frames() >= frames + 3);
        QCOMPARE(spy.paints, 0);
        QCOMPARE(window.content().redraws(), redraws);
        QVERIFY(window.backdrop().canvas() != before);
        QTRY_VERIFY(onScreen(window, card) != screenBefore);
        for (size_t i = 0; i < layers.size(); ++i)
            QCOMPARE(layers[i].cacheKey(), made[i]);
    }

    // What changes on the card reaches the screen at once through Qt's repaint, and the frames of
    // the background that follow show it too, not the card's content as it was. Without covers the
    // field stands still, so the screen can be held against the window's own drawing.
    void changesReachTheScreen_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("hover over a button") << u"hover"_s;
        QTest::newRow("button pressed") << u"press"_s;
        QTest::newRow("keyboard focus in the field") << u"focus"_s;
        QTest::newRow("label text") << u"text"_s;
        QTest::newRow("button disabled") << u"disable"_s;
        QTest::newRow("label hidden") << u"hide"_s;
    }
    void changesReachTheScreen()
    {
        QFETCH(QString, change);
        GlassWindow window(u"setup"_s, {});
        auto [page, layout] = window.page();
        QLabel* title = window.label(u"where should it live?"_s, u"h2"_s);
        layout->addWidget(title);
        QLabel* note = window.label(u"pick a folder"_s, u"sub"_s);
        layout->addWidget(note);
        auto* field = new QLineEdit(u"D:\\sonveyplayer"_s);
        // No text cursor: its blink between the two pictures is not what is tested, the focus
        // ring around the field is.
        field->setReadOnly(true);
        layout->addWidget(field);
        QPushButton* install = window.button(u"install"_s, u"primary"_s);
        layout->addWidget(install, 0, Qt::AlignLeft);
        QPushButton* browse = window.button(u"browse…"_s, u"browse"_s);
        layout->addWidget(browse, 0, Qt::AlignLeft);
        layout->addStretch();
        window.stack->addWidget(page);
        window.apply_style();
        showSettled(window);
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        install->setFocus(Qt::OtherFocusReason);
        QTest::mouseMove(&window, QPoint(2, 2));
        QTRY_VERIFY(window.frames() >= 2);

        const auto area = [&](QWidget* widget) {
            return QRect(widget->mapTo(&window, QPoint(0, 0)), widget->size()).adjusted(-8, -8, 8, 8);
        };
        QWidget* changed = change == u"focus"_s                         ? static_cast<QWidget*>(field)
                           : change == u"text"_s || change == u"hide"_s ? static_cast<QWidget*>(note)
                           : change == u"press"_s                       ? static_cast<QWidget*>(browse)
                                                                        : install;
        const QRect where = area(changed);
        const QImage before = onScreen(window, where);
        if (change == u"hover"_s)
            QTest::mouseMove(install);
        else if (change == u"press"_s)
            QTest::mousePress(browse, Qt::LeftButton);
        else if (change == u"focus"_s)
            field->setFocus(Qt::TabFocusReason);
        else if (change == u"text"_s)
            note->setText(u"pick another folder, further along"_s);
        else if (change == u"disable"_s)
            install->setEnabled(false);
        else
            note->hide();
        // Two frames of the background after the change: each lays the card's content over it.
        const int frames = window.frames();
        QTRY_VERIFY(window.frames() >= frames + 2);
        const QImage shown = onScreen(window, where);
        const QImage drawn = window.grab(where).toImage();

        QVERIFY2(shown != before, "the change shows");
        QVERIFY2(largestDifference(shown, drawn) <= 3,
                 qPrintable(QString::number(largestDifference(shown, drawn))));
        if (change == u"press"_s) QTest::mouseRelease(browse, Qt::LeftButton);
    }

    // The backdrop's own sampler of a turned layer gives what Qt's smooth transform gives, inside
    // the picture and along its edges, laid over or screened.
    void turnedLayerDrawsAsQt_data()
    {
        QTest::addColumn<double>("angle");
        QTest::addColumn<QPainter::CompositionMode>("blend");
        QTest::newRow("a frame's turn, laid over") << 0.31 << QPainter::CompositionMode_SourceOver;
        QTest::newRow("past a quarter, laid over") << 107.6 << QPainter::CompositionMode_SourceOver;
        QTest::newRow("backwards, screened") << -41.2 << QPainter::CompositionMode_Screen;
        QTest::newRow("unturned, screened") << 0.0 << QPainter::CompositionMode_Screen;
    }

    void turnedLayerDrawsAsQt()
    {
        QFETCH(double, angle);
        QFETCH(QPainter::CompositionMode, blend);
        // A smooth field, as the backdrop's layers are, fading toward one side. Qt rounds where a
        // sample falls to sixteenths in most places and to 256ths in a few: on a smooth field that
        // is a level at most.
        QImage picture(61, 47, QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, qRgba(x * 4, y * 5, 128 + (x - y) * 2, 255 - x * 2));
        QImage canvas(90, 80, QImage::Format_RGB32);
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                canvas.setPixel(x, y, qRgb(x * 3, y * 3, 128));
        QTransform placement;
        placement.translate(44.3, 39.8);
        placement.rotate(angle);
        placement.translate(-30.5, -23.5);

        QImage qts = canvas.copy();
        {
            QPainter painter(&qts);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setCompositionMode(blend);
            painter.setTransform(placement);
            painter.drawImage(QPointF(0, 0), picture);
        }
        QImage ours = canvas.copy();
        TurnedLayer(picture, blend).draw(ours, placement);
        // Qt's aliased edge may take or leave a pixel centre that lies on it.
        const int differing = pixelsApart(qts, ours, 2);
        QVERIFY2(differing <= 3, qPrintable(u"%1 pixels differ, by up to %2"_s.arg(differing).arg(
                                     largestDifference(qts, ours))));
    }

    // The fan's frame is what Qt's painter draws of its pictures, each with its shadow, turned into
    // place over the ones before: sharp detail too, and on a screen of two pixels to a point.
    void fanTurnsAsQt_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("one device pixel to a point") << qreal(1);
        QTest::newRow("two device pixels to a point") << qreal(2);
    }
    void fanTurnsAsQt()
    {
        QFETCH(qreal, ratio);
        // Stripes of strong colours: a sample that falls a step apart shows.
        std::vector<QImage> images;
        for (int i = 0; i < 3; ++i) {
            QImage image(440, 440, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y,
                                   (x / (5 + i) + y / 7) % 2 ? qRgb(x * 37 % 256, y * 91 % 256, 255)
                                                             : qRgb(0, 40 * i, x * y % 256));
            images.push_back(image);
        }
        CoverFan fan(images);
        fan.resize(369, 500);
        QTRY_VERIFY(fan.seconds() > 0.1);
        const QImage ours = fan.frame(ratio).copy();
        const double seconds = fan.seconds();

        QImage qts(fan.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        qts.setDevicePixelRatio(ratio);
        qts.fill(Qt::transparent);
        QPainter painter(&qts);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int i = 0; i < 3; ++i) {
            const FanPicture place = fan_picture(i, fan.size(), seconds);
            const QRectF square(-place.side / 2, -place.side / 2, place.side, place.side);
            const QRectF bounds = square.adjusted(-13, -3, 13, 23).toAlignedRect();
            QPixmap sprite((bounds.size() * ratio).toSize());
            sprite.setDevicePixelRatio(ratio);
            sprite.fill(Qt::transparent);
            {
                QPainter onSprite(&sprite);
                onSprite.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
                onSprite.translate(-bounds.topLeft());
                onSprite.setPen(Qt::NoPen);
                onSprite.setBrush(QColor(0, 0, 0, 14));
                for (int k = 6; k >= 1; --k)
                    onSprite.drawRoundedRect(square.adjusted(-2 * k, -2 * k, 2 * k, 2 * k).translated(0, 10),
                                             36, 36);
                const QPixmap picture = rounded_pixmap(images[size_t(i)], 440, 44);
                onSprite.drawPixmap(square, picture, QRectF(picture.rect()));
            }
            painter.setTransform(
                QTransform().translate(place.centre.x(), place.centre.y()).rotate(place.angle));
            painter.drawPixmap(bounds, sprite, QRectF(sprite.rect()));
        }
        painter.end();
        // Qt's aliased edge may take or leave a pixel centre that lies on it, where a sprite's
        // shadow has all but faded.
        QVERIFY2(pixelsApart(ours, qts, 0) <= 2 && largestDifference(ours, qts) <= 8,
                 qPrintable(u"%1 pixels differ, by up to %2"_s.arg(pixelsApart(ours, qts, 0))
                                .arg(largestDifference(ours, qts))));
    }

    // Frame after frame, the backdrop's own drawing of the card gives what Qt's painter gives, to a
    // level or two: the turned layers, the stretch, the glass, the rounded corners and the rim.
    void backdropDrawsAsQt_data()
    {
        QTest::addColumn<QSize>("inner");
        QTest::addColumn<double>("seconds");
        QTest::newRow("setup, at the start") << DEFAULT_INNER << 0.0;
        QTest::newRow("setup, well into the turn") << DEFAULT_INNER << 17.32;
        QTest::newRow("setup, past half a turn") << DEFAULT_INNER << 29.96;
        QTest::newRow("uninstall") << QSize(760, 480) << 51.08;
    }
    void backdropDrawsAsQt()
    {
        QFETCH(QSize, inner);
        QFETCH(double, seconds);
        const Covers covers = twoColoured(coversOf(12));
        GlassBackdrop backdrop(&covers[9].image, inner);
        backdrop.advance(seconds);
        QImage ours(window_size(inner), QImage::Format_ARGB32_Premultiplied);
        ours.fill(Qt::transparent);
        {
            QPainter painter(&ours);
            backdrop.paint(painter, 1.0, QPixmap(), QRegion(ours.rect()));
        }
        // The frames after the first go through the composition again.
        backdrop.advance(seconds + 0.04);
        backdrop.advance(seconds);
        {
            QPainter painter(&ours);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(ours.rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            backdrop.paint(painter, 1.0, QPixmap(), QRegion(ours.rect()));
        }
        // A frame of the settled window lays the card straight into the window's picture: the same.
        QImage framed(ours.size(), QImage::Format_ARGB32_Premultiplied);
        framed.fill(Qt::transparent);
        {
            QPainter painter(&framed);
            QVERIFY(backdrop.paintCard(painter, framed, 1.0));
        }
        const QRect card = card_rect(inner).toRect();
        QCOMPARE(framed.copy(card), ours.copy(card));
        // So too on a screen of two device pixels to a point.
        {
            GlassBackdrop sharp(&covers[9].image, inner);
            sharp.advance(seconds);
            QImage whole(window_size(inner) * 2, QImage::Format_ARGB32_Premultiplied);
            whole.setDevicePixelRatio(2);
            whole.fill(Qt::transparent);
            QImage laid = whole.copy();
            {
                QPainter painter(&whole);
                sharp.paint(painter, 2.0, QPixmap(), QRegion(QRect(QPoint(0, 0), window_size(inner))));
            }
            {
                QPainter painter(&laid);
                QVERIFY(sharp.paintCard(painter, laid, 2.0));
            }
            const QRect onDevice(card.topLeft() * 2, card.size() * 2);
            QCOMPARE(laid.copy(onDevice), whole.copy(onDevice));
        }
        const QImage qts = qtsCard(backdrop, inner, seconds);
        // Where the rounded outline cuts a corner pixel, its edge may round a level further.
        const int over = pixelsApart(ours, qts, 2);
        QVERIFY2(largestDifference(ours, qts) <= 3 && over <= 4,
                 qPrintable(u"%1 pixels differ by more than 2, by up to %2"_s.arg(over).arg(
                     largestDifference(ours, qts))));
    }

    // The glow's blurred picture is kept while its label stays as it is: the ticks of the backdrop
    // behind it copy it, a new text draws it afresh. What it shows is Qt's own drop shadow.
    void glowKeptUntilTheLabelChanges()
    {
        GlassWindow window(u"uninstall"_s, twoColoured(coversOf(12)), QSize(760, 480));
        auto [page, layout] = window.page();
        QLabel* title = window.label(u"remove"_s, u"h1"_s);
        layout->addWidget(title);
        layout->addStretch();
        window.stack->addWidget(page);
        window.apply_style();
        showSettled(window);
        auto* glow = dynamic_cast<GlowEffect*>(title->graphicsEffect());
        QVERIFY(glow);
        QTRY_VERIFY(glow->renders() > 0);
        const int drawn = glow->renders();
        const QImage before = window.backdrop().canvas().copy();
        QTRY_VERIFY(window.backdrop().canvas() != before);
        window.grab();
        QCOMPARE(glow->renders(), drawn);

        title->setText(u"removed"_s);
        window.grab();
        QCOMPARE(glow->renders(), drawn + 1);
        glow->setBlurRadius(20);
        window.grab();
        QCOMPARE(glow->renders(), drawn + 2);

        // Side by side with Qt's drop shadow of the same blur and colour, moved by a grab.
        QWidget pair;
        auto* row = new QHBoxLayout(&pair);
        auto* ours = new QLabel(u"remove"_s);
        auto* qts = new QLabel(u"remove"_s);
        for (QLabel* label : {ours, qts}) {
            label->setFont(title->font());
            label->setStyleSheet(u"color: white; background: transparent"_s);
            label->setFixedSize(220, 80);
            row->addWidget(label);
        }
        auto* mine = new GlowEffect(ours);
        auto* theirs = new QGraphicsDropShadowEffect(qts);
        for (QGraphicsDropShadowEffect* effect : {static_cast<QGraphicsDropShadowEffect*>(mine), theirs}) {
            effect->setBlurRadius(34);
            effect->setOffset(0, 0);
            effect->setColor(QColor(255, 255, 255, 120));
        }
        ours->setGraphicsEffect(mine);
        qts->setGraphicsEffect(theirs);
        pair.setStyleSheet(u"background: rgb(20, 20, 40)"_s);
        for (int pass = 0; pass < 2; ++pass) {
            const QImage picture = pair.grab().toImage();
            // Kept, the glow is laid over the window in one step instead of two: a few edge pixels
            // round differently, by a few levels at most.
            QVERIFY2(largestDifference(picture.copy(ours->geometry()), picture.copy(qts->geometry())) <= 12,
                     qPrintable(QString::number(
                         largestDifference(picture.copy(ours->geometry()), picture.copy(qts->geometry())))));
        }
        QCOMPARE(mine->renders(), 1);
    }

    // Every widget under the window's style, on pages as the wizard combines them; the pictures
    // are kept in the build folder for a look by eye.
    void composedPages()
    {
        const Covers covers = load_covers(QDir(testsupport::runDir()).filePath(u"ui/covers"_s));
        GlassWindow window(u"setup"_s, covers.empty() ? coversOf(12) : covers);
        auto [options, optionsLayout] = window.page();
        optionsLayout->addWidget(window.label(u"install"_s, u"h1"_s));
        optionsLayout->addWidget(window.label(u"the whole catalog, on your desktop"_s, u"sub"_s));
        optionsLayout->addWidget(new SwitchRow(u"desktop shortcut"_s, true, window.accent()));
        optionsLayout->addWidget(
            new SwitchRow(u"start menu"_s, false, window.accent(), u"in the programs list"_s));
        optionsLayout->addStretch();
        auto* timeline = new EraTimeline(window.covers());
        timeline->set(0.45);
        optionsLayout->addWidget(timeline);
        auto* bar = new Progress;
        optionsLayout->addWidget(bar);
        optionsLayout->addWidget(window.button(u"install"_s, u"primary"_s), 0, Qt::AlignRight);
        window.stack->addWidget(options);

        auto [welcome, welcomeLayout] = window.page();
        welcomeLayout->addWidget(window.label(u"all done"_s, u"h2"_s));
        std::vector<QImage> fan;
        for (const Cover& cover : window.covers())
            fan.push_back(cover.image);
        auto* coverFan = new CoverFan(fan);
        welcomeLayout->addWidget(coverFan, 1);
        window.stack->addWidget(welcome);

        window.apply_style();
        QVERIFY(coverFan->carried()); // the window's frames move it
        QCOMPARE(bar->accent(), window.accent());
        QCOMPARE(timeline->accent(), window.accent());
        bar->set(0.42);
        showSettled(window);
        QTRY_COMPARE(bar->shown(), 0.42);
        const QDir shots(QDir(testsupport::runDir()).filePath(u"../setup-ui-shots"_s));
        QVERIFY(shots.mkpath(u"."_s));
        QVERIFY(window.grab().save(shots.filePath(u"glass-options.png"_s)));
        window.go(1);
        QTRY_VERIFY(window.trans->running());
        QTRY_VERIFY(!window.trans->running());
        QVERIFY(window.grab().save(shots.filePath(u"glass-fan.png"_s)));
    }

    void goBeforeShowSwitchesAtOnce()
    {
        GlassWindow window(u"setup"_s, {});
        addPages(window);
        window.go(2);
        QCOMPARE(window.stack->currentIndex(), 2);
        QVERIFY(!window.trans->isVisible());
    }

    void goRunsTheTransition()
    {
        GlassWindow window(u"setup"_s, coversOf(3));
        addPages(window);
        showSettled(window);
        window.go(0);
        QVERIFY(!window.trans->running());
        window.go(2);
        QCOMPARE(window.stack->currentIndex(), 2);
        QTRY_VERIFY(window.trans->running());
        QVERIFY(window.trans->isVisible());
        QVERIFY(!window.stack->isVisible());
        QCOMPARE(window.trans->geometry(), window.host->geometry());
        QTRY_VERIFY(!window.trans->running());
        QTRY_VERIFY(window.stack->isVisible());
        QVERIFY(!window.trans->isVisible());
        QCOMPARE(window.stack->currentIndex(), 2);
    }

    void popInThenGoAtOnce()
    {
        GlassWindow window(u"setup"_s, {});
        addPages(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.pose() > 0.0 && !window.body->isVisible());
        window.go(1);
        QCOMPARE(window.stack->currentIndex(), 1);
        QVERIFY(!window.trans->running());
        QTRY_VERIFY(window.body->isVisible());
        QCOMPARE(window.pose(), 1.0);
        QCOMPARE(window.windowOpacity(), 1.0);
    }

    // Every close request shrinks the card away from its current pose before the window closes.
    void closeShrinksAway_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("how");
        QTest::newRow("settled, by the program") << u"settled"_s << u"program"_s;
        QTest::newRow("settled, the title bar's button") << u"settled"_s << u"button"_s;
        QTest::newRow("settled, Escape") << u"settled"_s << u"escape"_s;
        QTest::newRow("during the pop-in") << u"popping"_s << u"program"_s;
        // The pop-in, due on the next turn of the event loop, must not undo the close.
        QTest::newRow("before the pop-in starts") << u"shown"_s << u"program"_s;
    }
    void closeShrinksAway()
    {
        QFETCH(QString, when);
        QFETCH(QString, how);
        GlassWindow window(u"setup"_s, coversOf(12));
        addPages(window);
        window.show();
        if (when == u"popping"_s) {
            QTRY_VERIFY(window.pose() > 0.0);
            QVERIFY(!window.body->isVisible());
        } else if (when == u"settled"_s) {
            QTRY_VERIFY(window.body->isVisible());
        }
        const double from = window.pose();
        if (how == u"button"_s) {
            QPushButton* closeButton = nullptr;
            for (QPushButton* button : window.titlebar->findChildren<QPushButton*>())
                if (button->text() == u"✕"_s) closeButton = button;
            QVERIFY(closeButton);
            QTest::mouseClick(closeButton, Qt::LeftButton);
        } else if (how == u"escape"_s) {
            QTest::keyClick(&window, Qt::Key_Escape);
        } else {
            window.close();
        }
        QVERIFY(window.closing());
        QVERIFY(window.isVisible());
        QVERIFY(!window.body->isVisible());
        if (from > 0) QTRY_VERIFY(window.pose() < from);
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(window.pose(), 0.0);
    }

    // The title bar carries the window along while the left button is held.
    void titleBarDragsTheWindow()
    {
        GlassWindow window(u"setup"_s, {});
        showSettled(window);
        const QPoint start = window.frameGeometry().topLeft();
        const QPoint grip(200, 20);
        const QPoint gripGlobal = window.titlebar->mapToGlobal(grip);
        QMouseEvent press(QEvent::MouseButtonPress, grip, gripGlobal, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window.titlebar, &press);
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(40, 30), gripGlobal + QPoint(40, 30), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.titlebar, &move);
        QTRY_COMPARE(window.frameGeometry().topLeft(), start + QPoint(40, 30));
        QMouseEvent release(QEvent::MouseButtonRelease, grip, gripGlobal, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QCoreApplication::sendEvent(window.titlebar, &release);
        QMouseEvent loose(QEvent::MouseMove, grip, gripGlobal + QPoint(90, 90), Qt::NoButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window.titlebar, &loose);
        // A move asked of the window shows in its geometry at once: nothing to wait for.
        QCOMPARE(window.pos(), start + QPoint(40, 30));
        QCoreApplication::processEvents();
        QCOMPARE(window.frameGeometry().topLeft(), start + QPoint(40, 30));
    }
};

QTEST_MAIN(TestGlassWindow)
#include "tst_glass_window.moc"
