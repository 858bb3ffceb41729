// CSV, JSON, SQLite and Parquet outputs: the bytes of CSV and JSON, the typing of cells, and the
// byte layouts of Parquet's Thrift footer and level encoding. Whole files are read back by
// independent readers in read_outputs_back.py.
#include <gtest/gtest.h>

#include <cmath>

#include "export/ExportWriter.h"
#include "export/ParquetFormat.h"
#include "foundation/MoxErrors.h"
#include "model/CellValues.h"
#include "model/FieldChoice.h"
#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/QvxTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// A table of two fields: A holds integers, a text and a Null; B doubles.
std::string SmallQvd(TempDir& dir)
{
    // Two bits at offset 0 with bias -2: raw 0 is Null, raw 2 is symbol 0 (7) and raw 3 is symbol
    // 1 (the text).
    RawField a{"A", 0, 2, -2, SymInt(7) + SymText("x,\"y\"\n"), 2};
    // One bit at offset 2 without bias, so raw 0 and 1 are the symbols themselves. The three
    // one-byte records are therefore 02, 07 and 00: the second is 3 for A plus 1 << 2 for B.
    RawField b{"B", 2, 1, 0, SymDouble(0.1) + SymDouble(-2.5), 2};
    // Rows: (7, 0.1), (text, -2.5), (Null, 0.1).
    const std::string records = std::string(1, char(2 | 0 << 2)) + char(3 | 1 << 2) + char(0 | 0 << 2);
    const std::string path = dir.file("t.qvd");
    WriteFileBytes(path, MakeQvd({a, b}, 1, 3, records));
    return path;
}
} // namespace

// A cell is quoted only when it holds the delimiter, a quote, a line feed or a carriage return;
// outer spaces alone do not count. The same "semi;colon" stays bare with a comma as delimiter and
// is quoted with a semicolon.
TEST(CsvExport, QuotesOnlyWhereNeeded)
{
    TempDir dir;
    auto w = CreateCsvExport(dir.file("x.csv"), ',');
    struct Case {
        std::string text, bytes;
    } cases[] = {{"plain", "plain"}, {"", ""}, {"a,b", "\"a,b\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
                 {"two\nlines", "\"two\nlines\""}, {"cr\r", "\"cr\r\""}, {"semi;colon", "semi;colon"},
                 {" spaced ", " spaced "}, {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"}};
    for (const Case& c : cases) {
        std::string out;
        w->FormatCell(0, c.text, out);
        EXPECT_EQ(out, c.bytes) << c.text;
    }
    auto semi = CreateCsvExport(dir.file("y.csv"), ';');
    std::string out;
    semi->FormatCell(0, "semi;colon", out);
    EXPECT_EQ(out, "\"semi;colon\"");
    // The delimiter is checked when the writer is created, before a cell is formatted.
    EXPECT_THROW(CreateCsvExport(dir.file("z.csv"), 'x'), ELumo);
}

TEST(TypedExports, CsvAndJsonFilesOfATable)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(SmallQvd(dir), false);
    d.SaveToFile(dir.file("t.csv"), false);
    // The Null in A becomes an empty field. Rows end in CR LF, while the line feed inside the
    // quoted cell is kept as it is.
    EXPECT_EQ(ReadFileBytes(dir.file("t.csv")), "A,B\r\n7,0.1\r\n\"x,\"\"y\"\"\n\",-2.5\r\n,0.1\r\n");
    d.ExportOptions.Delimiter = '\t';
    d.SaveToFile(dir.file("t2.csv"), false);
    // The text holds no tab but is still quoted, because of its quotes and line feed.
    EXPECT_EQ(ReadFileBytes(dir.file("t2.csv")), "A\tB\r\n7\t0.1\r\n\"x,\"\"y\"\"\n\"\t-2.5\r\n\t0.1\r\n");
    d.SaveToFile(dir.file("t.jsonl"), false);
    // One object per line with no array around them. Numbers stay unquoted, and the Null is
    // written as null instead of being left out.
    EXPECT_EQ(ReadFileBytes(dir.file("t.jsonl")),
              "{\"A\":7,\"B\":0.1}\n{\"A\":\"x,\\\"y\\\"\\n\",\"B\":-2.5}\n{\"A\":null,\"B\":0.1}\n");
    d.SaveToFile(dir.file("t.json"), false);
    EXPECT_EQ(ReadFileBytes(dir.file("t.json")),
              "[\n{\"A\":7,\"B\":0.1},\n{\"A\":\"x,\\\"y\\\"\\n\",\"B\":-2.5},\n{\"A\":null,\"B\":0.1}\n]\n");
}

TEST(TypedExports, AnEmptyTableIsAHeaderOrAnEmptyArray)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("empty_qvd.qvd"), false);
    d.SaveToFile(dir.file("e.json"), false);
    // Without rows the array brackets still have to be there, as an empty file is not valid JSON.
    // The .jsonl file below has no such frame and is simply empty.
    EXPECT_EQ(ReadFileBytes(dir.file("e.json")), "[\n]\n");
    d.SaveToFile(dir.file("e.jsonl"), false);
    EXPECT_EQ(ReadFileBytes(dir.file("e.jsonl")), "");
    d.SaveToFile(dir.file("e.csv"), false);
    // The first line end is also the last two bytes of the file, so there is exactly one line, the
    // header.
    EXPECT_EQ(ReadFileBytes(dir.file("e.csv")).find("\r\n"), ReadFileBytes(dir.file("e.csv")).size() - 2);
}

