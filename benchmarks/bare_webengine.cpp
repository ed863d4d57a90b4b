// The reference for the player's cold start: the least a Qt WebEngine program with the same shape
// does to show a song list. A frameless window, a persistent profile, a custom scheme whose handler
// serves a small page and the cache's bytes, a web channel with one object. The page reads the
// JSON, shows the first rows as the player's list does (its DOM does not grow with the catalog),
// and once that frame is laid out tells the native side, which writes "catalog shown" to its log.
//   bare_webengine --rows CACHE_DIR/catalog.json --data DIR --log FILE [--no-gpu]
#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QMainWindow>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>

// The one object on the channel: the page's log.
class Host : public QObject
{
    Q_OBJECT

public:
    explicit Host(QString logPath) : logPath(std::move(logPath)) {}

public slots:
    void log(const QString& message)
    {
        QFile file(logPath);
        if (!file.open(QIODevice::Append)) return;
        file.write(QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss,zzz").toUtf8() + " " +
                   message.toUtf8() + "\n");
    }

private:
    QString logPath;
};

namespace {

const char PAGE[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare</title>
<style>
body { margin: 0; font: 13px sans-serif; background: #111; color: #eee; }
.row { display: grid; grid-template-columns: 48px 1fr 1fr 64px; height: 36px; align-items: center; }
#list { height: 100vh; overflow: auto; }
</style>
<script src="qrc:///qtwebchannel/qwebchannel.js"></script>
</head><body><div id="list"></div>
<script>
new QWebChannel(qt.webChannelTransport, (channel) => {
  const host = channel.objects.host;
  const xhr = new XMLHttpRequest();
  xhr.open('GET', 'zk://app/rows.json');
  xhr.onload = () => {
    const data = JSON.parse(xhr.responseText);
    const list = document.getElementById('list');
    const spacer = document.createElement('div');
    spacer.style.height = `${data.songs.length * 36}px`;
    const frag = document.createDocumentFragment();
    for (const song of data.songs.slice(0, 40)) {
      const row = document.createElement('div');
      row.className = 'row';
      for (const text of [String(song.id), song.title ?? '', song.author ?? '', String(song.dur ?? '')]) {
        const cell = document.createElement('span');
        cell.textContent = text;
        row.appendChild(cell);
      }
      frag.appendChild(row);
    }
    list.appendChild(frag);
    list.appendChild(spacer);
    void list.offsetHeight;
    requestAnimationFrame(() => setTimeout(() => host.log(`catalog shown: ${data.songs.length} songs`), 0));
  };
  xhr.send();
});
</script></body></html>)";

class Handler : public QWebEngineUrlSchemeHandler
{
public:
    Handler(QByteArray rows, QObject* parent) : QWebEngineUrlSchemeHandler(parent), rows(std::move(rows)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString path = job->requestUrl().path();
        auto* body = new QBuffer(job);
        QByteArray type = "text/html";
        if (path == QLatin1String("/rows.json")) {
            body->setData(rows);
            type = "application/json";
        } else {
            body->setData(PAGE);
        }
        job->reply(type, body);
    }

private:
    QByteArray rows;
};

QString option(const QStringList& args, const QString& name)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString rowsPath = option(args, QStringLiteral("--rows"));
    const QString dataDir = option(args, QStringLiteral("--data"));
    const QString logPath = option(args, QStringLiteral("--log"));
    if (rowsPath.isEmpty() || dataDir.isEmpty() || logPath.isEmpty()) {
        std::fputs("usage: bare_webengine --rows FILE --data DIR --log FILE [--no-gpu]\n", stderr);
        return 2;
    }
    // The player's flags, so that both draw the same way.
    QByteArray flags = "--autoplay-policy=no-user-gesture-required --disable-features=TranslateUI";
    flags += args.contains(QLatin1String("--no-gpu")) ? " --disable-gpu --disable-gpu-compositing"
                                                      : " --enable-gpu-rasterization";
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);

    QWebEngineUrlScheme scheme("zk");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);

    QApplication app(argc, argv);
    QFile rowsFile(rowsPath);
    if (!rowsFile.open(QIODevice::ReadOnly)) return 1;
    const QByteArray rows = rowsFile.readAll();

    QMainWindow window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.resize(1400, 880);
    auto* profile = new QWebEngineProfile(QStringLiteral("bare"), &window);
    profile->setCachePath(dataDir + QStringLiteral("/cache"));
    profile->setPersistentStoragePath(dataDir + QStringLiteral("/storage"));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->installUrlSchemeHandler("zk", new Handler(rows, &window));
    auto* view = new QWebEngineView(&window);
    auto* page = new QWebEnginePage(profile, view);
    view->setPage(page);
    window.setCentralWidget(view);
    auto* channel = new QWebChannel(page);
    Host host(logPath);
    channel->registerObject(QStringLiteral("host"), &host);
    page->setWebChannel(channel);
    page->load(QUrl(QStringLiteral("zk://app/index.html")));
    window.show();
    const int result = app.exec();
    delete view;
    return result;
}

#include "bare_webengine.moc"
