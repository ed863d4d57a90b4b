/*
 * Checks the functions that turn a raw service row into a song record: text and date cleaning,
 * choice of alternative names, category mapping, the ban test and the whole-row conversion. QTest
 * runs each test slot once per row of the table filled by the slot with the same name plus _data.
 * A row's input is mostly JSON text that is parsed, handed to the function under test, written
 * back as text and compared as a string. The last slot chains two steps, conversion and then the
 * ban test, and needs no table.
 */
#include "song_record.h"

#include <QTest>

// Values go in and come out as compact JSON text: rows can hold nulls, numbers and lists where
// texts belong, and a record's member order is part of the comparison.

namespace {

// Ends the whole test program on malformed JSON, so a typo in a table row can't pass for a wrong
// result of the function under test. The dereference on the last line relies on that check.
Json parsed(const QString& text)
{
    const auto value = jsonutil::parse(text.toStdString());
    if (!value) qFatal("bad JSON in a test row: %s", qPrintable(text));
    return *value;
}

QString compactText(const Json& value)
{
    return jsonutil::toQString(jsonutil::compact(value));
}

// The record of an empty row; a row names only the members that differ, which keep their place.
QString record(const QString& changes = "{}")
{
    // The member order written here is the order expected from normalize_row, because the
    // comparison is made on text. A new record member has to be added here at the same place.
    Json result = parsed(R"({"id":0,"title":"Untitled","author":"Zephra","path":"","img":null,"dur":0,)"
                         R"("len":null,"cat":"misc","era":null,"created":null,"plays":0,"prod":null,)"
                         R"("eng":null,"loc":null,"rec":null,"rel":null,"prev":null,"leaked":null,)"
                         R"("leakType":null,"up":null,"src":null,"alt":[],"disp":null,"sub":null,)"
                         R"("lyr":false,"wt":false,"est":false})");
    const Json diff = parsed(changes);
    for (auto it = diff.begin(); it != diff.end(); ++it) {
        // Assigning to an unknown key would append a new member, so a misspelt name stops the run
        // here instead of showing up as a puzzling difference.
        if (!result.contains(it.key())) qFatal("not a record member: %s", it.key().c_str());
        result[it.key()] = it.value();
    }
    return compactText(result);
}

// Ids that count as having lyrics. Rows with id 4711 therefore expect lyr to be true, while ids
// such as 42 expect false.
const catalog::LyricIdSet kLyricIds = {7, 4711};

} // namespace

