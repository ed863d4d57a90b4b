#include "zk_scheme.h"

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineProfile>

// The handler under a real page: registration, job replies and failures as the page's scripts see them.
class TestZkSchemePage : public QObject
{
    Q_OBJECT

    QTemporaryDir ui;
    QByteArray catalog = R"({"version":3,"songs":[{"id":1,"title":"é"}]})";
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;

    QVariant evaluate(const QString& script)
    {
        QVariant result;
        bool done = false;
        page->runJavaScript(script, [&](const QVariant& value) {
            result = value;
            done = true;
        });
        if (!QTest::qWaitFor([&] { return done; }, 10000)) return QStringLiteral("timed out");
        return result;
    }

    // Synchronous XHR keeps the check in one round trip; fetch() of the scheme is unavailable on Qt 6.4.
    QString get(const QString& path)
    {
        return evaluate(QStringLiteral("(() => { const x = new XMLHttpRequest(); x.open('GET', '%1', false);"
                                       " try { x.send(); } catch (e) { return 'error'; }"
                                       " return x.status + ' ' + x.getResponseHeader('content-type') + ' '"
                                       " + x.responseText; })()")
                            .arg(path))
            .toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(ui.isValid());
        QFile index(ui.filePath("index.html"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("<!doctype html><meta charset=utf-8><title>fixture</title>"
                    "<script src=\"qwebchannel.js\"></script>");
        index.close();

        profile = new QWebEngineProfile(this);
        profile->installUrlSchemeHandler(SCHEME, new ZkSchemeHandler(
                                                     ui.path(), [this] { return catalog; }, profile));
        page = new QWebEnginePage(profile, profile);
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        page->load(QUrl("zk://app/index.html?selftest=1"));
        QVERIFY(loaded.wait(20000));
        QCOMPARE(loaded.first().first().toBool(), true);
    }

    void pageLoadsWithItsScripts()
    {
        QCOMPARE(page->title(), QStringLiteral("fixture"));
        QCOMPARE(evaluate("typeof QWebChannel").toString(), QStringLiteral("function"));
    }

    void catalogBytesReachThePage()
    {
        QCOMPARE(get("/__data/catalog.json"),
                 "200 application/json; charset=utf-8 " + QString::fromUtf8(catalog));
        catalog = R"({"version":4,"songs":[]})";
        QCOMPARE(get("zk://app/__data/catalog.json"),
                 "200 application/json; charset=utf-8 " + QString::fromUtf8(catalog));
    }

    void unansweredRequestsFailInThePage()
    {
        QCOMPARE(get("/nothing.html"), QStringLiteral("error"));
        QCOMPARE(get("/__local/abc"), QStringLiteral("error"));
    }

    void cleanupTestCase()
    {
        delete page;
        page = nullptr;
    }
};

int main(int argc, char** argv)
{
    register_scheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestZkSchemePage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_zk_scheme_page.moc"
