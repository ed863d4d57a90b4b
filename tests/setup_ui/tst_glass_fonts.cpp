// The installer windows' faces on a machine without any of them: the process starts with a font
// configuration that lists no fonts at all, so the system's Inter is out of reach.

#include "glass_paint.h"
#include "glass_window.h"
#include "widget_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace setup_ui;
using namespace Qt::StringLiterals;

namespace {

// Where Debian's fonts-inter-variable puts the faces the build ships beside the program.
const QString SYSTEM_INTER = u"/usr/share/fonts/truetype/inter-vf"_s;

} // namespace

class TestGlassFonts : public QObject
{
    Q_OBJECT
private slots:
    void firstFamily_data()
    {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("display");
        QTest::newRow("nothing listed") << QStringList() << u"sans-serif"_s << u"sans-serif"_s;
        QTest::newRow("Inter wins") << QStringList{u"Segoe UI"_s, u"Inter"_s} << u"Inter"_s << u"Inter"_s;
        QTest::newRow("Windows faces")
            << QStringList{u"Segoe UI"_s, u"Segoe UI Variable Text"_s, u"Segoe UI Variable Display"_s}
            << u"Segoe UI Variable Text"_s << u"Segoe UI Variable Display"_s;
        QTest::newRow("older Windows")
            << QStringList{u"Arial"_s, u"Segoe UI"_s} << u"Segoe UI"_s << u"Segoe UI"_s;
    }
    void firstFamily()
    {
        QFETCH(QStringList, available);
        QFETCH(QString, text);
        QFETCH(QString, display);
        QCOMPARE(first_family({u"Inter"_s, u"Segoe UI Variable Text"_s, u"Segoe UI"_s}, available), text);
        QCOMPARE(first_family({u"Inter"_s, u"Segoe UI Variable Display"_s, u"Segoe UI"_s}, available),
                 display);
    }

    // Nothing shipped and nothing installed: both faces fall back, and the window still builds,
    // styles its labels and renders.
    void missingFontsFallBack()
    {
        QVERIFY(!QFontDatabase::families().contains(u"Inter"_s));
        QTemporaryDir empty;
        QCOMPARE(load_fonts(empty.path()), 0);
        QCOMPARE(load_fonts(empty.filePath(u"missing"_s)), 0);
        QCOMPARE(text_family(), u"sans-serif"_s);
        QCOMPARE(display_family(), u"sans-serif"_s);

        GlassWindow window(u"setup"_s, coversOf(12));
        QVERIFY(window.styleSheet().contains(u"font-family:'sans-serif'"_s));
        auto [page, layout] = window.page();
        QLabel* title = window.label(u"welcome"_s, u"h1"_s);
        layout->addWidget(title);
        window.stack->addWidget(page);
        QCOMPARE(title->font().family(), u"sans-serif"_s);
        QCOMPARE(title->font().pixelSize(), 46);
        QVERIFY(!window.grab().isNull());
    }

    // The faces shipped in ui/fonts/inter are registered and chosen.
    void shippedInterIsUsed()
    {
        if (!QFile::exists(SYSTEM_INTER + u"/Inter-roman.var.ttf"_s))
            QSKIP("fonts-inter-variable is not installed");
        QTemporaryDir fonts;
        QVERIFY(QDir(fonts.path()).mkdir(u"inter"_s));
        for (const QString& name : {u"Inter-roman.var.ttf"_s, u"Inter-italic.var.ttf"_s})
            QVERIFY(QFile::copy(SYSTEM_INTER + u'/' + name, fonts.filePath(u"inter/"_s + name)));
        QFile notAFont(fonts.filePath(u"inter/readme.txt"_s));
        QVERIFY(notAFont.open(QIODevice::WriteOnly));
        notAFont.close();
        QCOMPARE(load_fonts(fonts.path()), 2);
        QCOMPARE(text_family(), u"Inter"_s);
        QCOMPARE(display_family(), u"Inter"_s);
    }
};

int main(int argc, char** argv)
{
    // A font configuration without any font folder, set before the first font lookup.
    QTemporaryDir config;
    QFile file(config.filePath(u"fonts.conf"_s));
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
               "<cachedir>" +
               config.filePath(u"cache"_s).toUtf8() + "</cachedir>\n</fontconfig>\n");
    file.close();
    qputenv("FONTCONFIG_FILE", file.fileName().toLocal8Bit());
    QApplication app(argc, argv);
    TestGlassFonts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_glass_fonts.moc"
