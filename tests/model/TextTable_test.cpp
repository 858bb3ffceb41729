#include "model/TextTable.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "model/DatArray.h"
#include "model/QvDocument.h"
#include "qvd/QVDLib.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// What a cell holds: "null", "text:T", "num:N" (plain) or "dual:N|T".
std::string CellOf(TQvDocument& d, int64_t row, int64_t col)
{
    // A negative cell id stands for null and must be caught first, because the id is used below to
    // look up the symbol.
    TDatArray& dd = d.DD();
    const int32_t symbol = dd.GetCellID(row, col);
    if (symbol < 0)
        return "null";
    std::string scratch;
    const std::string text(dd.GetCellText(row, col, scratch));
    double v = 0;
    // A symbol without a number is plain text, even if its characters are digits: the JSON string
    // "12" gives "text:12".
    if (!QvdSymbolNumber(*dd.FP[size_t(col)], uint32_t(symbol), v))
        return "text:" + text;
    std::ostringstream n;
    // The stream keeps six significant digits, so whole day numbers such as 45296 print exactly,
    // but 45296.5625 would come out as 45296.6.
    n << v;
    const TQvdField& f = *dd.FP[size_t(col)];
    // The byte at the start of the symbol's record is its kind, which tells whether a number also
    // carries its own text.
    const uint8_t kind = f.Values->ValuesBuffer()[size_t(f.Values->RecordId(symbol))];
    return (QvdSymbolHasText(kind) ? "dual:" + n.str() + "|" : "num:") + (QvdSymbolHasText(kind) ? text : n.str());
}

// Writes the bytes and loads the whole file into d. Set d.TextOptions before calling, since the
// load happens here; a file of the same name is replaced.
TQvDocument& Loaded(TQvDocument& d, TempDir& dir, const std::string& name, std::string_view bytes)
{
    WriteFileBytes(dir.file(name), bytes);
    d.LoadData(dir.file(name), false);
    return d;
}
} // namespace

TEST(TextTable, CellTyping)
{
    double day = 0, stamp = 0;
    ASSERT_TRUE(TryEncodeDate(2020, 1, 5, day));
    // 13:04:05.25 is 47045.25 seconds, about 0.5445 of a day on top of the day number.
    stamp = day + (13 * 3600 + 4 * 60 + 5.25) / 86400.0;
    const struct {
        const char* text;
        TTextCellType type;
        double value;
    } cases[] = {
        {"12", tcNumber, 12},
        {"-7", tcNumber, -7},
        {"+7", tcNumber, 7},
        {"007", tcNumber, 7},
        {"1.50", tcNumber, 1.5},
        {".5", tcNumber, 0.5},
        {"1e3", tcNumber, 1000},
        {"-2.5E-1", tcNumber, -0.25},
        {"12345678901", tcNumber, 12345678901.0},
        {"2020-01-05", tcDate, day},
        {"2020-01-05 13:04:05.25", tcTimestamp, stamp},
        {"2020-01-05T13:04:05.25", tcTimestamp, stamp},
        {"2020-01-05 00:00", tcTimestamp, day},
        {"2020-02-30", tcText, 0},  // no such day
        {"2020-01-05 24:00", tcText, 0},
        {"2020-01-05Z", tcText, 0},
        {"1,5", tcText, 0},
        {"1.2.3", tcText, 0},
        {"12abc", tcText, 0},
        {"-", tcText, 0},
        {".", tcText, 0},
        {"1e", tcText, 0},
        {"1e999", tcText, 0},      // no double holds it: the text stays
        {" 12", tcText, 0},
        {"NaN", tcText, 0},
        {"inf", tcText, 0},
        {"0x1F", tcText, 0},
        {"abc", tcText, 0},
    };
    for (const auto& c : cases) {
        double v = -1;
        const TTextCellType t = TypeCellText(c.text, v);
        EXPECT_EQ(t, c.type) << c.text;
        // A text cell has no value to compare, and after a wrong type the value would just repeat
        // the failure.
        if (t != tcText && c.type == t) {
            EXPECT_NEAR(v, c.value, 1e-9) << c.text;
        }
    }
}

