// The activity built from the page's presence payload, the clip rule, the payload checks, the IPC
// frames and the presence throttle: pure functions, no Discord involved.
#include "appdata/json_compare.h"
#include "discord_activity.h"
#include "discord_throttle.h"

#include <QTest>

using namespace discord_rpc;

namespace {

// The fixed current time in milliseconds, the unit of the timestamps, so that start and end can be
// compared exactly.
constexpr qint64 NOW = 1'700'000'000'000;

Json activityOf(const char* payload)
{
    return build_activity(Json::parse(payload), NOW);
}

// `n` must not be negative: the cast would turn it into a huge length.
std::string repeated(char c, int n)
{
    return std::string(std::size_t(n), c);
}

} // namespace

// Each slot is one test; a slot with a `_data` twin runs once for each row that the twin adds,
// fetching the columns by name.
class TestDiscordActivity : public QObject
{
    Q_OBJECT

private slots:
    void playingSongHasTimestamps()
    {
        const Json payload = {{"title", "Glass Hours"},
                              {"artist", "Zephra"},
                              {"album", "era two"},
                              {"image", "https:"
                                        "//x/c.png"},
                              {"dur", 200},
                              {"pos", 15.5},
                              {"playing", true}};
        // The start is NOW less the position, 1700000000000 - 15500, and the end is the start plus
        // 200 seconds. Comparing the dumped text rather than the parsed value also fixes the order
        // of the members.
        const std::string expected =
            "{\"type\":2,\"details\":\"Glass Hours\",\"state\":\"Zephra\",\"assets\":"
            "{\"large_text\":\"era two\",\"large_image\":\"https:"
            "//x/c.png\"},"
            "\"instance\":false,\"timestamps\":{\"start\":1699999984500,\"end\":1700000184500}}";
        QCOMPARE(build_activity(payload, NOW).dump(), expected);
    }

    void pausedForm()
    {
        // The artist moves behind the paused prefix in the state, and the small text appears in
        // the assets.
        const Json activity =
            activityOf(R"({"title":"a b","artist":"Zephra","dur":200,"pos":3,"playing":false})");
        QCOMPARE_JSON(activity["state"], Json("paused · Zephra"));
        QCOMPARE_JSON(activity["assets"]["small_text"], Json("paused"));
        QVERIFY(!activity.contains("timestamps"));
        // Playing, but with no length: the paused form as well.
        const Json noLength =
            activityOf(R"({"title":"a b","artist":"Zephra","dur":0,"pos":3,"playing":true})");
        QCOMPARE_JSON(noLength["state"], Json("paused · Zephra"));
        QCOMPARE_JSON(noLength["assets"]["small_text"], Json("paused"));
        QVERIFY(!noLength.contains("timestamps"));
    }

    void clipRule()
    {
        // A single character is padded to reach two or more, and blank text is trimmed first, then
        // filled and padded the same way. Two characters left after trimming need no padding.
        QCOMPARE(clip("X"), QStringLiteral("X ·"));
        QCOMPARE(clip("  "), QStringLiteral("· ·"));
        QCOMPARE(clip(" ab "), QStringLiteral("ab"));
        QCOMPARE(clip(QString(300, u'x')).size(), 128);
        // A character outside the BMP is one character and is never cut in two.
        const QString astral = QString::fromUcs4(U"\U0001F3B5");
        // One character but two UTF-16 units: a rule that went by QString::size() would see two
        // and leave out the padding.
        QCOMPARE(clip(astral), astral + QStringLiteral(" ·"));
        // 129 characters in 131 UTF-16 units. The first 128 characters take 129 units, so the
        // whole of one pair stays; a cut after 128 units would have split it.
        const QString many = QString(127, u'a') + astral + astral;
        QCOMPARE(clip(many), QString(127, u'a') + astral);
    }

    void missingMembersGetDefaults()
    {
        // With no `playing` member the activity takes the paused form, and the default artist name
        // still gets the prefix.
        const Json activity = activityOf("{}");
        QCOMPARE_JSON(activity["details"], Json("untitled"));
        QCOMPARE_JSON(activity["state"], Json("paused · zephra"));
        QCOMPARE_JSON(activity["assets"], Json({{"large_text", "sonvey player"}, {"small_text", "paused"}}));
        QCOMPARE_JSON(activity["instance"], Json(false));
        // Members of another type count as empty.
        const Json odd = build_activity(Json{{"title", nullptr}, {"album", ""}, {"playing", 1}}, NOW);
        QCOMPARE_JSON(odd["details"], Json("untitled"));
        QCOMPARE_JSON(odd["assets"]["large_text"], Json("sonvey player"));
        QVERIFY(!odd.contains("timestamps"));
    }

