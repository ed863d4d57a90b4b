/*
 * Checks the accent colour drawn from cover images, and which cover references are accepted.
 * Images are built in memory with known colours, encoded, and passed to the accent code directly,
 * as files in a temporary ui folder, or through a small local HTTP server. Results are compared as
 * finished text, so number rounding, key order and spacing count too. A failure is compared by its
 * message, which tells a refused path from a missing file and from undecodable bytes.
 */
#include "accent.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <future>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// The three expected texts recur through the tables. Here "rgb" and "hex" state the same colour:
// 178 is b2 and 39 is 27.
const QString RED = R"({"rgb": [178, 39, 39], "rgb2": [196, 129, 66], "hex": "#b22727"})";
const QString BLUE = R"({"rgb": [39, 39, 178], "rgb2": [129, 66, 196], "hex": "#2727b2"})";
const QString FALLBACK = R"({"rgb": [153, 151, 184], "rgb2": [166, 121, 202], "hex": "#9997b8"})";

// The default of 40 by 40 gives 1600 pixels, the size at which the tests expect no scaling.
QImage solid(QRgb colour, int width = 40, int height = 40)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Left 20 columns one colour, right 20 the other: 800 pixels each, no scaling involved.
QImage halves(QRgb left, QRgb right)
{
    QImage image = solid(right);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, left);
    return image;
}

// Puts the spots side by side in the top row, so count must not exceed the width of 40. The rest
// keeps the background colour.
QImage withSpots(QRgb background, QRgb spot, int count)
{
    QImage image = solid(background);
    for (int x = 0; x < count; ++x)
        image.setPixel(x, 0, spot);
    return image;
}

// PNG keeps the pixel values exact, and quality 100 keeps a JPEG close to them. A failure ends the
// run with qFatal, since QVERIFY cannot be used in a function that returns a value.
QByteArray encoded(const QImage& image, const char* format = "png")
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, 100)) qFatal("cannot encode %s", format);
    return bytes;
}

// QVERIFY would leave just this helper and let the caller go on without its file, so a failed
// write ends the run.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What the page would be told: the accent text, or the failure text.
QString outcome(const QString& reference, const QString& uiDir, http::Client& client)
{
    try {
        return accent::accentForReference(reference, uiDir, client);
    } catch (const std::runtime_error& failure) {
        return QString::fromUtf8(failure.what());
    }
}

// Takes the expected message from Qt itself, because the system's wording differs between
// platforms. Empty when the file can be opened.
QString fileError(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString() : file.errorString();
}

// Answers each connection once with a fixed reply and keeps the head of the last request.
class CoverHost : public QObject
{
public:
    CoverHost(int status, const QByteArray& contentType, const QByteArray& body)
    {
        // The reply is put together once. Its Content-Length comes from the real body size, so a
        // client can rely on it to find the end of the body.
        m_reply = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + contentType +
                  "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
                  body;
        // No port is given, so the system picks a free one, which url() reads back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request can arrive in several pieces, so they are collected until the
                    // blank line that ends the head. The buffer belongs to the host and not to the
                    // socket, so requests must come one after another.
                    m_pending += socket->readAll();
                    const qsizetype end = m_pending.indexOf("\r\n\r\n");
                    if (end < 0) return;
                    m_head = m_pending.left(end);
                    m_pending.clear();
                    socket->write(m_reply);
                    // Closes after the reply still waiting in the socket has been written, so a
                    // large body is not cut off.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    // Request header values by lower-case name; null when absent.
    QByteArray header(const QByteArray& name) const
    {
        const QList<QByteArray> lines = m_head.split('\n');
        // Starts at 1 to skip the request line. Splitting at '\n' leaves a '\r' on the lines,
        // which trimmed() removes. The name must be passed in lower case, as just the received one
        // is converted.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0 && lines[i].left(colon).trimmed().toLower() == name)
                return lines[i].mid(colon + 1).trimmed();
        }
        return {};
    }
    QByteArray requestLine() const { return m_head.left(m_head.indexOf('\r')); }

private:
    QTcpServer m_server;
    QByteArray m_reply;
    QByteArray m_pending;
    QByteArray m_head;
};

