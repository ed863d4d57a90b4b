/*
 * Checks the JSON helpers in two ways: against fixed expected results, and against nlohmann's
 * library where they have to behave exactly like it. In the table-driven tests a source text is
 * mostly parsed first and the value then handed to a writer, a conversion or the emptiness check.
 * The object type and the quick reader run side by side with the library, on the same operations
 * or the same text, and the results are compared as traces or value by value. Random input comes
 * from fixed seeds, so a failure repeats on the next run.
 */
#include "json_util.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <optional>
#include <random>

namespace {

// The same steps on any JSON type, written down as text: the object after each change and what
// each lookup found. Run on nlohmann's own ordered_json and on ours, the two texts must match.
template <class J> std::string objectTrace(int members, unsigned seed)
{
    // The standard fixes this engine's sequence, so both JSON types draw the same keys and
    // operations from one seed. Case 5 draws once more only when the object has members, so a
    // difference in emptiness would also shift all later steps.
    std::mt19937 random(seed);
    // Keys come from a pool twice as large as members, k0 to k19 for 10, so lookups and erases
    // meet both present and absent keys.
    const auto key = [&] { return "k" + std::to_string(random() % unsigned(members * 2)); };
    J object = J::object();
    std::string trace;
    for (int step = 0; step < members * 8; ++step) {
        const std::string name = key();
        // Half of the draws insert and a quarter erase. With a share f of the pool present,
        // members are added at a rate of (1 - f) / 2 and removed at (1 + f) / 8, which balances at
        // f = 0.6. The size therefore drifts toward 1.2 times members, about 12 for 10.
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            object[name] = step; // insert or overwrite in place
            break;
        case 3:
            object.emplace(name, -step); // keeps an existing member
            break;
        case 4:
            trace += std::to_string(object.erase(name));
            break;
        case 5:
            // Erases by position, which has to keep the order of the rest. The check for empty
            // comes first because the remainder by a size of zero is undefined.
            if (!object.empty()) object.erase(std::next(object.begin(), long(random() % object.size())));
            break;
        case 6: {
            // Three lookups of one key go into the trace, so find, count and contains have to
            // agree with each other as well as with the library.
            const auto found = object.find(name);
            trace += found == object.end() ? "-" : found.value().dump();
            trace += std::to_string(object.count(name)) + (object.contains(name) ? "y" : "n");
            break;
        }
        default:
            try {
                // as_const picks the const at(), which must throw for an absent key instead of
                // inserting it. The exception is caught as the type's own out_of_range, so that
                // type is checked too.
                trace += std::as_const(object).at(name).dump();
            } catch (const typename J::out_of_range&) {
                trace += "!";
            }
        }
        // The whole object is written after each step, so the traces part at the first operation
        // that behaves differently, order of members included.
        trace += object.dump() + "\n";
    }
    return trace;
}

// Repeated keys as a parse and the range constructor meet them.
template <class J> std::string duplicatesTrace(int members)
{
    std::string text = "{";
    // Every seventh member, from i = 3 on, is named k0 again. For 10 members the keys run k0, k1,
    // k2, k0, k4 up to k9.
    for (int i = 0; i < members; ++i)
        text += "\"k" + std::to_string(i % 7 == 3 ? 0 : i) + "\":" + std::to_string(i) + ",";
    // Closes the list without a trailing comma and repeats k0 once more with a value of another
    // type, so it is plain which value won.
    text += "\"k0\":\"last\"}";
    std::string trace = J::parse(text).dump();

    std::vector<std::pair<const std::string, J>> pairs;
    // Only five names are used, so with 10 members each comes twice and with 120 each comes 24
    // times.
    for (int i = 0; i < members; ++i)
        pairs.emplace_back("d" + std::to_string(i % 5), i);
    J object = typename J::object_t(pairs.begin(), pairs.end());
    // The size and the value found under d1 show what the constructor did with the repeated keys.
    // The erase below then shows whether one d1 or all of them go.
    trace += object.dump() + object["d1"].dump() + std::to_string(object.size());
    object.erase("d1");
    trace += object.dump() + object["d1"].dump();
    return trace;
}