    void longTexts()
    {
        // Playing with a length keeps the paused prefix out of the state, so the artist alone must
        // fill the 128 characters.
        const Json payload = {{"title", repeated('t', 300)},
                              {"artist", repeated('a', 300)},
                              {"album", repeated('b', 300)},
                              {"dur", 10},
                              {"playing", true}};
        const Json activity = build_activity(payload, NOW);
        QCOMPARE(activity["details"].get<std::string>(), repeated('t', 128));
        QCOMPARE(activity["state"].get<std::string>(), repeated('a', 128));
        QCOMPARE(activity["assets"]["large_text"].get<std::string>(), repeated('b', 128));
        // The paused prefix counts toward the 128.
        const Json paused = build_activity({{"artist", repeated('a', 300)}}, NOW);
        // The prefix takes 9 characters and leaves 119 for the artist. The size is taken from a
        // QString because the middle dot is two bytes in UTF-8, which would make the std::string
        // 129 long.
        QCOMPARE(QString::fromStdString(paused["state"].get<std::string>()).size(), 128);
    }

    void images()
    {
        // An image with the data or zk scheme is left out of the assets altogether, while the rest
        // of the activity is still built.
        QVERIFY(!activityOf(R"({"image":"data:image/png;base64,AAAA"})")["assets"].contains("large_image"));
        const Json appImage = build_activity({{"image", "zk:"
                                                        "//app/covers/1.png"}},
                                             NOW);
        QVERIFY(!appImage["assets"].contains("large_image"));
        // 22 characters of scheme and host plus 378 make 400. Images are cut at 256, not at the
        // 128 that applies to the texts.
        const std::string long_ = "https:"
                                  "//media.example/" +
                                  repeated('i', 378);
        const Json activity = build_activity({{"image", long_}}, NOW);
        QCOMPARE(activity["assets"]["large_image"].get<std::string>(), long_.substr(0, 256));
    }

    void numbers_data()
    {
        // For timed rows the start is NOW - pos * 1000 and the end is start + dur * 1000. The
        // zeros in untimed rows only fill the columns and are not read.
        QTest::addColumn<QString>("payload");
        QTest::addColumn<bool>("timed");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::newRow("numbers") << R"({"dur":100,"pos":10,"playing":true})" << true << NOW - 10000
                                 << NOW + 90000;
        // Numbers written as text count, fractions included: 1.25 s gives 1250 ms and 100.5 s
        // gives 100500 ms.
        QTest::newRow("texts") << R"({"dur":"100.5","pos":"1.25","playing":true})" << true << NOW - 1250
                               << NOW - 1250 + 100500;
        // A negative, missing or false position counts as 0, so the song starts at NOW.
        QTest::newRow("negative position")
            << R"({"dur":100,"pos":-5,"playing":true})" << true << NOW << NOW + 100000;
        QTest::newRow("missing position") << R"({"dur":100,"playing":true})" << true << NOW << NOW + 100000;
        QTest::newRow("null and false")
            << R"({"dur":100,"pos":false,"playing":true})" << true << NOW << NOW + 100000;
        // Text that is no number rules out timestamps, in the position as well as in the duration,
        // even though a missing position is accepted. A list or an empty text as duration does the
        // same.
        QTest::newRow("text duration")
            << R"({"dur":"three minutes","pos":5,"playing":true})" << false << 0LL << 0LL;
        QTest::newRow("text position")
            << R"({"dur":100,"pos":"later","playing":true})" << false << 0LL << 0LL;
        QTest::newRow("list") << R"({"dur":[100],"pos":5,"playing":true})" << false << 0LL << 0LL;
        QTest::newRow("empty text") << R"({"dur":"","pos":5,"playing":true})" << false << 0LL << 0LL;
        QTest::newRow("playing text") << R"({"dur":100,"pos":5,"playing":"true"})" << false << 0LL << 0LL;
    }

    void numbers()
    {
        QFETCH(QString, payload);
        QFETCH(bool, timed);
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid throughout the call.
        const Json activity = activityOf(payload.toUtf8().constData());
        QCOMPARE(activity.contains("timestamps"), timed);
        if (!timed) return;
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QCOMPARE(activity["timestamps"]["start"].get<qint64>(), start);
        QCOMPARE(activity["timestamps"]["end"].get<qint64>(), end);
    }