// The download blocks, so it runs on its own thread while this one serves the cover.
QString outcomeServed(const QString& reference, http::Client& client)
{
    auto result = std::async(std::launch::async, [&] { return outcome(reference, QString(), client); });
    // qWaitFor keeps this thread's event loop running, and CoverHost answers from that loop. A
    // plain wait on the future would leave the download without a reply. The references captured
    // above stay valid because the function does not return before the future is ready.
    if (!QTest::qWaitFor([&] { return result.wait_for(0s) == std::future_status::ready; }, 30000))
        qFatal("the cover download never ended");
    return result.get();
}

} // namespace

// Qt Test runs initTestCase once before the other slots, which share the folder tree it builds. A
// slot whose name ends in _data fills the table for the slot of the same name, which then runs
// once for each row.
class TestAccent : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    // The ui folder inside m_root, set by initTestCase. The surrounding root plays the part of
    // everything a page must not reach.
    QString m_ui;

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        const QString root = m_root.path();
        m_ui = root + "/ui";
        QVERIFY(QDir().mkpath(m_ui + "/covers/folder"));
        writeFile(m_ui + "/covers/a.jpg", encoded(solid(qRgb(255, 0, 0)), "jpeg"));
        // Real images outside the ui folder: reading one by mistake would succeed, not fail.
        writeFile(root + "/x.png", encoded(solid(qRgb(255, 0, 0))));
        writeFile(root + "/notes.txt", "not for the page");
        // Four links for the path tests: a file link and a folder link leading out of ui, a link
        // that stays inside it, and a second way into ui itself. inner.png points to a JPEG, so
        // its row also needs the format to be told from the bytes.
        QVERIFY(QFile::link(root + "/x.png", m_ui + "/covers/out.png"));
        QVERIFY(QFile::link(root, m_ui + "/elsewhere"));
        QVERIFY(QFile::link(m_ui + "/covers/a.jpg", m_ui + "/covers/inner.png"));
        QVERIFY(QFile::link(m_ui, root + "/ui-link"));
    }

    void accentFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");

        // All 1600 pixels agree, so this row pins down the final rounding: 178.5 becomes 178, the
        // even neighbour, where rounding half up would give 179.
        QTest::newRow("pure red, 178.5 rounds to even") << encoded(solid(qRgb(255, 0, 0))) << RED;
        QTest::newRow("pure blue") << encoded(solid(qRgb(0, 0, 255))) << BLUE;
        QTest::newRow("grey falls back") << encoded(solid(qRgb(128, 128, 128))) << FALLBACK;
        QTest::newRow("white falls back") << encoded(solid(qRgb(255, 255, 255))) << FALLBACK;
        QTest::newRow("black falls back") << encoded(solid(qRgb(0, 0, 0))) << FALLBACK;
        // Each spot has saturation 127/255 = 0.498 and value 1, so it weighs 0.498^1.5 = 0.35. Two
        // of them make 0.7, below the 1.0 that the next row shows to be enough.
        QTest::newRow("pale colour weighing 0.7 falls back")
            << encoded(withSpots(qRgb(128, 128, 128), qRgb(255, 128, 128), 2)) << FALLBACK;
        // Saturation 1 and value 1 weigh exactly 1.0, so the lower limit must include 1.0 itself.
        QTest::newRow("one red pixel weighs exactly 1.0")
            << encoded(withSpots(qRgb(128, 128, 128), qRgb(255, 0, 0), 1)) << RED;
        QTest::newRow("1x1 scaled up like a solid image")
            << encoded(solid(qRgb(30, 200, 90), 1, 1))
            << R"({"rgb": [39, 178, 88], "rgb2": [66, 196, 175], "hex": "#27b258"})";
        QTest::newRow("non-square scaled down") << encoded(solid(qRgb(0, 0, 255), 300, 17)) << BLUE;
        // The hues are about 342 and 18 degrees. A plain average would give 180, which is cyan, so
        // the row passes just when hues are averaged around the circle.
        QTest::newRow("hues either side of red average to red")
            << encoded(halves(qRgb(255, 0, 77), qRgb(255, 77, 0))) << RED;
        // Red is at 0 and blue at 240 degrees. The shorter way round between them has its middle
        // at 300, magenta, while a plain average would give 120, green.
        QTest::newRow("red and blue meet at magenta")
            << encoded(halves(qRgb(255, 0, 0), qRgb(0, 0, 255)))
            << R"({"rgb": [178, 39, 178], "rgb2": [196, 66, 134], "hex": "#b227b2"})";
        // The dark half is fully saturated blue but has a value of only 25/255 = 0.1. Counted in,
        // it would pull the hue away from red.
        QTest::newRow("dark pixels don't count") << encoded(halves(qRgb(255, 0, 0), qRgb(0, 0, 25))) << RED;
        // The greyish half is bright but has a saturation of 20/200 = 0.1, so it tests the limit
        // on the other quantity.
        QTest::newRow("greyish pixels don't count")
            << encoded(halves(qRgb(255, 0, 0), qRgb(180, 180, 200))) << RED;
        QTest::newRow("muted colour inside the clamps")
            << encoded(solid(qRgb(160, 90, 60)))
            << R"({"rgb": [147, 80, 51], "rgb2": [162, 142, 72], "hex": "#935033"})";
        // The orange half has hue 18 and weight 0.625^1.5 * 0.627 = 0.31, the cyan half hue 180
        // and weight 0.8^1.5 * 0.784 = 0.56. Their weighted mean on the circle is about 160
        // degrees, the hue of 39, 171, 127. Another weighting would move it.
        QTest::newRow("weight is s^1.5 times v")
            << encoded(halves(qRgb(160, 90, 60), qRgb(40, 200, 200)))
            << R"({"rgb": [39, 171, 127], "rgb2": [64, 169, 188], "hex": "#27ab7f"})";
    }

    void accentFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QCOMPARE(accent::accentText(accent::accent_from_bytes(bytes)), expected);
    }

    void otherFormats_data()
    {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << QByteArray("jpeg");
        QTest::newRow("webp") << QByteArray("webp");
    }

    void otherFormats()
    {
        QFETCH(QByteArray, format);
        // Image formats come from Qt plugins that may not be installed, so an absent one skips the
        // row and does not fail it.
        if (!QImageWriter::supportedImageFormats().contains(format))
            QSKIP("no image plugin for this format here");
        QCOMPARE(accent::accentText(accent::accent_from_bytes(encoded(solid(qRgb(0, 0, 255)), format))),
                 BLUE);
    }

    void unreadableBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not an image at all");
        QTest::newRow("html error page") << QByteArray("<html><body><h1>404 Not Found</h1></body></html>");
        // Enough to be recognised as a PNG by its first bytes, yet without a header or pixels, so
        // decoding has to fail later than for plain text.
        QTest::newRow("png signature only") << QByteArray("\x89PNG\r\n\x1a\n");
    }

    void unreadableBytes()
    {
        QFETCH(QByteArray, bytes);
        try {
            accent::accent_from_bytes(bytes);
            // Reached when nothing was thrown, so an image decoded from these bytes fails the
            // test.
            QFAIL("decoded");
        } catch (const std::runtime_error& failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), u"unreadable image");
        }
    }

    void uiReferences_data()
    {
        QTest::addColumn<QString>("uiDir");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("expected");

        const QString root = m_root.path();
        const QString bad = "bad cover path";
        QTest::newRow("file under ui") << m_ui << "covers/a.jpg" << RED;
        QTest::newRow("link staying inside ui") << m_ui << "covers/inner.png" << RED;
        QTest::newRow("ui folder reached through a link") << root + "/ui-link"
                                                          << "covers/a.jpg" << RED;
        // notes.txt exists but is no image. If it were read, the message would be "unreadable
        // image", so "bad cover path" shows that the path was refused beforehand.
        QTest::newRow("parent folder") << m_ui << "../notes.txt" << bad;
        QTest::newRow("climbs out through covers") << m_ui << "covers/../../x.png" << bad;
        // The folder "nothing" does not exist, so the path cannot be resolved on disk as written.
        // It must still be refused for leading outside, not reported as a missing file.
        QTest::newRow("climbs out through a missing folder") << m_ui << "nothing/../../x.png" << bad;
        QTest::newRow("file link out of ui") << m_ui << "covers/out.png" << bad;
        QTest::newRow("folder link out of ui") << m_ui << "elsewhere/x.png" << bad;
        QTest::newRow("absolute path outside") << m_ui << root + "/x.png" << bad;
        QTest::newRow("the ui folder itself") << m_ui << "." << bad;
        QTest::newRow("local art address") << m_ui << "/__localart/abc" << bad;
        // The path itself is acceptable here, so the outcome is the system's error for opening it
        // and not "bad cover path".
        QTest::newRow("missing file")
            << m_ui << "covers/missing.png" << fileError(m_ui + "/covers/missing.png");
        QTest::newRow("folder") << m_ui << "covers/folder" << fileError(m_ui + "/covers/folder");
        // In upper case the scheme does not start a download. The text is taken as a relative path
        // under ui, where no such file exists.
        QTest::newRow("upper-case scheme is a path")
            << m_ui << "HTTP://127.0.0.1/x.png" << QString::fromLocal8Bit(std::strerror(ENOENT));
    }

    void uiReferences()
    {
        QFETCH(QString, uiDir);
        QFETCH(QString, reference);
        QFETCH(QString, expected);
        // The references in this table are local ones, so the client is passed just to satisfy the
        // signature.
        http::Client unused;
        QCOMPARE(outcome(reference, uiDir, unused), expected);
    }

    void unreadableFileUnderUi()
    {
        writeFile(m_ui + "/covers/notes.txt", "text, not an image");
        http::Client unused;
        // The file lies inside ui, so its path is accepted and the failure comes from decoding its
        // content.
        QCOMPARE(outcome("covers/notes.txt", m_ui, unused), u"unreadable image");
    }

    void downloadsCover_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        QTest::newRow("png") << 200 << QByteArray("image/png") << encoded(solid(qRgb(255, 0, 0))) << RED;
        QTest::newRow("error page") << 404 << QByteArray("text/html")
                                    << QByteArray("<html><body>404 Not Found</body></html>")
                                    << "unreadable image";
        // The status does not decide: an image sent with 404 still gives its colour, whereas the
        // HTML page in the row above fails because it cannot be decoded.
        QTest::newRow("image body of an error status")
            << 404 << QByteArray("image/png") << encoded(solid(qRgb(0, 0, 255))) << BLUE;
        // A cover of any size must not take the memory: one byte over the cap is refused unread.
        QByteArray huge = encoded(solid(qRgb(255, 0, 0)));
        // Zero bytes after the end of the PNG do not disturb decoding, so the picture stays a
        // valid red one and the size alone makes the difference between the rows.
        huge.append(QByteArray(accent::MAX_COVER_BYTES + 1 - huge.size(), '\0'));
        QTest::newRow("one byte over the cap")
            << 200 << QByteArray("image/png") << huge << "answer larger than 6000000 bytes";
        QTest::newRow("error page over the cap")
            << 500 << QByteArray("text/html") << huge << "answer larger than 6000000 bytes";
        // The rows above hold their own copies, so removing one byte here leaves them over the cap
        // and gives the last row exactly the permitted size.
        huge.chop(1);
        QTest::newRow("exactly the cap") << 200 << QByteArray("image/png") << huge << RED;
    }

    void downloadsCover()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        CoverHost host(status, contentType, body);
        http::Client client;
        QCOMPARE(outcomeServed(host.url("/images/era%201.png?v=2"), client), expected);
        // The escaped space and the query must arrive as they were written: decoding %20 or
        // encoding it a second time would ask for another address.
        QCOMPARE(host.requestLine(), QByteArray("GET /images/era%201.png?v=2 HTTP/1.1"));
        QCOMPARE(host.header("user-agent"), QByteArray("Mozilla/5.0"));
        // These headers must be absent altogether, not merely empty, so that a cover's host
        // receives no credentials with the request.
        QVERIFY(host.header("apikey").isNull());
        QVERIFY(host.header("authorization").isNull());
        QVERIFY(host.header("accept") != "application/json");
    }

    void unreachableHostFails()
    {
        // Listens briefly to obtain a free port and closes it again, so that nothing is listening
        // there when the client connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();

        http::Client client;
        const QString text =
            outcome(QStringLiteral("https://127.0.0.1:%1/images/a.png").arg(port), m_ui, client);
        // Just the beginning is compared, because the rest of the message comes from the system or
        // the network library.
        QVERIFY2(text.startsWith("cannot connect: "), qPrintable(text));
    }
};

// Provides a main() with a QCoreApplication, which supplies the event loop without needing a
// display. The moc output is included after it because the Q_OBJECT class is declared in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestAccent)
#include "tst_accent.moc"