// Equal values of equal types, members in the same order: what a reader must give to stand in for
// nlohmann's parser (its == holds 1 and 1.0 equal).
bool sameValue(const Json& a, const Json& b)
{
    // type() tells signed, unsigned and floating numbers apart, so 1 and 1.0 already differ here.
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        // Both objects are walked in step, so the same members in another order count as
        // different. Only x is tested for the end, which is enough because the sizes were found
        // equal.
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
            if (x.key() != y.key() || !sameValue(x.value(), y.value())) return false;
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    // 0.0 == -0.0 holds although the two print differently, so the sign is compared separately.
    if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
    return a == b;
}

// nlohmann's verdict on the text: its value, or nothing when it refuses it.
std::optional<Json> libraryParse(std::string_view text)
{
    // The last argument turns exceptions off: a refused text comes back as a discarded value,
    // which must be told apart from a valid null.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

} // namespace

class TestJsonUtil : public QObject
{
    Q_OBJECT

private slots:
    void styles_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("compact");
        QTest::addColumn<QString>("spaced");
        QTest::addColumn<QString>("indented");

        // b stands before a in all three results, so a writer that sorted the members would fail.
        // The indented form uses one space per level.
        QTest::newRow("nested, order kept")
            << R"({"b":[1,2],"a":{"x":null}})"
            << R"({"b":[1,2],"a":{"x":null}})"
            << R"({"b": [1, 2], "a": {"x": null}})"
            << "{\n \"b\": [\n  1,\n  2\n ],\n \"a\": {\n  \"x\": null\n }\n}";
        // 2.0 must not shrink to 2, or it would be read back as a whole number. The large value
        // has to stay out of exponent form.
        QTest::newRow("floats keep a fraction") << "[0.0,1734567890.5,2.0]"
                                                << "[0.0,1734567890.5,2.0]"
                                                << "[0.0, 1734567890.5, 2.0]"
                                                << "[\n 0.0,\n 1734567890.5,\n 2.0\n]";
        QTest::newRow("non-ascii as is") << R"({"t":"Größe ✓"})"
                                         << R"({"t":"Größe ✓"})"
                                         << R"({"t": "Größe ✓"})"
                                         << "{\n \"t\": \"Größe ✓\"\n}";
        // Empty containers stay on one line even in the indented form.
        QTest::newRow("empty containers") << R"({"a":[],"o":{}})"
                                          << R"({"a":[],"o":{}})"
                                          << R"({"a": [], "o": {}})"
                                          << "{\n \"a\": [],\n \"o\": {}\n}";
    }

    void styles()
    {
        QFETCH(QString, source);
        const auto value = jsonutil::parse(source.toStdString());
        QFETCH(QString, compact);
        QFETCH(QString, spaced);
        QFETCH(QString, indented);
        // Has to come before the value is dereferenced: QVERIFY leaves the function when the parse
        // gave nothing.
        QVERIFY(value);
        QCOMPARE(QString::fromStdString(jsonutil::compact(*value)), compact);
        QCOMPARE(QString::fromStdString(jsonutil::spaced(*value)), spaced);
        QCOMPARE(QString::fromStdString(jsonutil::indented(*value)), indented);
    }

    void unindented_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("expected");
        // Line breaks and the space after a colon are as in the indented form; only the leading
        // spaces are gone.
        QTest::newRow("nested object")
            << R"({"synced":1734567890,"songs":{"7":{"t":"Größe","e":null,"w":true}}})"
            << "{\n\"synced\": 1734567890,\n\"songs\": {\n\"7\": {\n\"t\": \"Größe\",\n\"e\": null,\n"
               "\"w\": true\n}\n}\n}";
        QTest::newRow("list and float") << R"({"a":[1.0,"x"]})"
                                        << "{\n\"a\": [\n1.0,\n\"x\"\n]\n}";
        QTest::newRow("empty containers") << R"({"count":0,"songs":{},"l":[]})"
                                          << "{\n\"count\": 0,\n\"songs\": {},\n\"l\": []\n}";
    }

    void unindented()
    {
        QFETCH(QString, source);
        QFETCH(QString, expected);
        const auto value = jsonutil::parse(source.toStdString());
        QVERIFY(value);
        QCOMPARE(QString::fromStdString(jsonutil::unindented(*value)), expected);
    }

    // What this program writes, white space removed, is exactly the compact form; strings keep theirs.
    void whitespaceRemoval()
    {
        // Built in code: Qt 6.4's moc misreads raw strings holding escaped quotes.
        const Json value = {{"a b", {1, 2.5, "x, y: \"z\" \\"}}, {"c", {{"d", nullptr}, {"e", "é ✓"}}}};
        // The sample string holds a comma, a colon, quotes and blanks, and ends in a backslash.
        // That backslash is written as two, so the quote after it must be taken as the closing
        // one.
        QCOMPARE(jsonutil::withoutWhitespace(jsonutil::spaced(value)), jsonutil::compact(value));
        QCOMPARE(jsonutil::withoutWhitespace(jsonutil::indented(value)), jsonutil::compact(value));
        std::vector<std::size_t> commas;
        const std::string text =
            jsonutil::withoutWhitespace(R"({"s": [{"a": 1, "b": 2}, {"c": ", "}, 3]})", 2, &commas);
        QCOMPARE(text, std::string(R"({"s":[{"a":1,"b":2},{"c":", "},3]})"));
        // With depth 2, only commas directly inside the list count. The one between a and b is a
        // level deeper and the one in ", " is text, which leaves two.
        QCOMPARE(commas.size(), std::size_t(2));
        // The positions refer to the shortened text: the first comma is at 19 there, but at 23 in
        // the source.
        QCOMPARE(text[commas[0]], ',');
        QCOMPARE(text.substr(commas[0] + 1, 2), std::string("{\""));

        // A text cut off inside a string, even right after a backslash, is kept to its last byte.
        QCOMPARE(jsonutil::withoutWhitespace(std::string("[\"a b\\")), std::string("[\"a b\\"));
        // The blank before the quote is outside the string and goes; the one after the a belongs
        // to the unfinished string and stays.
        QCOMPARE(jsonutil::withoutWhitespace(std::string("[ \"a b")), std::string("[\"a b"));
        int depth = -1;
        jsonutil::withoutWhitespace(std::string("[{\"a\": [[]], \"b\": \"[[[\"}]"), 0, nullptr, &depth);
        // The result is the deepest level reached, not the level at the end: list, object, list,
        // list make 4. The brackets inside the string do not count.
        QCOMPARE(depth, 4);
    }

    void asciiEscapes()
    {
        const Json value = {{"t", "é✓"}};
        QCOMPARE(jsonutil::compact(value, jsonutil::Ascii::Escape), std::string(R"({"t":"\u00e9\u2713"})"));
    }

    void invalidUtf8IsReplacedNotThrown()
    {
        // The byte 0xFF cannot occur in UTF-8. The literal is split because the b would otherwise
        // be read as a further hex digit of the escape.
        const Json value = std::string("a\xff"
                                       "b");
        // The bad byte becomes U+FFFD, the bytes EF BF BD, and the text around it is kept.
        QCOMPARE(jsonutil::compact(value), std::string("\"a\xEF\xBF\xBD"
                                                       "b\""));
    }

    // The spaced writer prints plain scalars itself; every kind of scalar must come out exactly as the
    // library prints it, in both escape modes.
    void spacedScalarsMatchTheLibrary()
    {
        // The values sit at the edges of the writer's cases: both ends of the 64-bit ranges,
        // control characters up to 0x1F, and 0x7F, which the library escapes only in ASCII mode.
        // The note character needs a surrogate pair there, and the broken string ends inside a
        // character. Keys are covered too, with a non-ASCII one and an empty one.
        const Json value = {
            {"ints",
             {std::numeric_limits<std::int64_t>::min(), -1, 0, std::numeric_limits<std::int64_t>::max(),
              std::numeric_limits<std::uint64_t>::max()}},
            {"floats", {0.5, -2.0, 1e300}},
            {"plain", "Artist 7 / Album (live) ~ #1"},
            {"escapes", std::string("q\"b\\c\x01\x1f\x7f\n\t/")},
            {"non-ascii é", "Größe ✓ 🎵"},
            {"broken", std::string("a\xff\xc3")},
            {"flags", {true, false, nullptr}},
            {"", ""}};
        // Removing the white space leaves the strings untouched, so a difference here can only
        // come from how a scalar or key was printed.
        for (const jsonutil::Ascii mode : {jsonutil::Ascii::Keep, jsonutil::Ascii::Escape})
            QCOMPARE(jsonutil::withoutWhitespace(jsonutil::spaced(value, mode)),
                     jsonutil::compact(value, mode));
    }

    void emptiness_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("empty");
        for (const char* text : {"null", "false", "0", "0.0", "\"\"", "[]", "{}"})
            QTest::newRow(text) << text << true;
        // A blank, the text "0" and containers holding only an empty value all count as filled:
        // neither text nor members are looked into.
        for (const char* text : {"true", "1", "-0.5", "\" \"", "[0]", "{\"a\":null}", "\"0\""})
            QTest::newRow(text) << text << false;
    }

    void emptiness()
    {
        QFETCH(QString, source);
        QFETCH(bool, empty);
        QCOMPARE(jsonutil::isEmpty(*jsonutil::parse(source.toStdString())), empty);
    }

    void firstNonEmpty()
    {
        // The candidates are passed as pointers, so a missing one can be given as nullptr and is
        // skipped like an empty value.
        const Json empty = "";
        const Json zero = 0;
        const Json list = Json::array({1});
        QVERIFY(jsonutil::firstNonEmpty({nullptr, &empty, &zero, &list}) == list);
        // When no candidate is left the result is null, not the last empty value, which here would
        // be "".
        QVERIFY(jsonutil::firstNonEmpty({nullptr, &empty}).is_null());
    }

    void toInt_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("value");
        QTest::newRow("whole") << "42" << true << qint64(42);
        QTest::newRow("fraction cut toward zero") << "-3.9" << true << qint64(-3);
        QTest::newRow("digit text") << "\"17\"" << true << qint64(17);
        QTest::newRow("negative text") << "\"-5\"" << true << qint64(-5);
        // The text has to be a number as a whole; reading the leading 12 and ignoring the rest
        // would be wrong.
        QTest::newRow("text with letters") << "\"12a\"" << false << qint64(0);
        QTest::newRow("empty text") << "\"\"" << false << qint64(0);
        QTest::newRow("bool") << "true" << false << qint64(0);
        QTest::newRow("huge float") << "1e300" << false << qint64(0);
        QTest::newRow("overflowing text") << "\"99999999999999999999\"" << false << qint64(0);
        QTest::newRow("largest whole number") << "9223372036854775807" << true << qint64(9223372036854775807);
        // 2^63 is one past the largest qint64 and is parsed as unsigned. A plain cast would wrap
        // it to the most negative value, and the row below to -1.
        QTest::newRow("unsigned past the range") << "9223372036854775808" << false << qint64(0);
        QTest::newRow("largest unsigned") << "18446744073709551615" << false << qint64(0);
    }

    void toInt()
    {
        QFETCH(QString, source);
        QFETCH(bool, ok);
        QFETCH(qint64, value);
        const auto result = jsonutil::toInt(*jsonutil::parse(source.toStdString()));
        QCOMPARE(result.has_value(), ok);
        // The zero in the refused rows only fills the column and is not compared.
        if (ok) QCOMPARE(qint64(*result), value);
    }

    void nestingLimit_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // empty: parsed
        // 63 lists around one object make exactly 64 levels, the deepest text that is accepted.
        // One more pair of brackets makes the 65 that are refused.
        const QByteArray deep64 = QByteArray(63, '[') + "{\"a\":1}" + QByteArray(63, ']');
        const QByteArray deep65 = "[" + deep64 + "]";
        QTest::newRow("64 levels") << deep64 << "";
        QTest::newRow("65 levels") << deep65 << "nested deeper than 64 levels";
        // The string also holds an escaped quote followed by a brace. Taking that quote for the
        // end of the string would make the brace count as a level.
        QTest::newRow("brackets inside text do not count") << "[\"" + QByteArray(200, '[') + "\\\"{\"]"
                                                           << "";
        // This text is invalid as well as too deep, and the error must name the depth. So the
        // depth is judged before a syntax error can be reported.
        QTest::newRow("deep and broken is refused as deep")
            << QByteArray(100000, '{') << "nested deeper than 64 levels";
        QTest::newRow("broken") << QByteArray("[1,") << "not valid JSON";
    }

    void nestingLimit()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const jsonutil::Parsed parsed = jsonutil::parseChecked(text.toStdString());
        QCOMPARE(QString::fromStdString(parsed.error), error);
        QCOMPARE(parsed.value.has_value(), error.isEmpty());
        // parse() has to accept and refuse the same texts as parseChecked(), only without giving
        // the reason.
        QCOMPARE(jsonutil::parse(text).has_value(), error.isEmpty());
    }

    void roundHalfEven_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("expected");
        // A tie goes to the even neighbour: 2.5 lies between 2 and 3 and gives 2, while 3.5 gives
        // 4.
        QTest::newRow("half to even down") << 2.5 << 0 << 2.0;
        QTest::newRow("half to even up") << 3.5 << 0 << 4.0;
        QTest::newRow("negative half") << -0.5 << 0 << -0.0;
        QTest::newRow("two digits") << 1.2345 << 2 << 1.23;
        // The stored doubles sit just off the half; scaling by 100 first would land on it.
        QTest::newRow("13.315 is stored below the half") << 13.315 << 2 << 13.31;
        // Scaled to 2040.5 this would look like a tie and go to the even 2040, giving 20.4. The
        // stored value is slightly larger, so 20.41 is right.
        QTest::newRow("20.405 is stored above the half") << 20.405 << 2 << 20.41;
        QTest::newRow("26.585 is stored above the half") << 26.585 << 2 << 26.59;
        // 0.125 is exact in binary, so this is a real tie between 0.12 and 0.13, and the even 12
        // wins.
        QTest::newRow("exact half of a quarter") << 0.125 << 2 << 0.12;
        QTest::newRow("negative, exact value") << -13.315 << 2 << -13.31;
        QTest::newRow("large value unchanged") << 1734567890.5 << 2 << 1734567890.5;
    }

    void roundHalfEven()
    {
        QFETCH(double, value);
        QFETCH(int, digits);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a relative difference of about 1e-12, far less than the 0.01
        // that separates a right result from a wrong one here.
        QCOMPARE(jsonutil::roundHalfEven(value, digits), expected);
    }
    // Small objects scan their members; large ones carry an index. Both must do exactly what
    // nlohmann's ordered_map does.
    void objectsBehaveAsOrderedMap_data()
    {
        QTest::addColumn<int>("members");
        QTest::newRow("few members, no index") << 10;
        // Taken from the constant itself, so the row follows when the threshold is changed.
        // Inserts and erases then move the size around the point where the index comes into use.
        QTest::newRow("around the index threshold") << int(Json::object_t::INDEX_FROM);
        QTest::newRow("many members, indexed") << 120;
    }

    void objectsBehaveAsOrderedMap()
    {
        QFETCH(int, members);
        // Five seeds give five different sequences of operations per size, each compared as one
        // complete trace.
        for (unsigned seed = 1; seed <= 5; ++seed)
            QCOMPARE(objectTrace<Json>(members, seed), objectTrace<nlohmann::ordered_json>(members, seed));
        QCOMPARE(duplicatesTrace<Json>(members), duplicatesTrace<nlohmann::ordered_json>(members));
    }
    // The quick reader gives nlohmann's value or declines; it never accepts what nlohmann refuses.
    void quickReaderMatchesTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("text");
        // False covers two cases: texts that are not valid JSON, and texts such as one with a byte
        // order mark, which the library reads but the quick reader leaves to it.
        QTest::addColumn<bool>("quick"); // whether the quick reader answers itself
        QTest::newRow("record")
            << QByteArray(R"({"id":12,"title":"Größe ✓","dur":-3,"w":1.5,"l":[true,false,null]})") << true;
        QTest::newRow("white space around everything")
            << QByteArray(" \n{ \"a\" :\t[ 1 , { } , [ ] ] }\r\n") << true;
        // The whole numbers include the largest unsigned and the smallest signed 64-bit values,
        // which must keep their exact type. -0.0 has to keep its sign.
        QTest::newRow("number kinds") << QByteArray("[0,-0,0.0,-0.0,1e5,1E-2,2.5e+3,18446744073709551615,"
                                                    "-9223372036854775808,1734567890.5]")
                                      << true;
        // Covers each short escape, a NUL inside a string and a surrogate pair that has to be
        // joined into one character.
        QTest::newRow("escapes") << QByteArray(
                                        "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\",\"\\u00e9\\u0000\\uD83C\\uDFB5\"]")
                                 << true;
        // The result is {"a":{"x":3},"b":2,"c":4}: a stays first although its final value came
        // third.
        QTest::newRow("repeated key keeps its place, takes the last value")
            << QByteArray(R"({"a":1,"b":2,"a":{"x":3},"c":4})") << true;
        QTest::newRow("four-byte and three-byte characters")
            << QByteArray("[\"\xF0\x9F\x8E\xB5\xE2\x80\x94\"]") << true;
        // 2^64 no longer fits an unsigned integer and the library turns it into a double. The
        // quick reader declines instead of making that conversion itself.
        QTest::newRow("unsigned past 64 bits, left to the library")
            << QByteArray("[18446744073709551616]") << false;
        QTest::newRow("negative past 64 bits") << QByteArray("[-9223372036854775809]") << false;
        QTest::newRow("float past its range") << QByteArray("[1e999]") << false;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[1]") << false;
        // Besides broken syntax, the list holds strings that are wrong only in their characters:
        // lone surrogates, a raw tab, an overlong form (C0 80), an encoded surrogate (ED A0 80), a
        // value past U+10FFFF (F4 90 80 80) and a sequence cut short (E2 80).
        for (const char* broken : {"[1,]",
                                   "{\"a\"1}",
                                   "[01]",
                                   "[1.]",
                                   "[.5]",
                                   "[-]",
                                   "[1e]",
                                   "[+1]",
                                   "[tru]",
                                   "[nul]",
                                   "[\"a]",
                                   "[\"\\x\"]",
                                   "[\"\\uD83C\"]",
                                   "[\"\\uDFB5\"]",
                                   "[\"\\u12G4\"]",
                                   "[\"\t\"]",
                                   "[\"\xC0\x80\"]",
                                   "[\"\xED\xA0\x80\"]",
                                   "[\"\xF4\x90\x80\x80\"]",
                                   "[\"\xE2\x80\"]",
                                   "[1] [2]",
                                   "",
                                   "{\"a\":1,}",
                                   "[NaN]",
                                   "{1:2}"})
            QTest::newRow(broken) << QByteArray(broken) << false;
    }

    void quickReaderMatchesTheLibrary()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, quick);
        const std::string_view view(text.constData(), std::size_t(text.size()));
        const std::optional<Json> read = jsonutil::parseQuick(view);
        QCOMPARE(read.has_value(), quick);
        const std::optional<Json> library = libraryParse(view);
        // A declined text needs no comparison. An accepted one must be valid for the library too,
        // and give the same value.
        if (read) {
            QVERIFY(library);
            QVERIFY2(sameValue(*read, *library), read->dump().c_str());
        }
    }

    // Damaged copies of a record, byte by byte: whatever the quick reader accepts, nlohmann reads
    // to the same value.
    void quickReaderAcceptsNothingTheLibraryRefuses()
    {
        const std::string record =
            "{\"id\":7,\"title\":\"A \\\"b\\\" — ü\",\"dur\":215.5,\"n\":-12,\"e\":1e3,\"lyr\":true,"
            R"("x":null,"l":["a",[],{}],"u":"\u00fc\ud83c\udfb5"})";
        // Mostly characters with a meaning in JSON, plus single bytes of UTF-8 sequences, so that
        // edits hit the grammar and the character checks far more often than random bytes would.
        const std::string alphabet =
            std::string("{}[]\":,.-+eE0123456789 \\/untrfalsebu\t\n") + "\xC3\xBC\xF0\x80";
        std::mt19937 random(26);
        int accepted = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text = record;
            // One to three edits per copy. The record is much longer than three bytes, so the text
            // cannot become empty and the remainder by its size stays defined.
            for (unsigned edits = 1 + random() % 3; edits > 0; --edits) {
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    text.erase(at, 1);
                    break;
                default:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                }
            }
            const std::optional<Json> read = jsonutil::parseQuick(text);
            if (!read) continue;
            ++accepted;
            const std::optional<Json> library = libraryParse(text);
            // The damaged text itself is the failure message, so the case can be repeated by hand.
            QVERIFY2(library && sameValue(*read, *library), text.c_str());
        }
        // Without this check the test would pass even if the quick reader declined every text.
        QVERIFY(accepted > 100); // the damage leaves plenty of valid texts to compare
    }
};

// Runs without an application object, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestJsonUtil)
#include "tst_json_util.moc"