TEST(TextTable, DelimiterIsTheOneEveryLineHasAsOften)
{
    // In the second case ";" occurs twice in both lines, while "," occurs not at all and then
    // twice. A text without a candidate delimiter falls back to the comma.
    const struct {
        const char* text;
        char delimiter;
    } cases[] = {
        {"a,b,c\n1,2,3\n", ','},
        {"a;b;c\n1,5;2,5;3\n", ';'},             // decimal commas are not the delimiter
        {"a\tb\n\"x,y,z\"\t2\n", '\t'},          // quoted delimiters do not count
        {"a|b\n1|2\r\n3|4", '|'},
        {"just one column\nvalue\n", ','},
        {"a;b,c\n1;2\n", ';'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SniffDelimiter(c.text), c.delimiter) << c.text;
}

TEST(TextTable, QuotingLineEndsAndValues)
{
    TempDir dir;
    TQvDocument d;
    // The records exercise a comma and doubled quotes inside a quoted cell, a line break inside
    // quotes, a blank line that makes no row, and an empty cell.
    Loaded(d, dir, "sales.csv",
           "\xEF\xBB\xBFid,name,price,day,code\r\n"
           "1,\"Smith, \"\"J\"\"\",1.50,2020-01-05,007\r\n"
           "2,\"two\nlines\",2,2021-12-31,8\r\n"
           "\r\n"
           "3,,-0.25,2022-02-02,x\r\n");
    TDatArray& dd = d.DD();
    // These are ASSERTs because the lookups below index fields and rows directly.
    ASSERT_EQ(dd.FieldsCount(), 5);
    ASSERT_EQ(dd.RowCount(), 3);
    EXPECT_EQ(d.TableName, "sales");
    EXPECT_EQ(dd.FP[0]->FieldName, "id"); // the byte-order mark is not part of the name
    // A number keeps its text when its plain form differs: 1.50 and 007 are dual, while 2 and 8
    // are plain numbers. Dates are day numbers with their text, so 2020-01-05 is 43835.
    const std::vector<std::vector<std::string>> want = {
        {"num:1", "text:Smith, \"J\"", "dual:1.5|1.50", "dual:43835|2020-01-05", "dual:7|007"},
        {"num:2", "text:two\nlines", "num:2", "dual:44561|2021-12-31", "num:8"},
        {"num:3", "null", "num:-0.25", "dual:44594|2022-02-02", "text:x"},
    };
    for (int64_t r = 0; r < 3; ++r)
        for (int64_t c = 0; c < 5; ++c)
            EXPECT_EQ(CellOf(d, r, c), want[size_t(r)][size_t(c)]) << r << "," << c;
    // A column of dates is a date field, numbered and tagged as Qlik's files have it.
    EXPECT_TRUE(dd.FP[3]->Kinds.IsDate);
    EXPECT_FALSE(dd.FP[2]->Kinds.IsDate);
    const TQvdNumberFormat date = QlikNumberFormat(*dd.FP[3], d.FormatSettings);
    EXPECT_EQ(date.Type, "DATE");
    // The vectors are compared element by element, so the order of the tags counts too.
    EXPECT_EQ(date.Tags, (std::vector<std::string>{"$numeric", "$integer", "$timestamp", "$date"}));
    EXPECT_EQ(QlikNumberFormat(*dd.FP[2], d.FormatSettings).Type, "REAL");
    EXPECT_EQ(QlikNumberFormat(*dd.FP[1], d.FormatSettings).Tags, (std::vector<std::string>{"$ascii", "$text"}));
}

TEST(TextTable, OptionsAndKinds)
{
    TempDir dir;
    {
        TQvDocument d;
        d.TextOptions.EmptyAsText = true;
        // Both lines hold one comma and one semicolon, so counting alone could not choose between
        // them; the option does.
        d.TextOptions.Delimiter = ';';
        Loaded(d, dir, "x.txt", "a,b;c\n1,2;\n");
        ASSERT_EQ(d.DD().FieldsCount(), 2);
        EXPECT_EQ(CellOf(d, 0, 0), "text:1,2");
        // The row ends in a delimiter, which makes a second, empty cell. EmptyAsText turns it into
        // an empty text instead of null.
        EXPECT_EQ(CellOf(d, 0, 1), "text:");
    }
    {
        TQvDocument d; // a .tsv is tab-separated whatever its lines look like
        // Each line also holds one comma, which has to stay inside the first cell.
        Loaded(d, dir, "x.tsv", "a,b\tc\n1,2\t3\n");
        ASSERT_EQ(d.DD().FieldsCount(), 2);
        EXPECT_EQ(d.DD().FP[0]->FieldName, "a,b");
    }
    {
        TQvDocument d;
        d.TextOptions.Encoding = "ISO-8859-1";
        // The single byte FC must come out as the two UTF-8 bytes C3 BC.
        Loaded(d, dir, "latin.csv", "name\nM\xFCller\n");
        EXPECT_EQ(CellOf(d, 0, 0), "text:M\xC3\xBCller");
    }
    {
        TQvDocument d; // UTF-16 with its byte-order mark needs no name
        // The length of 10 is given because the bytes contain zeros, which would end a plain C
        // string. The literals are split so that "a" is not taken into the hex escape before it,
        // nor "1" into the octal one.
        Loaded(d, dir, "wide.csv", std::string("\xFF\xFE" "a\0\n\0" "1\0\n\0", 10));
        EXPECT_EQ(CellOf(d, 0, 0), "num:1");
    }
    {
        TQvDocument d; // a short row padded on request, and said
        d.TextOptions.PadShortRows = true;
        Loaded(d, dir, "short.csv", "a,b\n1\n2,3\n");
        EXPECT_EQ(CellOf(d, 0, 1), "null");
        EXPECT_NE(d.LoadWarning().find("padded"), std::string::npos);
    }
    {
        TQvDocument d; // partial loads stop at the limit and know rows follow
        std::string many = "n\n";
        for (int i = 0; i < 1500; ++i)
            many += std::to_string(i) + "\n";
        WriteFileBytes(dir.file("many.csv"), many);
        d.LoadData(dir.file("many.csv"), true);
        // Of the 1500 rows written, the partial load keeps 1000.
        EXPECT_EQ(d.DD().RowCount(), 1000);
        EXPECT_TRUE(d.PartiallyLoaded());
    }
    {
        TQvDocument d; // a QVD named .csv is read as the QVD it is
        WriteFileBytes(dir.file("real.csv"), ReadFileBytes(TestData("small.qvd")));
        d.LoadData(dir.file("real.csv"), false);
        EXPECT_EQ(d.DD().RowCount(), 606);
    }
}

TEST(TextTable, DatesOfTheChosenFormBecomeDateFields)
{
    TempDir dir;
    const std::string text = "day,stamp,mixed,iso\n"
                             "05.01.2024,05.01.2024 13:30,05.01.2024,2024-01-05\n"
                             "29.02.2024,29.02.2024 0:00,later,2024-02-29\n";
    TQvDocument d;
    d.TextOptions.DateFormat = "DD.MM.YYYY";
    Loaded(d, dir, "dates.csv", text);
    TDatArray& dd = d.DD();
    ASSERT_EQ(dd.FieldsCount(), 4);
    // The cell's own text stays the value's text.
    EXPECT_EQ(CellOf(d, 0, 0), "dual:45296|05.01.2024");
    // Midnight adds nothing to the day number, so 45351 is whole, yet the time stays in the text.
    EXPECT_EQ(CellOf(d, 1, 1), "dual:45351|29.02.2024 0:00");
    // One cell that does not fit the form stays a text and does not make the load fail.
    EXPECT_EQ(CellOf(d, 1, 2), "text:later");
    EXPECT_EQ(QlikNumberFormat(*dd.FP[0], d.FormatSettings).Type, "DATE");
    // The written time makes this a timestamp column, even though one of its two times is
    // midnight.
    EXPECT_EQ(QlikNumberFormat(*dd.FP[1], d.FormatSettings).Type, "TIMESTAMP");
    EXPECT_TRUE(dd.FP[3]->Kinds.IsDate);  // ISO is read whatever the form
    // Without the form the same cells are texts.
    TQvDocument plain;
    Loaded(plain, dir, "dates.csv", text);
    EXPECT_EQ(CellOf(plain, 0, 0), "text:05.01.2024");
    EXPECT_FALSE(plain.DD().FP[0]->Kinds.IsDate);
    EXPECT_TRUE(plain.DD().FP[3]->Kinds.IsDate);
}

TEST(TextTable, JsonLines)
{
    TempDir dir;
    TQvDocument d;
    // The first line has a surrogate pair that must become one four-byte character, and a "]"
    // inside a string that must not close the array. The last line repeats a key, and the later
    // value wins.
    Loaded(d, dir, "events.jsonl",
           "{\"id\": 1, \"name\": \"a\\u00e9\\ud83d\\ude00\", \"tags\": [1, {\"x\": \"]\"}]}\n"
           "\n"
           "{\"id\": 2.50, \"extra\": null, \"name\": \"12\", \"ok\": true}\r\n"
           "{\"name\": \"n\", \"name\": \"last\", \"id\": 1e2}\n");
    TDatArray& dd = d.DD();
    ASSERT_EQ(dd.FieldsCount(), 5);
    // Fields appear in the order in which their keys are first met, so "extra" and "ok" follow the
    // three of the first line.
    const char* names[] = {"id", "name", "tags", "extra", "ok"};
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(dd.FP[size_t(c)]->FieldName, names[c]);
    // A missing key and a JSON null both give a null cell. 2.50 becomes a plain number without
    // text, unlike 1.50 in a CSV file, and the nested array keeps its source text.
    const std::vector<std::vector<std::string>> want = {
        {"num:1", "text:a\xC3\xA9\xF0\x9F\x98\x80", "text:[1, {\"x\": \"]\"}]", "null", "null"},
        {"num:2.5", "text:12", "null", "null", "text:true"},
        {"num:100", "text:last", "null", "null", "null"},
    };
    ASSERT_EQ(dd.RowCount(), 3);
    for (int64_t r = 0; r < 3; ++r)
        for (int64_t c = 0; c < 5; ++c)
            EXPECT_EQ(CellOf(d, r, c), want[size_t(r)][size_t(c)]) << r << "," << c;
}

TEST(TextTable, BadInputNamesItsLineAndKeepsTheTable)
{
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"long.csv", "a,b\n1,2\n3,4,5\n", "Line 3 has 3 cells where the header has 2"},
        {"short.csv", "a,b\n\"x\ny\",2\n3\n", "Line 4 has 1 cell where the header has 2"},
        {"quote.csv", "a,b\n1,2\n3,\"open\n4,5\n", "Line 3: a quote opened here is never closed"},
        {"after.csv", "a,b\n1,\"x\"y\n", "Line 2: text follows the closing quote"},
        {"utf8.csv", "a,b\n1,2\n3,\xC3\x28\n", "Line 3: bytes that are not UTF-8"},
        {"header.csv", "a,\xFF\n1,2\n", "Line 1: bytes that are not UTF-8"},
        {"empty.csv", "", "The file is empty"},
        {"binary.csv", std::string("a,b\n\0\0\0", 7), "not text"},
        {"fields.csv", std::string(40000, ',') + "\n", "The file has 40001 fields; a table holds at most"},
        {"array.jsonl", "{\"a\":1}\n[1,2]\n", "Line 2: the line is not a JSON object"},
        {"comma.jsonl", "{\"a\":1,}\n", "Line 1: a key that is not a string"},
        {"nested.jsonl", "{\"a\":1}\n\n{\"a\":[1}\n", "Line 3: a nested value closed by the wrong bracket"},
        {"string.jsonl", "{\"a\":\"x}\n", "Line 1: a string is not closed"},
        {"bare.jsonl", "{\"a\":nope}\n", "Line 1: a value that is not JSON"},
        {"latin.jsonl", "{\"a\":\"\xE9\"}\n", "Line 1: bytes that are not UTF-8"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        TQvDocument d;
        Loaded(d, dir, "good.csv", "kept\n1\n");
        WriteFileBytes(dir.file(c.name), c.bytes);
        try {
            d.LoadData(dir.file(c.name), false);
            ADD_FAILURE() << c.name << " loaded";
        } catch (const EFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
        EXPECT_EQ(d.DD().FP[0]->FieldName, "kept") << c.name;
        EXPECT_EQ(d.DD().RowCount(), 1) << c.name;
        // The first rows only: the same bad input in them says the same.
        const TTextKind kind = std::string(c.name).ends_with(".jsonl") ? tkJsonLines : tkDelimited;
        TColumnStore q;
        TDatArray dd;
        try {
            ReadTextTable(dir.file(c.name), kind, TTextOpenOptions{}, q, dd, 100);
            ADD_FAILURE() << c.name << " loaded its first rows";
        } catch (const EFormatError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
    // Bad bytes after the first rows are not read by a load of them.
    WriteFileBytes(dir.file("later.csv"), "a,b\n1,2\n3,4\n5,\xC3\x28\n");
    TColumnStore q;
    TDatArray dd;
    ReadTextTable(dir.file("later.csv"), tkDelimited, TTextOpenOptions{}, q, dd, 2);
    EXPECT_EQ(dd.RowCount(), 2);
    TQvDocument d;
    d.TextOptions.Encoding = "NO-SUCH-CODE-PAGE";
    WriteFileBytes(dir.file("x.csv"), "a\n1\n");
    EXPECT_THROW(d.LoadData(dir.file("x.csv"), false), EConvertError);
}

namespace {
// A text large enough to be read in several pieces (of 2 MB), with quoted line breaks in every
// tenth row and a cell of many line breaks around each 4 MB, where a piece would start.
std::string LargeCsv(int64_t rows, int64_t badRow, int64_t& badLine)
{
    std::string s = "id,name,when,note\r\n";
    int64_t line = 2;
    // The cell added at a cut has 1200 bytes of line breaks and text. Starting about 600 bytes
    // early, it lies across the 4 MB mark.
    size_t nextCut = (size_t(4) << 20) - 600;
    for (int64_t r = 0; r < rows; ++r) {
        if (s.size() > nextCut) {
            s += "0,x,,\"";
            for (int i = 0; i < 600; ++i)
                s += "x\n";
            s += "\"\r\n";
            // The 600 breaks inside the quotes and the one that ends the row make 601 lines.
            line += 601;
            nextCut += size_t(4) << 20;
        }
        // Recorded before the row is written, so it is the line where the bad row starts. With
        // badRow at -1 no row matches and badLine stays untouched.
        if (r == badRow)
            badLine = line;
        s += std::to_string(r % 5000 * 7) + ",";
        // Every third name is quoted and holds a doubled quote: row 3 is written so that it reads
        // as q"3.
        s += r % 3 ? "n" + std::to_string(r % 977) : "\"q\"\"" + std::to_string(r) + "\"";
        s += ",2021-0" + std::to_string(1 + r % 9) + "-1" + std::to_string(r % 10) + ",";
        if (r % 10 == 0) {
            s += "\"a,\nb " + std::to_string(r) + "\"";
            ++line;
        } else {
            // A quote in the middle of an unquoted cell is an ordinary character and must not open
            // a quoted one.
            s += r % 4 ? "12\" pipe" : "";
        }
        if (r == badRow)
            s += ",extra";
        // The blank line adds to the line count but not to the rows, so line must grow by 2 here.
        s += r % 50 == 7 ? "\r\n\r\n" : "\r\n"; // a blank line now and then
        line += r % 50 == 7 ? 2 : 1;
    }
    return s;
}

void ExpectSameTables(TDatArray& a, TDatArray& b, const char* what)
{
    ASSERT_EQ(a.RowCount(), b.RowCount()) << what;
    // Each side has its own scratch string, so a text held in one is not overwritten while the two
    // are compared.
    std::string s1, s2;
    for (int64_t r = 0; r < a.RowCount(); ++r)
        for (int64_t c = 0; c < a.FieldsCount(); ++c)
            if (a.GetCellID(r, c) != b.GetCellID(r, c) || a.GetCellText(r, c, s1) != b.GetCellText(r, c, s2)) {
                ADD_FAILURE() << what << ": row " << r << " field " << c;
                // Stops at the first difference, since one shifted symbol could otherwise report a
                // failure for very many cells.
                return;
            }
}
} // namespace

// A large file is read in pieces on several threads; reading the same rows as one piece (a row
// limit) must give the same symbols, and bad input in a late piece names its line.
TEST(TextTable, PiecesReadAsOneReading)
{
    TempDir dir;
    int64_t badLine = 0;
    WriteFileBytes(dir.file("big.csv"), LargeCsv(300000, -1, badLine));
    TColumnStore q1, q2;
    TDatArray d1, d2;
    const TTextOpenOptions o;
    const TTextLoadResult r1 = ReadTextTable(dir.file("big.csv"), tkDelimited, o, q1, d1, -1);
    // INT64_MAX is a limit that is never reached, so every row is still read, but giving a limit
    // selects the reading in one piece.
    const TTextLoadResult r2 = ReadTextTable(dir.file("big.csv"), tkDelimited, o, q2, d2, INT64_MAX);
    // The long rows added at the cuts come on top of the 300000 numbered ones.
    EXPECT_GT(r1.Rows, 300000);
    EXPECT_FALSE(r2.MoreRows);
    ExpectSameTables(d1, d2, "csv");
    std::string scratch;
    // Row 10 is still at index 10, because the blank line after row 7 makes no row and the first
    // added row comes much later.
    EXPECT_EQ(d1.GetCellText(10, 3, scratch), "a,\nb 10");
    EXPECT_EQ(d1.GetCellText(3, 1, scratch), "q\"3");
    EXPECT_EQ(d1.GetCellText(1, 3, scratch), "12\" pipe");
    EXPECT_TRUE(q1.Fields[2].Kinds.IsDate);

    WriteFileBytes(dir.file("bad.csv"), LargeCsv(300000, 290001, badLine));
    TColumnStore q3;
    TDatArray d3;
    try {
        ReadTextTable(dir.file("bad.csv"), tkDelimited, o, q3, d3, -1);
        ADD_FAILURE() << "bad.csv loaded";
    } catch (const EFormatError& e) {
        // The whole message is compared, so the piece that fails must count the lines of the
        // pieces before it. A direct call gives no file name, unlike the load through a document
        // above.
        EXPECT_EQ(std::string(e.what()), "Line " + std::to_string(badLine) + " has 5 cells where the header has 4");
    }

    std::string json;
    // Row 0 has no "s", so the fields are met in the order id, x, s, late. "late" occurs in row
    // 150000 alone, and the field must still be added with nulls in the other rows.
    for (int r = 0; r < 200000; ++r)
        json += "{\"id\":" + std::to_string(r % 3000) + (r % 7 ? ",\"s\":\"v" + std::to_string(r % 100) + "\"" : "") +
                (r == 150000 ? ",\"late\":true" : "") + ",\"x\":" + std::to_string(r * 0.25) + "}\n";
    WriteFileBytes(dir.file("big.jsonl"), json);
    TColumnStore q4, q5;
    TDatArray d4, d5;
    ReadTextTable(dir.file("big.jsonl"), tkJsonLines, o, q4, d4, -1);
    ReadTextTable(dir.file("big.jsonl"), tkJsonLines, o, q5, d5, INT64_MAX);
    ASSERT_EQ(q4.NumberOfFields(), 4);
    EXPECT_EQ(q4.Fields[3].FieldName, "late");
    ExpectSameTables(d4, d5, "jsonl");
    json.insert(json.size() - 10, "]");
    WriteFileBytes(dir.file("bad.jsonl"), json);
    TColumnStore q6;
    TDatArray d6;
    // The inner handler checks the message and throws again, so that EXPECT_THROW still sees the
    // exception and checks its type.
    EXPECT_THROW(
        try { ReadTextTable(dir.file("bad.jsonl"), tkJsonLines, o, q6, d6, -1); } catch (const EFormatError& e) {
            EXPECT_NE(std::string(e.what()).find("Line 200000:"), std::string::npos) << e.what();
            throw;
        },
        EFormatError);
}

// Rows are packed as each window of pieces is joined, with the bit widths the dictionaries have
// then, and packed again at the end: fields whose widths grow late, Nulls that first come late,
// a column empty until late, and rising numbers that skip the look-up until one repeats or a
// text comes. Read in pieces and as one piece, the tables are the same.
TEST(TextTable, RowsPackedAsTheyComeIn)
{
    const int rows = 500000;
    std::string s = "id,lateNull,grows,rising,emptyThen\n";
    for (int r = 0; r < rows; ++r) {
        s += r == 400000 ? "12" : r == 400001 ? "0012" : std::to_string(r * 3); // a repeat, a dual
        s += ",";
        s += r > 420000 && r % 7 == 0 ? "" : std::to_string(r % 5);
        s += "," + std::to_string(r > 450000 ? r : r % 1000) + ",";
        s += r == 300000 ? "n/a" : std::to_string(r / 2) + ".5";
        s += r < 480000 ? ",\n" : ",x" + std::to_string(r % 3) + "\n";
    }
    TempDir dir;
    WriteFileBytes(dir.file("grow.csv"), s);
    TColumnStore q1, q2;
    TDatArray d1, d2;
    const TTextOpenOptions o;
    ReadTextTable(dir.file("grow.csv"), tkDelimited, o, q1, d1, -1);
    ReadTextTable(dir.file("grow.csv"), tkDelimited, o, q2, d2, INT64_MAX);
    ASSERT_EQ(d1.RowCount(), rows);
    ExpectSameTables(d1, d2, "grow.csv");
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(q1.Fields[size_t(c)].Layout.BitWidth, q2.Fields[size_t(c)].Layout.BitWidth) << c;
        EXPECT_EQ(q1.Fields[size_t(c)].Layout.Bias, q2.Fields[size_t(c)].Layout.Bias) << c;
    }
    EXPECT_EQ(q1.Fields[0].Values->Count(), rows - 1); // "12" is row 4's value; "0012" a value of its own
    EXPECT_EQ(d1.GetCellID(400000, 0), d1.GetCellID(4, 0));
    EXPECT_NE(d1.GetCellID(400001, 0), d1.GetCellID(4, 0));
    EXPECT_EQ(q1.Fields[1].Layout.Bias, QvdNullBias);
    EXPECT_EQ(d1.GetCellID(420007, 1), -1);
    EXPECT_EQ(q1.Fields[2].Values->Count(), 1000 + (rows - 450001));
    EXPECT_EQ(q1.Fields[3].Values->Count(), rows / 2 + 1);
    EXPECT_EQ(q1.Fields[4].Values->Count(), 3);
    EXPECT_EQ(d1.GetCellID(0, 4), -1);
    std::string scratch;
    EXPECT_EQ(d1.GetCellText(300000, 3, scratch), "n/a");
    EXPECT_EQ(d1.GetCellText(rows - 1, 3, scratch), std::to_string((rows - 1) / 2) + ".5");
    // The look-up indexes are handed back after the load; a new value finds the old ones again.
    d1.WaitForTasks(); // the background passes read the dictionaries
    EXPECT_EQ(q1.AssignFieldValueString(0, "12"), uint32_t(d1.GetCellID(4, 0)));
    EXPECT_EQ(q1.AssignFieldValueString(0, std::to_string((rows - 1) * 3)), uint32_t(d1.GetCellID(rows - 1, 0)));
    EXPECT_EQ(q1.AssignFieldValueString(3, "n/a"), uint32_t(d1.GetCellID(300000, 3)));
    EXPECT_EQ(q1.AssignFieldValueString(0, "-1"), uint32_t(rows - 1));
}

// A field's values are found again by number and text while the table loads: every text is one
// symbol, whatever other texts name the same number, and the index grows on the way.
TEST(TextTable, EqualTextsOneSymbol)
{
    // Many texts of one number: past a few the look-up goes by text instead.
    std::vector<std::string> forms = {"5",   "5.0", "05",  "+5",  "-0",  "0",     "0.0",   "1.50", "1.5",
                                      "1e1", "10",  "abc", "ABC", "2020-01-02", "43832", "-7",  "-7.00",
                                      "1.25", "4294967296", "4294967296.5", "2147483648", "-2147483648"};
    for (int zeros = 1; zeros < 30; ++zeros)
        forms.push_back(std::string(size_t(zeros), '0') + "9");
    std::string csv = "v\n";
    std::vector<std::string> cells;
    uint32_t x = 12345;
    for (int r = 0; r < 60000; ++r) {
        x = x * 1103515245u + 12345u;
        // Falling and scattered numbers go through the look-up, not the path of rising ones.
        cells.push_back(r % 3 ? forms[(x >> 8) % forms.size()] : std::to_string(int((x >> 4) % 20000) - 10000) + ".25");
        csv += cells.back() + "\n";
    }
    TempDir dir;
    TQvDocument d;
    Loaded(d, dir, "forms.csv", csv);
    ASSERT_EQ(d.DD().RowCount(), int64_t(cells.size()));
    std::map<std::string, int32_t> symbolOf;
    for (int64_t r = 0; r < int64_t(cells.size()); ++r) {
        const int32_t s = d.DD().GetCellID(r, 0);
        const auto [at, added] = symbolOf.emplace(cells[size_t(r)], s);
        ASSERT_EQ(at->second, s) << "row " << r << ": " << cells[size_t(r)];
    }
    EXPECT_EQ(d.DD().FP[0]->Values->Count(), int32_t(symbolOf.size()));
    std::set<int32_t> distinct;
    for (const auto& [text, s] : symbolOf)
        distinct.insert(s);
    EXPECT_EQ(distinct.size(), symbolOf.size());
}

// A zero character is not kept in a symbol, so "x" and "x\0" are one text: one symbol, whatever
// order they come in, in CSV (past the start that is looked at for zero bytes) and in JSON lines
// whose strings are typed.
TEST(TextTable, TextsThatDifferByZeroCharactersAreOneValue)
{
    struct Case {
        const char* name;
        TTextKind kind;
        std::vector<std::string> values; // as the file writes them
        std::vector<std::string> kept;   // the text each row holds
    };
    const std::string z(1, '\0');
    const std::vector<Case> cases = {
        {"csv text", tkDelimited, {"x", "x" + z, "x", "x" + z}, {"x", "x", "x", "x"}},
        {"csv number first", tkDelimited, {"5" + z, "5", "7"}, {"5", "5", "7"}},
        {"csv number last", tkDelimited, {"3", "5", "5" + z}, {"3", "5", "5"}},
        {"json text", tkJsonLines, {"\"x\"", "\"x\\u0000\""}, {"x", "x"}},
        {"json number first", tkJsonLines, {"\"5\\u0000\"", "\"5\""}, {"5", "5"}},
    };
    TTextOpenOptions o;
    o.TypeJsonStrings = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.kind == tkDelimited ? "v\n" : "";
        const int lead = 70000; // zero bytes are looked for in the first 64 KB only
        for (int r = 0; r < lead; ++r)
            text += c.kind == tkDelimited ? "a\n" : "{\"v\":\"a\"}\n";
        for (const std::string& v : c.values)
            text += c.kind == tkDelimited ? v + "\n" : "{\"v\":" + v + "}\n";
        TempDir dir;
        const std::string file = dir.file(c.kind == tkDelimited ? "z.csv" : "z.jsonl");
        WriteFileBytes(file, text);
        TColumnStore q;
        TDatArray dd;
        ReadTextTable(file, c.kind, o, q, dd, -1);
        ASSERT_EQ(dd.RowCount(), lead + int64_t(c.values.size()));
        std::map<std::string, int32_t> symbolOf;
        std::string scratch;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            const int64_t row = lead + int64_t(i);
            EXPECT_EQ(std::string(dd.GetCellText(row, 0, scratch)), c.kept[i]) << i;
            const auto [at, added] = symbolOf.emplace(c.kept[i], dd.GetCellID(row, 0));
            EXPECT_EQ(at->second, dd.GetCellID(row, 0)) << i;
        }
        std::set<std::string> texts;
        const TMoxBinaryTree& values = *q.Fields[0].Values;
        for (int32_t s = 0; s < values.Count(); ++s)
            EXPECT_TRUE(texts.insert(values.StrValue(s)).second) << values.StrValue(s);
    }
}

// A load of the first rows sizes nothing for the rest of the file.
TEST(TextTable, TheFirstRowsOfALargeFileTakeTheirOwnRoom)
{
    std::string csv = "key\n";
    for (int64_t r = 0; r < 1500000; ++r)
        csv += "key-of-some-length-" + std::to_string(r * 7919) + "\n";
    TempDir dir;
    WriteFileBytes(dir.file("keys.csv"), csv);
    TColumnStore q;
    TDatArray dd;
    ReadTextTable(dir.file("keys.csv"), tkDelimited, TTextOpenOptions{}, q, dd, 1000);
    ASSERT_EQ(dd.RowCount(), 1000);
    EXPECT_LT(q.Fields[0].Values->MemoryUsage() + q.Fields[0].Values->ValuesBuffer().capacity(), size_t(1) << 20);
}