    void payloadChecks_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("usable");
        // The four texts, title, artist, album and image, may be absent but must be strings when
        // present. This is stricter than build_activity, which takes a null title as empty.
        QTest::newRow("object") << QByteArray(R"({"title":"a"})") << true;
        QTest::newRow("absent texts") << QByteArray(R"({"dur":100,"playing":true})") << true;
        QTest::newRow("null title") << QByteArray(R"({"title":null})") << false;
        QTest::newRow("null artist") << QByteArray(R"({"title":"a","artist":null})") << false;
        QTest::newRow("null album") << QByteArray(R"({"title":"a","album":null})") << false;
        QTest::newRow("null image") << QByteArray(R"({"title":"a","image":null})") << false;
        // The times are not held to that rule: null passes here.
        QTest::newRow("null times") << QByteArray(R"({"title":"a","dur":null,"pos":null})") << true;
        QTest::newRow("not json") << QByteArray("title: a") << false;
        QTest::newRow("truncated") << QByteArray(R"({"title":"a")") << false;
        QTest::newRow("array") << QByteArray(R"([{"title":"a"}])") << false;
        QTest::newRow("text") << QByteArray(R"("a")") << false;
        QTest::newRow("number title") << QByteArray(R"({"title":5})") << false;
        QTest::newRow("object artist") << QByteArray(R"({"artist":{"name":"x"}})") << false;
        QTest::newRow("list image") << QByteArray(R"({"image":["a"]})") << false;
        // Well-formed JSON, yet refused for its nesting: 100 arrays inside one object.
        QTest::newRow("deep") << QByteArray(R"({"x":)") + QByteArray(100, '[') + QByteArray(100, ']') + "}"
                              << false;
        // Usable because the lone surrogate is replaced before it can count against the payload.
        QTest::newRow("lone surrogate") << QByteArray(R"({"title":"a\ud800b"})") << true;
    }

    void payloadChecks()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, usable);
        Json parsed;
        // No value means the payload is usable; otherwise the string holds the problem.
        const std::optional<std::string> problem = presence_problem(text.toStdString(), &parsed);
        QCOMPARE(!problem.has_value(), usable);
    }

    void loneSurrogatesBecomeReplacementCharacters()
    {
        // Works on the JSON text before parsing, so both sides are raw strings holding escapes,
        // not characters. The three cases are a high half followed by an ordinary letter, a low
        // half with nothing before it, and a high half at the end of the string.
        QCOMPARE(repair_lone_surrogates(R"({"t":"a\ud800b"})"), std::string(R"({"t":"a\ufffdb"})"));
        QCOMPARE(repair_lone_surrogates(R"({"t":"\udc00"})"), std::string(R"({"t":"\ufffd"})"));
        QCOMPARE(repair_lone_surrogates(R"({"t":"\ud83c"})"), std::string(R"({"t":"\ufffd"})"));
        // A pair stays, an escaped backslash before "u" is no escape, text outside strings is kept.
        QCOMPARE(repair_lone_surrogates(R"({"t":"\ud83c\udfb5"})"), std::string(R"({"t":"\ud83c\udfb5"})"));
        QCOMPARE(repair_lone_surrogates(R"({"t":"\\ud800"})"), std::string(R"({"t":"\\ud800"})"));
        Json parsed;
        // The same repair seen through the whole path: check, parse, build. The title ends up two
        // characters long, so clip adds no padding to it.
        QVERIFY(!presence_problem(R"({"title":"x\udbff"})", &parsed));
        const Json activity = build_activity(parsed, NOW);
        QCOMPARE(QString::fromStdString(activity["details"].get<std::string>()), QStringLiteral("x\uFFFD"));
    }

    void frames()
    {
        const std::string frame = encode_frame(OP_FRAME, Json{{"cmd", "SET_ACTIVITY"}, {"t", "é"}});
        // The body is pure ASCII, with é written as an escape, so its length in characters is also
        // its length in bytes.
        const std::string body = R"({"cmd":"SET_ACTIVITY","t":"\u00e9"})";
        QCOMPARE(frame.size(), HEADER_BYTES + body.size());
        const auto [op, length] = decode_header(frame.data());
        QCOMPARE(op, OP_FRAME);
        QCOMPARE(length, std::uint32_t(body.size()));
        // The opcode comes first, as four little-endian bytes. The explicit 4 is needed because a
        // std::string made from the bare literal would end at the first zero byte.
        QCOMPARE(frame.substr(0, 4), std::string("\x01\x00\x00\x00", 4));
        QCOMPARE(frame.substr(HEADER_BYTES), body);
        // The length follows in the same byte order: 0x10 + 0x01 * 256 = 272. Only the header is
        // given, so decoding it does not need the body.
        const auto [bigOp, bigLength] = decode_header("\x02\x00\x00\x00\x10\x01\x00\x00");
        QCOMPARE(bigOp, OP_CLOSE);
        QCOMPARE(bigLength, 272u);
        QCOMPARE(encode_raw_frame(OP_PONG, "{}"), std::string("\x04\x00\x00\x00\x02\x00\x00\x00{}", 10));
    }

    void bodies()
    {
        // Whatever is not a JSON object, be it empty, invalid or an array, decodes to an empty
        // object, so looking up a member afterwards finds nothing instead of failing.
        QCOMPARE_JSON(decode_body(""), Json::object());
        QCOMPARE_JSON(decode_body("\xff\xfe not json"), Json::object());
        QCOMPARE_JSON(decode_body("[1,2]"), Json::object());
        QCOMPARE_JSON(decode_body(R"({"evt":"READY"})"), Json({{"evt", "READY"}}));
    }

    // Updates ("u" and the time in seconds) and throttled flushes going out ("f"), and what the
    // throttle says to each update: flush now, flush later (in ms), or covered by a waiting flush.
    void throttle_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("decisions");
        QTest::newRow("first update") << "u100"
                                      << "now";
        // A flush at 0 puts the next one at 1.23, so the update at 0.5 must wait 730 ms. The two
        // later updates fall before that moment and ride along with the waiting flush.
        QTest::newRow("burst waits for the window's end") << "u0 f0 u0.5 u0.7 u1.1"
                                                          << "now later:730 covered covered";
        // At 1.2 the window has already passed, so a delay aims slightly beyond its end.
        QTest::newRow("window over") << "u0 f0 u1.2"
                                     << "now now";
        // The window counts from the flush that went out at 1.23, not from the update that asked
        // for it: 1.23 + 1.23 - 1.5 = 0.96 s.
        QTest::newRow("delayed flush opens a new window") << "u0 f0 u0.5 f1.23 u1.5"
                                                          << "now later:730 later:960";
        // The update at 1.3 comes after the window but before the delayed flush has gone out, and
        // is flushed at once. That flush clears the wait, so the update at 1.4 gets a delay of its
        // own, 1.3 + 1.23 - 1.4 = 1.13 s, instead of being covered.
        QTest::newRow("a flush at once ends the wait") << "u0 f0 u0.5 u1.3 f1.3 u1.4"
                                                       << "now later:730 now later:1130";
        QTest::newRow("long pause") << "u0 f0 u500"
                                    << "now now";
    }

    void throttle()
    {
        QFETCH(QString, events);
        QFETCH(QString, decisions);
        Throttle throttle;
        QStringList said;
        for (const QString& event : events.split(u' ')) {
            // The letter picks the call and the rest is the time in seconds; an "f" tells the
            // throttle of a flush and adds no decision.
            const double at = event.mid(1).toDouble();
            if (event.startsWith(u'f')) {
                throttle.flushed(at);
                continue;
            }
            const Throttle::Decision decision = throttle.update(at);
            if (decision.action == Throttle::Decision::FlushNow) said << "now";
            if (decision.action == Throttle::Decision::Covered) said << "covered";
            if (decision.action == Throttle::Decision::FlushLater) {
                // To the millisecond: the window's arithmetic is in floating point.
                const QStringList expected = decisions.split(u' ');
                // The number of decisions so far is the index of the expected one. Past the end
                // value() returns an empty string, so a surplus decision shows up in the final
                // comparison and not as an out-of-range read.
                const QString want = expected.value(said.size());
                const int wantMs = want.section(u':', 1).toInt();
                // Within 1 ms the expected text itself is recorded, so 729 or 731 passes for 730;
                // otherwise the actual delay goes in and appears in the failure message.
                said << (std::abs(decision.delayMs - wantMs) <= 1
                             ? want
                             : QStringLiteral("later:%1").arg(decision.delayMs));
            }
        }
        QCOMPARE(said.join(u' '), decisions);
    }
};

// Runs without an application object, which is enough here as no test needs an event loop.
QTEST_APPLESS_MAIN(TestDiscordActivity)
#include "tst_discord_activity.moc"