// The slots work in pairs matched by name: if one of a pair is renamed alone, QFETCH finds no
// columns to read. The column names in addColumn must likewise match the variable names given to
// QFETCH.
class TestSongRecord : public QObject
{
    Q_OBJECT

private slots:
    void cleanText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        // The two CR LF pairs and the blanks after them form one run and give a single separator.
        // The final line feed has no text after it, so it gives none.
        QTest::newRow("CR LF credits") << R"("Producer A\r\n\r\n  Producer B\n")"
                                       << R"("Producer A · Producer B")";
        QTest::newRow("lone CR and mixed runs") << R"("A\rB\n\r\nC")"
                                                << R"("A · B · C")";
        // Covers a tab, a no-break space and an ideographic space around the break; trimming only
        // ASCII blanks would leave some of them in the result.
        QTest::newRow("white space beside a break goes with it") << R"("A \t\u00a0\n\u3000 B")"
                                                                 << R"("A · B")";
        QTest::newRow("blanks without a break stay") << R"("A  \t B")"
                                                     << R"("A  \t B")";
        QTest::newRow("middle dots and spaces leave the ends") << R"(" · A · ")"
                                                               << R"("A")";
        QTest::newRow("dots inside stay") << R"("·A · B·")"
                                          << R"("A · B")";
        QTest::newRow("break at an end leaves no dot") << R"("\n\nA\n· ")"
                                                       << R"("A")";
        QTest::newRow("unicode white space trimmed") << R"("\u2003A\u00a0")"
                                                     << R"("A")";
        QTest::newRow("non-ascii kept") << R"("Ünal\nŞahin ✓")"
                                        << R"("Ünal · Şahin ✓")";
        QTest::newRow("two line feeds") << R"("\n\n")"
                                        << "null";
        QTest::newRow("only dots and blanks") << R"(" · · ")"
                                              << "null";
        QTest::newRow("empty text") << R"("")"
                                    << "null";
        // A number is not turned into text here, unlike in the lists of _first_list, where 7
        // becomes "7".
        QTest::newRow("number") << "1999"
                                << "null";
        QTest::newRow("list of texts") << R"(["A","B"])"
                                       << "null";
        QTest::newRow("object") << R"({"name":"A"})"
                                << "null";
        QTest::newRow("true") << "true"
                              << "null";
        QTest::newRow("null") << "null"
                              << "null";
    }

    void cleanText()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(compactText(catalog::clean_text(parsed(value))), expected);
    }

    // Two paths are covered. A trimmed text of at most 32 characters that starts with a valid date
    // is reduced to that date. Other texts go line by line: label lines and trailing full stops
    // are removed, a line starting with a valid date keeps only the date, repeats are dropped and
    // the remaining lines are joined with a middle dot.
    void cleanDate_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("iso date") << R"("2019-02-03")"
                                  << R"("Feb 3, 2019")";
        // The j delimiter is needed because the text itself contains a closing parenthesis
        // followed by a quote, which would end a plain raw string.
        QTest::newRow("short note after the date dropped") << R"j("2019-02-03 (approx.)")j"
                                                           << R"("Feb 3, 2019")";
        QTest::newRow("timestamp") << R"("  2019-03-08T00:00:00+00:00 ")"
                                   << R"("Mar 8, 2019")";
        // The date's 10 characters, the line feed and the 21 after it make exactly 32. The next
        // row has March for June, one character more, and so keeps its second line.
        QTest::newRow("32 characters are short: the rest is dropped")
            << R"("2019-02-03\nLeaked: 2020, in June")"
            << R"("Feb 3, 2019")";
        QTest::newRow("33 characters use the line rules") << R"("2019-02-03\nLeaked: 2020, in March")"
                                                          << R"("Feb 3, 2019 · Leaked: 2020, in March")";
        // Each é takes two bytes in UTF-8, so a limit counted in bytes would send this text down
        // the line path and keep the second line.
        QTest::newRow("length counts characters, not bytes") << R"("2019-02-03\nééééééééééééééééééééé")"
                                                             << R"("Feb 3, 2019")";
        QTest::newRow("over 32 chars uses line rules")
            << R"("2019-02-03 studio take, day uncertain\nLeaked: 2020")"
            << R"("Feb 3, 2019 · Leaked: 2020")";
        // Both label lines go, the full stop after the second date goes, and both dates become
        // "Jun 1, 2018". The second is then a repeat, so one remains.
        QTest::newRow("labelled dates, repeat dropped")
            << R"("Recorded:\n2018-06-01\n\nLeaked:\n2018-06-01.")"
            << R"("Jun 1, 2018")";
        QTest::newRow("CR LF, labelled") << R"("Recorded:\r\n2015-09-10\r\n\r\nLeaked:\r\n2015-09-10.")"
                                         << R"("Sep 10, 2015")";
        QTest::newRow("empty label line") << R"("Early 2018\nFirst teased: \nJuly 2018")"
                                          << R"("Early 2018 · July 2018")";
        // A label may stand with or without a colon, but it must fill the whole line.
        // "Surfaced\tAdded:" holds more than one label and is therefore kept as text.
        QTest::newRow("labels in any case, blank before the colon")
            << R"("RELEASED :\nPreviewed\n2020-01-05\ndate:\nSurfaced\tAdded:\nFIRST Teased:\npreview\nteased")"
            << R"("Jan 5, 2020 · Surfaced\tAdded:")";
        QTest::newRow("label with a date after it is a line") << R"("Leaked: 2020\nPreview: late 2019")"
                                                              << R"("Leaked: 2020 · Preview: late 2019")";
        // Full stops are removed before repeats are looked for, so the first two lines become
        // equal, and the line with just a full stop becomes empty and disappears. The comparison
        // minds letter case, which is why "late 2017" survives.
        QTest::newRow("trailing full stops go, then repeats") << R"("Late 2017...\nLate 2017\n.\nlate 2017")"
                                                              << R"("Late 2017 · late 2017")";
        // The first and third lines differ as delivered but give the same date once their notes
        // are cut, so the third is dropped. The lines stay in order of first appearance and are
        // not sorted by date.
        QTest::newRow("dated lines keep their order")
            << R"("2019-02-03 first take\n2018-12-01\n2019-02-03 second take")"
            << R"("Feb 3, 2019 · Dec 1, 2018")";
        QTest::newRow("only labels") << R"("Recorded:\nLeaked:\n...")"
                                     << "null";
        QTest::newRow("month 13, day 40") << R"("2019-13-40")"
                                          << R"("2019-13-40")";
        // The short-text path applies just to dates that exist in the calendar. With an impossible
        // date the note stays as well, so nothing of the original wording is lost.
        QTest::newRow("no 29 February in 2019") << R"j("2019-02-29 (approx.)")j"
                                                << R"j("2019-02-29 (approx.)")j";
        QTest::newRow("29 February in 2020") << R"("2020-02-29")"
                                             << R"("Feb 29, 2020")";
        QTest::newRow("year zero") << R"("0000-01-01")"
                                   << R"("0000-01-01")";
        // Without a valid date at its start, a line keeps its full text, even though both lines
        // here have the shape of a date.
        QTest::newRow("hostile date in a long text")
            << R"("2019-13-40 and a long note past the limit\n2019-00-10")"
            << R"("2019-13-40 and a long note past the limit · 2019-00-10")";
        QTest::newRow("slashes aren't an iso date") << R"("2019/02/03")"
                                                    << R"("2019/02/03")";
        QTest::newRow("number") << "20190203"
                                << "null";
        QTest::newRow("list of dates") << R"(["2019-02-03"])"
                                       << "null";
        QTest::newRow("blank") << R"(" \r\n ")"
                               << "null";
        QTest::newRow("null") << "null"
                              << "null";
    }

    void cleanDate()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        QCOMPARE(compactText(catalog::clean_date(parsed(value))), expected);
    }

    // These rows are plain text and not JSON, so they carry no quotes. A valid date at the start
    // is formatted and the rest dropped; anything else must come back unchanged, including what
    // follows the date part.
    void fmtIso_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        // Month 2 gives the input "2021-02-07" and expects "Feb 7, 2021": the day loses its
        // leading zero. The array counts from 0, hence month - 1.
        for (int month = 1; month <= 12; ++month)
            QTest::addRow("month %d", month)
                << QString::asprintf("2021-%02d-07", month) << QString("%1 7, 2021").arg(months[month - 1]);
        QTest::newRow("timestamp") << "2019-03-08T00:00:00+00:00"
                                   << "Mar 8, 2019";
        QTest::newRow("last day of a month") << "2019-04-30"
                                             << "Apr 30, 2019";
        QTest::newRow("31 April") << "2019-04-31"
                                  << "2019-04-31";
        QTest::newRow("2000 is a leap year") << "2000-02-29"
                                             << "Feb 29, 2000";
        // A century year is a leap year only if 400 divides it, so 2000 has a 29 February and 1900
        // has not.
        QTest::newRow("1900 is not") << "1900-02-29"
                                     << "1900-02-29";
        QTest::newRow("day 00") << "2019-05-00 later"
                                << "2019-05-00 later";
        QTest::newRow("too short") << "2019-05"
                                   << "2019-05";
        // This text has 10 characters, as many as a full date, so a check of the length alone
        // would let it through.
        QTest::newRow("one-digit month") << "2019-5-01x"
                                         << "2019-5-01x";
        QTest::newRow("empty") << ""
                               << "";
    }

    void fmtIso()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(jsonutil::toQString(catalog::_fmt_iso(text.toStdString())), expected);
    }

    // Each row is a JSON list whose items are the separate arguments of the call. The first
    // argument that yields at least one usable text decides the result, and later ones are
    // ignored.
    void firstList_data()
    {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty list, then text") << R"([[], "Other Name "])"
                                               << R"(["Other Name"])";
        // Items are trimmed before repeats are looked for, so " A" equals "A". The empty text is
        // dropped and the whole number 7 becomes a text.
        QTest::newRow("blanks, repeats and numbers") << R"([["A", " A", "", 7]])"
                                                     << R"(["A","7"])";
        QTest::newRow("first list wins") << R"([["X"], ["Y"]])"
                                         << R"(["X"])";
        QTest::newRow("list of blanks moves on") << R"([[" ", "\n"], "Z"])"
                                                 << R"(["Z"])";
        QTest::newRow("blank text moves on") << R"(["   ", ["Q"]])"
                                             << R"(["Q"])";
        // 2.0 is dropped although its value is whole, since JSON written with a decimal point is
        // held as a floating-point number.
        QTest::newRow("only texts and whole numbers count")
            << R"([[true, 1.5, 2.0, null, {"a":"b"}, ["c"], "d"]])"
            << R"(["d"])";
        // The second number is the largest unsigned 64-bit value; writing it out as a signed
        // number would give a wrong text.
        QTest::newRow("numbers of any size") << R"([[-3, 18446744073709551615]])"
                                             << R"(["-3","18446744073709551615"])";
        QTest::newRow("repeats compared exactly, first kept") << R"([["b", " a", "B", "b", "a "]])"
                                                              << R"(["b","a","B"])";
        QTest::newRow("many repeats") << R"([["a","b","c","d","e","f","g","h","i","a","j","b"]])"
                                      << R"(["a","b","c","d","e","f","g","h","i","j"])";
        // A number counts as an item inside a list, but not as an argument of its own.
        QTest::newRow("number or object is no list") << R"([7, {"x": "y"}, false, null])"
                                                     << "[]";
        QTest::newRow("no values") << "[]"
                                   << "[]";
    }

    void firstList()
    {
        QFETCH(QString, values);
        QFETCH(QString, expected);
        const Json arguments = parsed(values);
        // Returns pointers into arguments, which has to live until the call has finished. The size
        // check comes first because indexing a constant JSON list past its end is not allowed. A
        // fifth value in a row would never be read.
        const auto at = [&arguments](std::size_t i) {
            return i < arguments.size() ? &arguments[i] : nullptr;
        };
        // Rows give at most four values; the missing ones arrive as absent members do.
        QCOMPARE(compactText(catalog::_first_list({at(0), at(1), at(2), at(3)})), expected);
    }

    // The word is matched without regard to letter case but otherwise exactly, blanks included.
    // Unknown words and values that aren't texts fall back to "misc".
    void categoryTable_data()
    {
        QTest::addColumn<QString>("sourceCategory");
        QTest::addColumn<QString>("cat");

        QTest::newRow("unreleased") << R"("unreleased")"
                                    << "unreleased";
        QTest::newRow("released") << R"("released")"
                                  << "released";
        QTest::newRow("recording_session") << R"("recording_session")"
                                           << "sessions";
        QTest::newRow("remasters") << R"("remasters")"
                                   << "remasters";
        QTest::newRow("miscellaneous") << R"("miscellaneous")"
                                       << "misc";
        QTest::newRow("any letter case") << R"("Recording_Session")"
                                         << "sessions";
        QTest::newRow("upper case") << R"("UNRELEASED")"
                                    << "unreleased";
        QTest::newRow("unknown word") << R"("bootleg")"
                                      << "misc";
        // The mapping goes one way: recording_session becomes sessions, yet sessions as input is
        // an unknown word. Mapping a result a second time could therefore change it.
        QTest::newRow("a category name isn't a raw value") << R"("sessions")"
                                                           << "misc";
        QTest::newRow("blanks are part of the word") << R"(" released")"
                                                     << "misc";
        QTest::newRow("empty") << R"("")"
                               << "misc";
        QTest::newRow("null") << "null"
                              << "misc";
        QTest::newRow("number") << "1"
                                << "misc";
        QTest::newRow("list") << R"(["released"])"
                              << "misc";
    }

    void categoryTable()
    {
        QFETCH(QString, sourceCategory);
        QFETCH(QString, cat);
        QCOMPARE(QString::fromUtf8(catalog::category_for(parsed(sourceCategory))), cat);
    }

    // The word must be found in any letter case and also inside a longer word, but only in certain
    // members of a record.
    void banned_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("isBanned");

        // The loop below walks through these spellings in turn, so consecutive fields get
        // different ones. The 5 in its modulo must match the number of entries here.
        const char* forms[] = {"qorvel", "QorVel", "QORVEL", "xqorvely", "by Qorvel"};
        int form = 0;
        // Going over BAN_FIELDS itself gives a newly added field its own row. data() is passed on
        // as a C string, so each entry must be a view that ends at a terminating null.
        for (std::string_view field : catalog::BAN_FIELDS) {
            const char* word = forms[form++ % 5];
            QTest::addRow("%s holds %s", field.data(), word)
                << QString(R"({"title":"Song","%1":"%2","alt":["Other"]})").arg(field.data(), word) << true;
        }
        // The word in these members must not ban a song. If one of them is to be tested in future,
        // its name has to leave this list.
        for (const char* field :
             {"era", "created", "sub", "cat", "len", "rec", "rel", "prev", "leaked", "lyrics"})
            QTest::addRow("%s isn't tested", field)
                << QString(R"({"title":"Song","%1":"Qorvel","alt":[]})").arg(field) << false;
        QTest::newRow("alt item") << R"({"title":"Song","alt":["Night Drive","by qorvel"]})" << true;
        QTest::newRow("alt as one text") << R"({"title":"Song","alt":"by QORVEL"})" << true;
        // For structured values the search reaches nested texts, and the next row shows that it
        // reaches object keys too.
        QTest::newRow("inside a display object") << R"({"disp":{"label":"Qorvel cuts"}})" << true;
        QTest::newRow("key of a source object") << R"({"src":{"QORVEL":1}})" << true;
        // The word must stand unbroken: neither a blank nor the border between two list items may
        // divide it.
        QTest::newRow("split word") << R"({"title":"qor vel","src":["qor","vel"]})" << false;
        QTest::newRow("numbers and flags") << R"({"title":1,"src":true,"disp":0.5})" << false;
        QTest::newRow("no alt member") << R"({"title":"Song","author":"Zephra"})" << false;
        // The list does contain the word, but a value that isn't an object has no members to test.
        QTest::newRow("not a record") << R"(["qorvel"])" << false;
    }

    void banned()
    {
        QFETCH(QString, record);
        QFETCH(bool, isBanned);
        QCOMPARE(catalog::banned(parsed(record)), isBanned);
    }

    // Most rows state just their differences from the empty record through record(). The first two
    // spell out the full result, so the defaults and the member order are also checked without
    // that helper.
    void normalizeRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("expected");

        QTest::newRow("only id 42")
            << R"({"id":42})"
            << R"({"id":42,"title":"Untitled","author":"Zephra","path":"","img":null,"dur":0,"len":null,)"
               R"("cat":"misc","era":null,"created":null,"plays":0,"prod":null,"eng":null,"loc":null,)"
               R"("rec":null,"rel":null,"prev":null,"leaked":null,"leakType":null,"up":null,"src":null,)"
               R"("alt":[],"disp":null,"sub":null,"lyr":false,"wt":false,"est":false})";
        // The duration 384.9 is cut to 384, and as length is null, len is worked out from it: 6 *
        // 60 + 24 gives "6:24". alt loses its repeat and its empty item, and having items left it
        // keeps alt2 out, just as subc does with subc2.
        QTest::newRow("every column")
            << R"j({"id":4711,"title":" Dawn Forever (Live) ","author":"Zephra, Kid Ash","song_path":)j"
               R"("glasshouse/22-dawn.flac","image_path":"art/22.jpg","duration_seconds":384.9,)"
               R"("length":null,"source_category":"remasters","era":" Glasshouse ",)"
               R"("created_at":"2021-04-05T07:58:58.718771+00:00","weekly_plays":2,)"
               R"("producers":"Nico Brandt\r\nM. Okafor","engineers":"Ines Duarte\n",)"
               R"j("recording_locations":"Studio 9, Berlin","record_dates":"2016-05-05 (approx.)",)j"
               R"("release_date":"Released:\n2017-01-20.","preview_date":"Late 2016",)"
               R"("date_leaked":"Leaked:\nLate 2018","leak_type":"Snippet","uploaded_by":"oldtapes",)"
               R"("source":"Studio Session","alt":["Wire Velvet"," Wire Velvet","",7],"alt2":"Ignored",)"
               R"("disp":{"label":"Best Of"},"subc":"Alt Version","subc2":"ignored","wtv":2,"est":true})"
            << R"j({"id":4711,"title":"Dawn Forever (Live)","author":"Zephra, Kid Ash",)j"
               R"("path":"glasshouse/22-dawn.flac","img":"art/22.jpg","dur":384,"len":"6:24",)"
               R"("cat":"remasters","era":"Glasshouse","created":"2021-04-05T07:58:58.718771+00:00",)"
               R"("plays":2,"prod":"Nico Brandt · M. Okafor","eng":"Ines Duarte","loc":"Studio 9, Berlin",)"
               R"("rec":"May 5, 2016","rel":"Jan 20, 2017","prev":"Late 2016","leaked":"Late 2018",)"
               R"("leakType":"Snippet","up":"oldtapes","src":"Studio Session","alt":["Wire Velvet","7"],)"
               R"("disp":{"label":"Best Of"},"sub":"alt version","lyr":true,"wt":true,"est":true})";
        QTest::newRow("empty row") << "{}" << record();
        // A null column must act exactly like an absent one, so the expected record is the same as
        // for an empty row.
        QTest::newRow("every column null")
            << R"({"id":null,"title":null,"author":null,"song_path":null,"image_path":null,)"
               R"("duration_seconds":null,"length":null,"source_category":null,"era":null,"created_at":null,)"
               R"("weekly_plays":null,"producers":null,"engineers":null,"recording_locations":null,)"
               R"("record_dates":null,"release_date":null,"preview_date":null,"date_leaked":null,)"
               R"("leak_type":null,"uploaded_by":null,"source":null,"alt":null,"alt2":null,"disp":null,)"
               R"("subc":null,"subc2":null,"wtv":null,"est":null})"
            << record();
        // created is the exception among the empty texts: it stays an empty text, where era and
        // length become null and title and author take their defaults.
        QTest::newRow("every column empty")
            << R"({"id":0,"title":"","author":"","song_path":"","image_path":"","duration_seconds":0,)"
               R"("length":"","source_category":"","era":"","created_at":"","weekly_plays":0,"producers":"",)"
               R"("source":"","alt":[],"alt2":"","disp":"","subc":"","subc2":"","est":false})"
            << record(R"({"created":""})");
        QTest::newRow("row that isn't an object") << R"(["id",42])" << record();
        // A value of the wrong type counts as absent and is not converted: title 5 gives
        // "Untitled" and length 300 gives no len.
        QTest::newRow("wrong types everywhere")
            << R"({"id":[42],"title":5,"author":["Zephra"],"song_path":7,"image_path":{"url":"x"},)"
               R"("duration_seconds":"long","length":300,"source_category":5,"era":true,)"
               R"("created_at":1700000000,"weekly_plays":"many","producers":["A","B"],"engineers":9,)"
               R"("record_dates":20190203,"release_date":{"d":"2019-02-03"},"leak_type":true,)"
               R"("uploaded_by":1.5,"alt":{"a":"b"},"alt2":3,"subc":[],"subc2":{},"est":[]})"
            << record();
        // Whole numbers written as texts are accepted. 185 seconds are 3 * 60 + 5, hence "3:05",
        // and lyr is true because the id is looked up after its conversion to a number.
        QTest::newRow("numbers as texts")
            << R"({"id":"4711","duration_seconds":"185","weekly_plays":"1591"})"
            << record(R"({"id":4711,"dur":185,"len":"3:05","plays":1591,"lyr":true})");
        // 1e300 and the largest unsigned 64-bit value don't fit a signed 64-bit integer, so id and
        // plays fall back to 0. The duration is cut toward zero, from -7.9 to -7, and a negative
        // duration gives no len.
        QTest::newRow("hostile numbers")
            << R"({"id":1e300,"duration_seconds":-7.9,"weekly_plays":18446744073709551615})"
            << record(R"({"dur":-7})");
        // This id is one above the largest signed 64-bit integer and must become 0 instead of
        // wrapping to a negative number.
        QTest::newRow("id out of range")
            << R"({"id":9223372036854775808,"weekly_plays":3.9})" << record(R"({"plays":3})");
        QTest::newRow("negative id, fraction cut") << R"({"id":-41.5})" << record(R"({"id":-41})");
        QTest::newRow("len from dur") << R"({"duration_seconds":65})" << record(R"({"dur":65,"len":"1:05"})");
        // A delivered length wins even where it disagrees with the duration, which alone would
        // give "1:05".
        QTest::newRow("len as delivered")
            << R"({"duration_seconds":65,"length":"1:04"})" << record(R"({"dur":65,"len":"1:04"})");
        // Minutes are not carried over into hours: 3600 / 60 gives 60 minutes and no seconds.
        QTest::newRow("len of whole hours")
            << R"({"duration_seconds":3600})" << record(R"({"dur":3600,"len":"60:00"})");
        // 0.9 is cut to 0 before len is worked out, so the record equals that of an empty row.
        QTest::newRow("no len below a second") << R"({"duration_seconds":0.9})" << record();
        // The subcategory overrules the category: "released" alone would give that same category,
        // but a stem always goes to "stems".
        QTest::newRow("stem whatever the category")
            << R"({"subc":"Stem","source_category":"released"})" << record(R"({"cat":"stems","sub":"stem"})");
        QTest::newRow("subc2 when subc is null")
            << R"({"subc":null,"subc2":"Snippet"})" << record(R"({"sub":"snippet"})");
        // An empty subc passes on to subc2 just as a null one does, and the test for a stem
        // ignores letter case.
        QTest::newRow("stem from subc2") << R"({"subc":"","subc2":"STEM","source_category":"unreleased"})"
                                         << record(R"({"cat":"stems","sub":"stem"})");
        // Lowering only ASCII letters would leave the Ü as it is.
        QTest::newRow("subcategory in unicode lower case")
            << R"({"subc":"ÜBER Mix"})" << record(R"({"sub":"über mix"})");
        QTest::newRow("subcategory number as text") << R"({"subc":12})" << record(R"({"sub":"12"})");
        QTest::newRow("recording session")
            << R"({"source_category":"Recording_Session"})" << record(R"({"cat":"sessions"})");
        QTest::newRow("alt2 when alt is empty")
            << R"({"alt":[],"alt2":"Other Name "})" << record(R"({"alt":["Other Name"]})");
        // A title of blanks is trimmed to an empty text and doesn't get the "Untitled" that a
        // truly empty title gets. An era of blanks has no such text form and becomes null.
        QTest::newRow("blank title stays blank, blank era is null")
            << R"({"title":"   ","author":" Kid Ash ","era":" \n "})"
            << record(R"({"title":"","author":"Kid Ash"})");
        // 0 is a valid value here, so wt asks whether wtv is present and not null, not whether it
        // is true. The next row shows that even false counts.
        QTest::newRow("word timings of version 0") << R"({"wtv":0,"est":false})" << record(R"({"wt":true})");
        QTest::newRow("word timings of any value")
            << R"({"wtv":false,"est":"yes"})" << record(R"({"wt":true,"est":true})");
        // These two members may have any JSON type and keep it, but an empty text in either
        // becomes null, as the row of empty columns shows.
        QTest::newRow("source and display as delivered")
            << R"({"source":["tape",1],"disp":7})" << record(R"({"src":["tape",1],"disp":7})");
        // Unlike title and author, paths keep their outer blanks, since trimming could make them
        // name a different file.
        QTest::newRow("paths unchanged") << R"({"song_path":" /a b.mp3 ","image_path":"/i/x.jpg"})"
                                         << record(R"({"path":" /a b.mp3 ","img":"/i/x.jpg"})");
    }

    void normalizeRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, expected);
        QCOMPARE(compactText(catalog::normalize_row(parsed(row), kLyricIds)), expected);
    }

    // Tests the ban on converted rows, because its fields are record members and not service
    // columns: uploaded_by has to become up and producers has to become prod before the word can
    // be found.
    void bannedRowsFromTheService()
    {
        // The empty set of lyric ids is enough, since lyr plays no part in these results.
        const auto bannedRow = [](const char* row) {
            return catalog::banned(catalog::normalize_row(parsed(row), {}));
        };
        QVERIFY(bannedRow(R"({"id":1,"uploaded_by":"QorVel"})"));
        QVERIFY(bannedRow(R"({"id":1,"alt":"by qorvel"})"));
        // alt2 reaches the record only because alt is empty; the word is then found in the
        // resulting alt list.
        QVERIFY(bannedRow(R"({"id":1,"alt":[],"alt2":["Night Drive","by qorvel"]})"));
        QVERIFY(bannedRow(R"({"id":1,"producers":"Nico\nQORVEL"})"));
        // The word does arrive in era and rec, but neither member is tested, so the song stays.
        QVERIFY(!bannedRow(R"({"id":1,"era":"Qorvel Era","record_dates":"qorvel sessions"})"));
    }
};

// This main creates no application object, so a test added here can't rely on an event loop. The
// moc file is included after the class because a Q_OBJECT class declared in a source file needs
// its generated code in that same file.
QTEST_APPLESS_MAIN(TestSongRecord)
#include "tst_song_record.moc"