TEST(TypedExports, JsonStringsAreEscapedAndValidUtf8)
{
    TempDir dir;
    auto w = CreateJsonExport(dir.file("x.jsonl"), false);
    // Gives the writer the field name that FormatTypedCell puts in front of each value as the key.
    w->WriteHeader({"k"});
    struct Case {
        std::string text, json;
    } cases[] = {{"tab\there", "\"tab\\there\""},
                 {"q\"b\\", "\"q\\\"b\\\\\""},
                 {std::string("\x01", 1), "\"\\u0001\""},
                 {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
                 {"bad\xFF", "\"bad\xEF\xBF\xBD\""}};
    // Control characters are escaped, characters outside the BMP stay as UTF-8, and the invalid
    // byte FF is replaced by U+FFFD so that the output remains valid UTF-8.
    for (const Case& c : cases) {
        TTypedCell cell;
        cell.Kind = TTypedCell::tcText;
        cell.Text = c.text;
        std::string out;
        w->FormatTypedCell(0, cell, out);
        EXPECT_EQ(out, "\"k\":" + c.json) << c.text;
    }
    // The cells are filled in the order kind, integer, double, text. Dates count days from
    // 1970-01-01 and timestamps milliseconds, so -1 is the last millisecond of 1969. JSON has no
    // infinity, so that cell falls back to its text, and -3.0 keeps its ".0" to stay recognisable
    // as a double.
    struct Number {
        TTypedCell cell;
        std::string json;
    } numbers[] = {{{TTypedCell::tcInteger, INT64_MIN, 0, {}}, "-9223372036854775808"},
                   {{TTypedCell::tcInteger, INT64_MAX, 0, {}}, "9223372036854775807"},
                   {{TTypedCell::tcDouble, 0, 0.1 + 0.2, {}}, "0.30000000000000004"},
                   {{TTypedCell::tcDouble, 0, 1e300, {}}, "1e+300"},
                   {{TTypedCell::tcDouble, 0, -3.0, {}}, "-3.0"},
                   {{TTypedCell::tcDouble, 0, INFINITY, "inf"}, "\"inf\""},
                   {{TTypedCell::tcDate, -25567, 0, {}}, "\"1900-01-01\""},
                   {{TTypedCell::tcTimestamp, -1, 0, {}}, "\"1969-12-31T23:59:59.999\""},
                   {{TTypedCell::tcNull, 0, 0, {}}, "null"}};
    for (const Number& n : numbers) {
        std::string out;
        w->FormatTypedCell(0, n.cell, out);
        EXPECT_EQ(out, "\"k\":" + n.json);
    }
}

TEST(TypedExports, IsoDatesAndTimestamps)
{
    // value is in days for a date and in milliseconds for a timestamp. Values before 1970 must
    // round down to the day: -1000 ms is 23:59:59 on 1969-12-31. The part 3723004 is 1 h, 2 min, 3
    // s and 4 ms. Milliseconds are left out of the text when they are zero.
    struct Case {
        int64_t value;
        bool timestamp;
        std::string text;
    } cases[] = {{0, false, "1970-01-01"},
                 {-1, false, "1969-12-31"},
                 {-25567, false, "1900-01-01"},
                 {-25568, false, "1899-12-31"},
                 {-719162, false, "0001-01-01"},
                 {2932896, false, "9999-12-31"},
                 {11016, false, "2000-02-29"},
                 {0, true, "1970-01-01T00:00:00"},
                 {86399999, true, "1970-01-01T23:59:59.999"},
                 {-86400000 * int64_t(25567) + 3723004, true, "1900-01-01T01:02:03.004"},
                 {-1000, true, "1969-12-31T23:59:59"}};
    for (const Case& c : cases) {
        std::string out;
        (c.timestamp ? AppendIsoTimestamp : AppendIsoDate)(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(CellValues, ColumnsAreTypedByTheirValues)
{
    TempDir dir;
    const std::string dualText = "one";
    // Each field has symbols that decide its column type; the last has none, and with no bits and
    // bias -2 it is Null in both rows.
    std::vector<RawField> fields = {
        {"Int", 0, 0, 0, SymInt(5) + SymIntText(6, "six"), 2},
        {"Dbl", 0, 0, 0, SymInt(5) + SymDouble(2.5), 2},
        {"Txt", 0, 0, 0, SymInt(5) + SymText("t"), 2},
        {"Day", 0, 0, 0, SymInt(45000) + SymDouble(-1.0), 2, "DATE"},
        {"Time", 0, 0, 0, SymDouble(45000.5) + SymInt(1), 2, "TIMESTAMP"},
        {"Far", 0, 0, 0, SymInt(45000) + SymDouble(1e9), 2, "DATE"},
        {"None", 0, 0, -2, "", 0},
    };
    // Every field's symbol 0 in row 0, symbol 1 in row 1 (BitWidth 1 each, one byte per row).
    for (size_t i = 0; i < fields.size() - 1; ++i)
        fields[i].bitOffset = int(i), fields[i].bitWidth = 1;
    const std::string path = dir.file("types.qvd");
    // The first byte picks symbol 0 and the second symbol 1 in the six one-bit fields. The
    // explicit length 2 keeps the leading zero byte in the string.
    WriteFileBytes(path, MakeQvd(fields, 1, 2, std::string("\x00\x7F", 2)));
    TQvDocument d;
    d.LoadData(path, false);
    const TCellValues v(d.DD());
    // One text without a number makes the column text, but a dual such as 6 / "six" still counts
    // as a number. Integers mixed with a fraction give double. "Far" is tagged DATE, yet 1e9 lies
    // outside the date range, so the whole column falls back to double. A column without values is
    // text.
    EXPECT_EQ(v.Types(), (std::vector<TColumnType>{ctInteger, ctDouble, ctText, ctDate, ctTimestamp, ctDouble, ctText}));
    // The arguments are column, symbol and display text; the text is kept in the cell beside the
    // number.
    const TTypedCell dual = v.Cell(0, 1, "six");
    EXPECT_EQ(dual.Kind, TTypedCell::tcInteger);
    EXPECT_EQ(dual.Integer, 6);
    EXPECT_EQ(dual.Text, "six");
    EXPECT_EQ(v.Cell(2, 0, "5").Kind, TTypedCell::tcInteger); // a number in a text column is still a number
    const TTypedCell day = v.Cell(3, 1, "");
    EXPECT_EQ(day.Kind, TTypedCell::tcDate);
    // The stored day numbers count from 1899-12-30, and 1970-01-01 is day 25569, so -1 becomes -1
    // - 25569 = -25570.
    EXPECT_EQ(day.Integer, -25570); // 1899-12-29
    const TTypedCell noon = v.Cell(4, 0, "");
    EXPECT_EQ(noon.Kind, TTypedCell::tcTimestamp);
    // 45000.5 is 19,431 days after 1970-01-01 plus half a day, which is 43,200,000 ms. The int64_t
    // factor keeps the product from overflowing int.
    EXPECT_EQ(noon.Integer, (45000 - 25569) * int64_t(86400000) + 43200000);
    EXPECT_EQ(v.Cell(5, 1, "").Kind, TTypedCell::tcDouble); // past the dates shown as dates
    EXPECT_EQ(v.Cell(6, NullSymbol, "").Kind, TTypedCell::tcNull);
}

TEST(CellValues, StoredTextsAreNumbersOnlyWhenAllAre)
{
    struct Case {
        std::string text;
        bool integer, number;
    } cases[] = {{"0", true, true},      {"-12", true, true},       {"9223372036854775807", true, true},
                 {"9223372036854775808", false, true}, {"007", false, false}, {"-0", false, true},
                 {"1.50", false, true},  {"1.", false, false},      {".5", false, false},
                 {"1e5", false, false},  {" 1", false, false},      {"", false, false}, {"+1", false, false}};
    // A text counts as a number only in a plain form. "007" is refused by both parsers, as its
    // zeros would be lost. "-0" is no integer, since an integer has no negative zero, but it
    // passes as a double. 9223372036854775808 is one above INT64_MAX, so only the double parser
    // takes it.
    for (const Case& c : cases) {
        int64_t i;
        double d;
        EXPECT_EQ(ParsePlainInteger(c.text, i), c.integer) << c.text;
        EXPECT_EQ(ParsePlainNumber(c.text, d), c.number) << c.text;
    }
    TQvDocument d;
    d.LoadData(TestData("CurrencyExchangeRate.qvx"), false);
    const TCellValues v(d.DD());
    EXPECT_EQ(v.Types()[1], ctDouble) << d.DD().FieldName(1); // texts like "0.6650"
}

TEST(FieldChoice, ChoosesOrdersAndRenames)
{
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    TDatArray& dd = d.DD();
    const auto column = [&dd](const std::string& name) {
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            if (dd.FieldName(c) == name)
                return c;
        return -1;
    };
    // Looked up before the renames; the indexes stay valid afterwards because ApplyFieldChoice
    // changes names and not the columns of the table.
    const int32_t color = column("Color"), key = column("ProductKey"), name = column("ProductName");
    // The odd start value shows below that a refused choice leaves the caller's list untouched.
    std::vector<int32_t> columns{-7};
    // The result is the name that could not be resolved, or an empty string on success.
    EXPECT_EQ(ApplyFieldChoice(dd, {{"Color", "Nope"}, {}}, columns), "Nope");
    EXPECT_EQ(ApplyFieldChoice(dd, {{"Color"}, {{"ProductKey", "Key"}}}, columns), "ProductKey"); // not chosen
    EXPECT_EQ(columns, std::vector<int32_t>{-7});
    EXPECT_EQ(dd.FieldName(key), "ProductKey");
    // Swaps two names in one call. The renames must all refer to the old names; applied one after
    // the other, the second could hit the column just renamed.
    EXPECT_EQ(ApplyFieldChoice(dd, {{"Color", "ProductKey", "ProductName"},
                                    {{"ProductKey", "ProductName"}, {"ProductName", "ProductKey"}}},
                               columns),
              "");
    // The table keeps its columns; the output writes the chosen ones in the chosen order.
    EXPECT_EQ(dd.FieldsCount(), 8);
    EXPECT_EQ(columns, (std::vector<int32_t>{color, key, name}));
    EXPECT_EQ(dd.FieldName(key), "ProductName"); // the key field, renamed
    EXPECT_EQ(dd.FieldName(name), "ProductKey");
    TempDir dir;
    // The column list has to be passed along, as the document itself still holds all eight fields.
    d.SaveToFile(dir.file("chosen.qvd"), false, nullptr, &columns);
    TQvDocument b;
    b.LoadData(dir.file("chosen.qvd"), false);
    ASSERT_EQ(b.DD().FieldsCount(), 3);
    EXPECT_EQ(b.DD().FieldName(0), "Color");
    EXPECT_EQ(b.DD().FieldName(1), "ProductName");
    // Row 0, column 1: the values stay with their column, so the former key field, now called
    // "ProductName", still holds "1".
    EXPECT_EQ(b.DD().GetCellValue(0, 1), "1");
    EXPECT_EQ(b.DD().FieldName(2), "ProductKey");
    EXPECT_EQ(b.DD().GetCellValue(0, 2), "Adjustable Race");
    ApplyFieldChoice(dd, {}, columns);
    EXPECT_EQ(columns.size(), 8u); // no choice: every column
}

// Thrift compact protocol, checked against layouts worked out by hand from the protocol's
// description: field headers with id deltas and long forms, zigzag varints, lists, nesting.
TEST(ParquetFormat, ThriftCompactLayouts)
{
    using parquet::TThriftWriter;
    // A short field header is the id delta in the high four bits and the type in the low four.
    // Signed values are zigzag coded, so 0, -1, 1, -2 become 0, 1, 2, 3, and then written as
    // varints: 600 is 58 with the top bit set (D8), then 04.
    TThriftWriter w;
    w.I32(1, 5);          // delta 1, type 5: 15, zigzag 10
    w.I32(3, -1);         // delta 2: 25, zigzag 1
    w.I64(20, 300);       // delta 17 > 15: long form 06, id zigzag 40 = 28, value 600 = D8 04
    w.Bool(21, true);     // 11
    w.Bool(22, false);    // 12
    w.Binary(23, "ab");   // 18 02 61 62
    // Ids start again from 0 inside the struct, so its field 1 has delta 1, and End has to bring
    // the outer id back.
    w.Struct(24);         // 1C
    w.I32(1, 0);          // 15 00
    w.End();              // 00, then the outer ids continue from 24
    w.List(25, TThriftWriter::ttI32, 2);  // 19 25
    w.ElementI32(1);
    w.ElementI32(-2);     // 02 03
    // Sizes up to 14 fit in the high four bits of the list header; 15 is written as F there, with
    // the real size following as a varint.
    w.List(26, TThriftWriter::ttBinary, 15); // 19 F8 0F
    // Each empty string is just its zero length byte, which gives the 15 zero bytes in the
    // expected value.
    for (int i = 0; i < 15; ++i)
        w.ElementBinary("");
    w.I32(2, 1);          // id goes down: long form 05 04, value 02
    // Closes the outermost struct with the final 00.
    w.End();
    EXPECT_EQ(Hex(w.Bytes()), Hex(H("15 0A 25 01 06 28 D8 04 11 12 18 02 61 62 1C 15 00 00 19 25 02 03 19 F8 0F") +
                                  std::string(15, '\0') + H("05 04 02 00")));
}

TEST(ParquetFormat, LevelsAsRleAndBitPackedRuns)
{
    // A run starts with a varint whose lowest bit tells its form. For RLE it is the count doubled,
    // so ten values give 20 = 14 hex, followed by the value in whole bytes. For bit packing it is
    // the number of groups of eight, doubled, plus 1, so one group gives 03. In the case of 18
    // values, the first eight are packed and the other ten zeros form a run.
    struct Case {
        std::vector<uint32_t> values;
        int width;
        std::string hex;
    } cases[] = {
        {std::vector<uint32_t>(10, 1), 1, "14 01"},                  // one RLE run of ten ones
        {{1, 0, 1, 1, 0, 0, 0, 1}, 1, "03 8D"},                      // one bit-packed group, LSB first
        {{1, 0, 1}, 1, "03 05"},                                     // a group padded with zeros
        {{0, 1, 2, 3, 4, 5, 6, 7}, 3, "03 88 C6 FA"},                // three bits a value
        {std::vector<uint32_t>(300, 0), 1, "D8 04 00"},              // a run count of two varint bytes
        {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, "03 01 14 00"}, // group, then a run
        {std::vector<uint32_t>(9, 300), 9, "12 2C 01"},              // RLE value in two bytes
    };
    for (const Case& c : cases) {
        std::string out;
        parquet::AppendHybrid(out, c.values.data(), c.values.size(), c.width);
        EXPECT_EQ(Hex(out), Hex(H(c.hex))) << c.hex;
    }
}
