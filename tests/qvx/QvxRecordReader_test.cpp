/*
 * Checks how QVX record bytes become rows of values, by writing small files with known bytes and
 * reading them back through TQVXFile. The helper functions build header fields, the case tables
 * pair those fields with raw data bytes, and parameterized tests turn each case into a temporary
 * file and compare the result. Further tests call ReadRecord directly to see null flags, numbers,
 * the record counter and the missing end mark, which plain rows of text do not show. The last part
 * feeds in damaged data and real files that are cut or altered byte by byte, where reading must
 * either succeed or raise an engine error.
 */
#include <gtest/gtest.h>

#include <set>

#include "foundation/MoxErrors.h"
#include "foundation/MoxFormatSettings.h"
#include "support/QvxTestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// Null handling as declared in a field's header. Suppress and Undefined put a flag byte before the
// value of a non-dual field. Never and ZeroLength add no flag, so a wrong choice here shifts the
// bytes that follow.
const char* const Never = "QVX_NULL_NEVER";
const char* const Suppress = "QVX_NULL_FLAG_SUPPRESS_DATA";
const char* const Undefined = "QVX_NULL_FLAG_WITH_UNDEFINED_DATA";
const char* const ZeroLength = "QVX_NULL_ZERO_LENGTH";

// The format goes into the header's FieldFormat and changes how a bare number shows: the double
// 45000.25 reads as "45000.25" under UNKNOWN but as a date and time under TIMESTAMP. Width is 0
// because a marker byte in the data tells what follows.
std::string Dual(std::string_view format = "UNKNOWN")
{
    return QvxField("d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", Never, 0,
                    "<FieldFormat><Type>" + std::string(format) + "</Type></FieldFormat>");
}
// Shared by Signed, Unsigned and Real, which differ just in the type name. Width counts bytes, and
// extra is raw header XML such as Big or the result of Fpd.
std::string Int(const char* type, int width, const char* nullRep = Never, std::string_view extra = "")
{
    return QvxField("i", type, "QVX_FIX", nullRep, width, extra);
}
std::string Signed(int width, const char* nullRep = Never, std::string_view extra = "")
{
    return Int("QVX_SIGNED_INTEGER", width, nullRep, extra);
}
std::string Unsigned(int width, const char* nullRep = Never, std::string_view extra = "")
{
    return Int("QVX_UNSIGNED_INTEGER", width, nullRep, extra);
}
std::string Real(int width, const char* nullRep = Never, std::string_view extra = "")
{
    return Int("QVX_IEEE_REAL", width, nullRep, extra);
}
// Width counts bytes of two digits each, with the last half byte free to hold a sign: 4 bytes give
// seven digits and a sign.
std::string Bcd(int width, int decimals, const char* nullRep = Never)
{
    return QvxField("b", "QVX_PACKED_BCD", "QVX_FIX", nullRep, width,
                    "<FixPointDecimals>" + std::to_string(decimals) + "</FixPointDecimals>");
}
// The meaning of width depends on extent. For QVX_FIX it is the byte size of the text itself, for
// QVX_COUNTED the byte size of the length prefix, and zero-terminated fields pass 0. With a
// one-byte prefix, 02 68 69 is "hi".
std::string Text(const char* extent, int width, const char* nullRep = Never, std::string_view extra = "")
{
    return QvxField("t", "QVX_TEXT", extent, nullRep, width, extra);
}
std::string Blob(const char* extent, int width, const char* nullRep = Never)
{
    return QvxField("x", "QVX_BLOB", extent, nullRep, width);
}
std::string Cp(int codePage) { return "<CodePage>" + std::to_string(codePage) + "</CodePage>"; }
std::string Fpd(int d) { return "<FixPointDecimals>" + std::to_string(d) + "</FixPointDecimals>"; }
// Applies to a counted text's length prefix as well as to numbers: 00 03 is then a count of 3.
const std::string Big = "<BigEndian>true</BigEndian>";

// One file and the rows it must give. Cases are brace-initialized by position, so a new member
// belongs at the end with a default, or the existing cases shift.
struct RecordCase {
    const char* name;
    std::vector<std::string> fields;
    std::string data; // the bytes after the header's 0x00
    Rows expected;
    // When true, the data must itself contain 1E before each record; 1C marks the end. When false,
    // records follow each other with nothing between them.
    bool separators = true;
};

// The zero byte ends the header. It has to be added as a char: a "\0" string literal would count
// as empty and append nothing.
std::string FileOf(const RecordCase& c) { return QvxHeaderText(c.fields, c.separators) + '\0' + c.data; }

class QvxRecordRead : public ::testing::TestWithParam<RecordCase> {};

// Compares the whole table, so a missing or surplus row fails as well as a wrong text. A null
// shows as an empty text here; NumbersAndNulls tells the two apart.
TEST_P(QvxRecordRead, DecodesEveryValue)
{
    TempDir dir;
    const std::string name = dir.file("r.qvx");
    WriteFileBytes(name, FileOf(GetParam()));
    EXPECT_EQ(ReadQvxFile(name), GetParam().expected);
}

// The marker byte selects the layout: 00 null, 01 a four-byte integer, 02 a double, 04 a
// zero-terminated text, 05 and 06 an integer or double followed by its text. For dates the number
// counts days from 1899-12-30, with the time as a fraction: 45000.25 is 2023-03-15 at 06:00.
INSTANTIATE_TEST_SUITE_P(
    QvDual, QvxRecordRead,
    ::testing::Values(
        RecordCase{"TextThenNull", {Dual()}, H("1E 04 61 62 00 1E 00 1C"), {{"ab"}, {""}}},
        // A number with a text shows the text; the number alone shows the number.
        RecordCase{"NumberAndTextShowsText", {Dual()}, H("1E 06 00 00 00 00 00 00 F8 3F 31 2C 35 00 1C"), {{"1,5"}}},
        RecordCase{"DoubleInTimestampField", {Dual("TIMESTAMP")}, H("1E 02 00 00 00 00 08 F9 E5 40 1C"),
                   {{"2023-03-15 06:00:00.000"}}},
        RecordCase{"DoubleInDateField", {Dual("DATE")}, H("1E 02 00 00 00 00 00 F9 E5 40 1C"),
                   {{"2023-03-15 00:00:00.000"}}},
        RecordCase{"DoubleInUnknownField", {Dual()}, H("1E 02 00 00 00 00 08 F9 E5 40 1C"), {{"45000.25"}}},
        RecordCase{"IntegerAloneAndIntegerWithText", {Dual(), Dual()}, H("1E 01 D6 FF FF FF 05 2A 00 00 00 78 00 1C"),
                   {{"-42", "x"}}},
        // A dual field never carries a null flag, whatever its header says.
        RecordCase{"NoFlagByteEvenWhenDeclared",
                   {QvxField("d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", Suppress, 0)},
                   H("1E 04 61 00 1E 00 1C"),
                   {{"a"}, {""}}},
        // Without separator bytes the file's end is the data's end, and it ends the last text too.
        RecordCase{"EndOfFileEndsTheLastText", {Dual()}, H("04 61 62"), {{"ab"}}, false}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// Bytes are little-endian unless Big is given. Fixed decimals move the decimal point and drop
// trailing zeros: 39 30 00 00 is 12345, so two decimals give 123.45, while B0 04 00 00 is 1200 and
// gives "12". Negative decimals multiply: 0C with -2 gives 1200. In packed BCD the last half byte
// is a sign, D for minus, C or F for plus, unless it is a digit, as in 12 34 56. A negative zero,
// 00 0B, shows as "0".
INSTANTIATE_TEST_SUITE_P(
    Numbers, QvxRecordRead,
    ::testing::Values(
        RecordCase{"SignedAndUnsignedBytes", {Signed(1), Unsigned(1)}, H("1E FF FF 1C"), {{"-1", "255"}}},
        RecordCase{"AllWidths",
                   {Signed(2), Signed(4), Signed(8), Unsigned(2), Unsigned(4), Unsigned(8)},
                   H("1E 00 80  FE FF FF FF  00 00 00 00 00 00 00 80  FF FF  FF FF FF FF  FF FF FF FF FF FF FF FF 1C"),
                   {{"-32768", "-2", "-9223372036854775808", "65535", "4294967295", "18446744073709551615"}}},
        RecordCase{"OddWidthSignExtends", {Signed(3), Unsigned(3)}, H("1E FF FF FF FF FF FF 1C"), {{"-1", "16777215"}}},
        RecordCase{"Real4WidenedExactly", {Real(4)}, H("1E CD CC CC 3D 1C"), {{"0.100000001490116"}}},
        RecordCase{"Real8", {Real(8)}, H("1E 00 00 00 00 00 00 F8 BF 1C"), {{"-1.5"}}},
        RecordCase{"BigEndianNumbers",
                   {Signed(4, Never, Big), Unsigned(2, Never, Big), Real(8, Never, Big), Real(4, Never, Big)},
                   H("1E 00 00 01 00  01 02  3F F8 00 00 00 00 00 00  3F C0 00 00 1C"),
                   {{"256", "258", "1.5", "1.5"}}},
        RecordCase{"FixPointDecimalsScaleIntegers",
                   {Signed(4, Never, Fpd(2)), Signed(4, Never, Fpd(2)), Signed(2, Never, Fpd(3)),
                    Signed(1, Never, Fpd(-2)), Signed(4, Never, Fpd(2)), Unsigned(1, Never, Fpd(1))},
                   H("1E 39 30 00 00  C7 CF FF FF  05 00  0C  B0 04 00 00  19 1C"),
                   {{"123.45", "-123.45", "0.005", "1200", "12", "2.5"}}},
        RecordCase{"ScaledZeroHasNoSign", {Signed(4, Never, Fpd(2))}, H("1E 00 00 00 00 1C"), {{"0"}}},
        RecordCase{"PackedBcd",
                   {Bcd(4, 2), Bcd(4, 2), Bcd(3, 0), Bcd(5, 4), Bcd(2, 0), Bcd(3, -1)},
                   H("1E 00 12 34 5C  00 12 34 5D  12 34 56  00 00 12 34 0F  00 0B  00 01 2C 1C"),
                   {{"123.45", "-123.45", "123456", "1.234", "0", "120"}}},
        // The Expressor layout: 18 bytes, 4 decimals.
        RecordCase{"PackedBcdWide", {Bcd(18, 4)}, H("1E 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 23 45 6D 1C"),
                   {{"-12.3456"}}}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// Flag 01 means null and 00 means a value follows. Under Undefined the null's value bytes are
// still present and must be stepped over by the field's own rules: in 01 03 78 79 7A the count 03
// says how far to skip. ZeroLength has no flag; a count of 0 is the null. The closing Signed(1) in
// most cases proves that the reader stopped at the right byte.
INSTANTIATE_TEST_SUITE_P(
    NullFlags, QvxRecordRead,
    ::testing::Values(
        // The flag comes first, before any length prefix; a suppressed null has no further bytes.
        RecordCase{"SuppressedNullsOfEveryType",
                   {Signed(8, Suppress), Real(8, Suppress), Bcd(18, 4, Suppress), Blob("QVX_COUNTED", 4, Suppress),
                    Text("QVX_COUNTED", 4, Suppress), Text("QVX_ZERO_TERMINATED", 0, Suppress), Signed(1)},
                   H("1E 01 01 01 01 01 01 07 1C"),
                   {{"", "", "", "", "", "", "7"}}},
        RecordCase{"SuppressFlagZeroThenValue",
                   {Text("QVX_COUNTED", 1, Suppress), Signed(2, Suppress)},
                   H("1E 00 02 68 69 00 05 00 1C"),
                   {{"hi", "5"}}},
        RecordCase{"UndefinedDataIsSkipped",
                   {Signed(4, Undefined), Text("QVX_COUNTED", 1, Undefined), Text("QVX_ZERO_TERMINATED", 0, Undefined),
                    Signed(1)},
                   H("1E 01 AA BB CC DD  01 03 78 79 7A  01 71 00  09 1E 00 05 00 00 00  00 01 61  00 62 00  08 1C"),
                   {{"", "", "", "9"}, {"5", "a", "b", "8"}}},
        RecordCase{"ZeroLengthIsNull", {Text("QVX_COUNTED", 1, ZeroLength), Signed(1)}, H("1E 00 01 1E 02 6F 6B 02 1C"),
                   {{"", "1"}, {"ok", "2"}}}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// Literals such as "\x1E" "abc" are split because a hex escape would otherwise swallow the letters
// a to f. In Utf16BigEndianZeroTerminated the bytes 00 41 01 00 00 00 hold A, U+0100 and the
// terminator. Zeros must be matched in whole two-byte units, since the pair starting at the fourth
// byte straddles two units and would end the text too early. Utf16FixedPadding ends in a surrogate
// pair, which must join into one four-byte UTF-8 character.
INSTANTIATE_TEST_SUITE_P(
    TextsAndBlobs, QvxRecordRead,
    ::testing::Values(
        RecordCase{"CountedUtf8", {Text("QVX_COUNTED", 2)}, H("1E 03 00 C3 A9 41 1C"), {{"\xC3\xA9" "A"}}},
        RecordCase{"CountedBigEndianPrefix", {Text("QVX_COUNTED", 2, Never, Big)}, H("1E 00 03") + "abc" + H("1C"),
                   {{"abc"}}},
        RecordCase{"ZeroTerminated", {Text("QVX_ZERO_TERMINATED", 0), Signed(1)}, "\x1E" "abc" + H("00 07 1C"),
                   {{"abc", "7"}}},
        RecordCase{"FixedDropsTrailingPadding", {Text("QVX_FIX", 5), Text("QVX_FIX", 5), Signed(1)},
                   "\x1E" "ab" + H("00 00 00") + "abcde" + H("07 1C"),
                   {{"ab", "abcde", "7"}}},
        RecordCase{"BlobsAsHexKeepAlignment",
                   {Blob("QVX_COUNTED", 1), Blob("QVX_FIX", 2), Signed(1)},
                   H("1E 03 DE AD 01  00 FF  07 1C"),
                   {{"DEAD01", "00FF", "7"}}},
        RecordCase{"Utf16LittleEndianCounted", {Text("QVX_COUNTED", 1, Never, Cp(1200))}, H("1E 04 41 00 E9 00 1C"),
                   {{"A\xC3\xA9"}}},
        RecordCase{"Utf16BigEndianZeroTerminated", {Text("QVX_ZERO_TERMINATED", 0, Never, Cp(1201)), Signed(1)},
                   H("1E 00 41 01 00 00 00 07 1C"),
                   {{"A\xC4\x80", "7"}}},
        RecordCase{"Utf16FixedPadding", {Text("QVX_FIX", 6, Never, Cp(1200))}, H("1E 41 00 3D D8 00 DE 1C"),
                   {{"A\xF0\x9F\x98\x80"}}},
        RecordCase{"Utf16FixedZeroUnitsDropped", {Text("QVX_FIX", 6, Never, Cp(1200))}, H("1E 41 00 00 00 00 00 1C"),
                   {{"A"}}},
        RecordCase{"WindowsCodePages",
                   {Text("QVX_COUNTED", 1, Never, Cp(1252)), Text("QVX_ZERO_TERMINATED", 0, Never, Cp(1252)),
                    Text("QVX_COUNTED", 1, Never, Cp(1251))},
                   H("1E 01 80") + "caf\xE9" + H("00 02 CF F0 1C"),
                   {{"\xE2\x82\xAC", "caf\xC3\xA9", "\xD0\x9F\xD1\x80"}}},
        // 0 and a code page nobody knows read as UTF-8.
        RecordCase{"CodePageZeroIsUtf8AndBadBytesAreReplaced",
                   {Text("QVX_COUNTED", 1, Never, Cp(0)), Text("QVX_COUNTED", 1), Text("QVX_COUNTED", 1, Never, Cp(99999)),
                    Text("QVX_COUNTED", 1, Never, Cp(1252))},
                   H("1E 02 C3 A9 02 41 FF 02 C3 A9 01 81 1C"),
                   {{"\xC3\xA9", "A\xEF\xBF\xBD", "\xC3\xA9", "\xEF\xBF\xBD"}}}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// A counted text with a prefix of 0 bytes takes no data and reads as empty. With separators each
// 1E still moves the reader on, so 1E 1E 1C gives two empty rows. Zero bytes are skipped before
// the end byte as well as before the next record.
INSTANTIATE_TEST_SUITE_P(
    Framing, QvxRecordRead,
    ::testing::Values(
        RecordCase{"NoSeparatorsEndAtEndOfFile", {Signed(2)}, H("01 00 02 00"), {{"1"}, {"2"}}, false},
        // Without separators a record that takes no bytes would repeat for ever: reading ends.
        RecordCase{"RecordsOfNoBytesEndReading", {Text("QVX_COUNTED", 0)}, H("01 02 03"), {}, false},
        RecordCase{"SeparatedEmptyRecords", {Text("QVX_COUNTED", 0)}, H("1E 1E 1C"), {{""}, {""}}},
        RecordCase{"BytesAfterEndByteIgnored", {Signed(1)}, H("1E 05 1C 1E 06"), {{"5"}}},
        // With a block size, bytes 0 pad each block up to the next boundary.
        RecordCase{"BlockPaddingSkipped", {Signed(1)}, H("1E 05 00 00 00 1E 06 00 1C"), {{"5"}, {"6"}}}),
    [](const ::testing::TestParamInfo<RecordCase>& i) { return std::string(i.param.name); });

// The locale's separator must reach all three ways of making a number text: a real, a scaled
// integer and packed BCD. The BCD bytes 12 3C are the digits 123 and a plus sign, so two decimals
// give "1,23".
TEST(QvxRecordReadSettings, DecimalSeparatorOfTheLocale)
{
    TFormatSettings fs = TFormatSettings::English();
    fs.DecimalSeparator = ",";
    SetToolsFormatSettings(fs);
    TempDir dir;
    WriteFileBytes(dir.file("c.qvx"), FileOf({"", {Real(8), Signed(2, Never, Fpd(1)), Bcd(2, 2)},
                                              H("1E 00 00 00 00 00 00 F8 3F 0F 00 12 3C 1C"), {}}));
    const Rows rows = ReadQvxFile(dir.file("c.qvx"));
    // The setting outlives this test, so English is put back before the result is checked; other
    // tests expect a decimal point.
    SetToolsFormatSettings(TFormatSettings::English());
    EXPECT_EQ(rows, (Rows{{"1,5", "1,5", "1,23"}}));
}

// Numeric fields give numbers with their texts, Null flags and dual marker 0 give Null.
TEST(QvxRecordReadState, NumbersAndNulls)
{
    // Holds the parts of a TTrValue under test, so that one comparison of whole vectors covers
    // text, null state and number. Doubles are compared exactly.
    struct Value {
        std::string text;
        bool null;
        bool number;
        double value;
        bool operator==(const Value&) const = default;
    };
    TempDir dir;
    WriteFileBytes(dir.file("v.qvx"),
                   QvxHeaderText({Real(8), Signed(2, Never, Fpd(1)), Bcd(2, 2), Signed(4, Suppress), Dual(), Dual(),
                                  Dual("TIMESTAMP"), Text("QVX_COUNTED", 1, Suppress), Unsigned(8)}) +
                       '\0' +
                       H("1E 00 00 00 00 00 00 F8 3F 0F 00 12 3C 01 06 48 E1 7A 14 AE 47 E5 3F 30 2E 36 36 35 30 00 "
                         "00 02 00 00 00 00 08 F9 E5 40 00 01 61 FF FF FF FF FF FF FF FF 1C"));
    // Reads through TQVXFile itself, because Rows would lose the null and number flags.
    TQVXFile q;
    OpenQvx(q, dir.file("v.qvx"));
    TTrValues row;
    ASSERT_TRUE(q.ReadRecord(row));
    // Number is looked at just where IsNumber is set; elsewhere 0 stands in, so the test demands
    // nothing of Number for texts and nulls.
    std::vector<Value> got;
    for (const TTrValue& v : row)
        got.push_back({v.StrValue, v.ValueIsNull, v.IsNumber, v.IsNumber ? v.Number : 0});
    // A dual with marker 06 keeps its own text, "0.6650", beside the number 0.665. The largest
    // unsigned value keeps all its digits as text, while its double is rounded to the nearest one,
    // 2 to the power 64.
    EXPECT_EQ(got, (std::vector<Value>{{"1.5", false, true, 1.5},
                                       {"1.5", false, true, 1.5},
                                       {"1.23", false, true, 1.23},
                                       {"", true, false, 0},
                                       {"0.6650", false, true, 0.665},
                                       {"", true, false, 0},
                                       {"2023-03-15 06:00:00.000", false, true, 45000.25},
                                       {"a", false, false, 0},
                                       {"18446744073709551615", false, true, 18446744073709551615.0}}));
}

// The same row object serves every call, so a value left from the record before would show up
// here. The two records are mirror images, text then null and null then text, so each entry
// changes in both directions.
TEST(QvxRecordReadState, CountsCallsAndRefillsEachEntry)
{
    TempDir dir;
    WriteFileBytes(dir.file("s.qvx"), FileOf({"", {Dual(), Dual()}, H("1E 04 61 00 00 1E 00 04 62 00 1C"), {}}));
    TQVXFile q;
    OpenQvx(q, dir.file("s.qvx"));
    // Starts with two entries already in place, unlike the other tests, which pass an empty row.
    TTrValues row(2);
    ASSERT_TRUE(q.ReadRecord(row));
    EXPECT_EQ(q.CurrentRecordNo(), 1);
    EXPECT_EQ(row[0].StrValue, "a");
    EXPECT_TRUE(row[1].ValueIsNull); // marker 0
    // Entry 0 held "a" and is now null, so its text must be cleared along with the null flag being
    // set. Entry 1 must lose its null flag.
    ASSERT_TRUE(q.ReadRecord(row));
    EXPECT_EQ(row[0].StrValue, "");
    EXPECT_TRUE(row[0].ValueIsNull);
    EXPECT_EQ(row[1].StrValue, "b");
    EXPECT_FALSE(row[1].ValueIsNull);
    EXPECT_FALSE(q.ReadRecord(row));
    // The call that found the end is counted too: two records and one false result make 3.
    EXPECT_EQ(q.CurrentRecordNo(), 3);
}

// With no fields a record would take no bytes, so reading must stop at once instead of returning
// empty rows for ever. The header is written by hand here, and the first 00 of the data string
// ends it.
TEST(QvxRecordReadState, HeaderWithoutFieldsEndsReading)
{
    TempDir dir;
    WriteFileBytes(dir.file("n.qvx"), "<QvxTableHeader><UsesSeparatorByte>0</UsesSeparatorByte></QvxTableHeader>" +
                                          H("00 1E 1E 1E 41 42"));
    EXPECT_TRUE(ReadQvxFile(dir.file("n.qvx")).empty());
}

// Some writers end a file with separator bytes right after its last record, without the end
// byte: every record reads, and the reader says the mark is missing.
TEST(QvxRecordReadState, AFileEndingAtARecordBoundaryWithoutItsEndByteReadsWithTheMarkMissing)
{
    struct Case {
        const char* name;
        std::string data;
        Rows rows;
        bool markMissing;
    };
    // Zero bytes after the last record count as padding, so a file ending in them still ends at a
    // record boundary. A file with no data at all gives no rows and a missing mark, not an error.
    const std::vector<Case> cases = {
        {"after the last record", H("1E 05 1E 06"), {{"5"}, {"6"}}, true},
        {"after block padding", H("1E 05 00 00"), {{"5"}}, true},
        {"no records", "", {}, true},
        {"with its end byte", H("1E 05 1C"), {{"5"}}, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        WriteFileBytes(dir.file("m.qvx"), QvxHeaderText({Signed(1)}) + '\0' + c.data);
        TQVXFile q;
        OpenQvx(q, dir.file("m.qvx"));
        // Rows are read to the end before the mark is asked for, since the reader learns that the
        // mark is missing by reaching the end of the file.
        EXPECT_EQ(ReadAllRows(q), c.rows) << c.name;
        EXPECT_EQ(q.EndMarkMissing(), c.markMissing) << c.name;
    }
}

// ---- damaged data: a typed error, nothing allocated for counts the file cannot hold ------------

enum class Err { Reader, Format };

// Reader stands for data that ends too early, Format for bytes or header values that cannot be
// valid.
struct ErrorCase {
    const char* name;
    std::vector<std::string> fields;
    std::string data;
    Err error;
};

class QvxRecordReadError : public ::testing::TestWithParam<ErrorCase> {};

// OpenQvx stays outside the checked call, so the error must come from ReadRecord. Even a bad field
// width, such as 9 for an integer, has to pass opening; an exception there would fail the test.
TEST_P(QvxRecordReadError, RaisesTypedError)
{
    TempDir dir;
    const std::string name = dir.file("e.qvx");
    WriteFileBytes(name, QvxHeaderText(GetParam().fields) + '\0' + GetParam().data);
    TQVXFile q;
    OpenQvx(q, name);
    TTrValues row;
    // Reads on until the end, because the error may come after a good record: in WrongSeparator
    // the value 01 reads well and the byte 1D behind it is the fault.
    auto readAll = [&] {
        while (q.ReadRecord(row)) {
        }
    };
    // Caught by hand rather than with EXPECT_THROW because the message is checked too. Without
    // ADD_FAILURE a read that raised nothing would pass unnoticed.
    if (GetParam().error == Err::Reader) {
        try {
            readAll();
            ADD_FAILURE() << "no error";
        } catch (const EReader& e) {
            EXPECT_STREQ(e.what(), "Read error");
        }
    } else {
        EXPECT_THROW(readAll(), EFormatError);
    }
}

// HugeCount declares 2147483647 bytes while two follow, so the count has to be checked against
// what the file can hold. In BcdDigitAboveNine the first half byte is A, which is allowed as
// neither digit nor sign in that place. PrefixWiderThanEight and NegativeWidth carry no value
// bytes: the width alone must raise the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, QvxRecordReadError,
    ::testing::Values(ErrorCase{"CountedTextCutShort", {Text("QVX_COUNTED", 2)}, H("1E 05 00 61"), Err::Reader},
                      ErrorCase{"HugeCount", {Text("QVX_COUNTED", 4)}, H("1E FF FF FF 7F 61 1C"), Err::Reader},
                      ErrorCase{"HugeEightByteCount", {Blob("QVX_COUNTED", 8)}, H("1E FF FF FF FF FF FF FF FF 1C"),
                                Err::Reader},
                      ErrorCase{"LengthPrefixCutShort", {Text("QVX_COUNTED", 4)}, H("1E 05 00"), Err::Reader},
                      ErrorCase{"IntegerCutShort", {Signed(4)}, H("1E 01 02"), Err::Reader},
                      ErrorCase{"FixedTextWiderThanFile", {Text("QVX_FIX", 100000)}, H("1E 41 1C"), Err::Reader},
                      ErrorCase{"DualMarkerMissing", {Dual()}, H("1E"), Err::Reader},
                      ErrorCase{"DualNumberCutShort", {Dual()}, H("1E 02 00 00 F8"), Err::Reader},
                      ErrorCase{"NullFlagMissing", {Signed(1, Suppress)}, H("1E"), Err::Reader},
                      ErrorCase{"WrongSeparator", {Signed(1)}, H("1E 01 1D 02 1C"), Err::Format},
                      // A file with separator bytes that stops inside a record was cut short.
                      ErrorCase{"CutAfterASeparator", {Signed(1)}, H("1E 05 1E"), Err::Reader},
                      ErrorCase{"IntegerWidthNine", {Signed(9)}, H("1E 00 00 00 00 00 00 00 00 00 1C"), Err::Format},
                      ErrorCase{"RealWidthSix", {Real(6)}, H("1E 00 00 00 00 00 00 1C"), Err::Format},
                      ErrorCase{"NegativeWidth", {Text("QVX_FIX", -1)}, H("1E 1C"), Err::Format},
                      ErrorCase{"PrefixWiderThanEight", {Text("QVX_COUNTED", 9)}, H("1E 1C"), Err::Format},
                      ErrorCase{"BcdDigitAboveNine", {Bcd(2, 0)}, H("1E A1 2C 1C"), Err::Format},
                      ErrorCase{"FixPointDecimalsOutOfRange", {Signed(1, Never, Fpd(5000))}, H("1E 01 1C"),
                                Err::Format}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// ---- real files ------------------------------------------------------------------------------

TEST(QvxRealFiles, CurrencyExchangeRate)
{
    // Dual values 04 (text) and 06 (double, then its text): the texts show.
    EXPECT_EQ(ReadQvxFile(TestData("CurrencyExchangeRate.qvx")),
              (Rows{{"AUD", "1.0908"}, {"CAD", "1.0187"}, {"EUR", "0.7399"}, {"GBP", "0.6650"}, {"USD", "1.0000"}}));
}

TEST(QvxRealFiles, ExpressorSingleRecord)
{
    // Decoded by hand from the bytes after the header: flag byte first, then the value.
    EXPECT_EQ(ReadQvxFile(TestData("test_expressor_single.qvx")),
              (Rows{{"10022755", "10821", "", "2010-11-20 00:00:00", "2010-11-20 00:00:00", "", "214657",
                     "Ebony Lemons", "", "", "", "", "", "100", "", "", "11/01/2010_10022755_118", "", ""}}));
}

// Every cut and every flipped byte of the real files either reads or raises an engine error.
class QvxDamagedFiles : public ::testing::TestWithParam<const char*> {};

// Works in two passes over a real file: first each possible cut, then altered bytes. Both catch
// just ELumo, so an exception of another kind, such as a failed allocation, fails the test.
TEST_P(QvxDamagedFiles, NeverCrashOrHang)
{
    const std::string original = ReadFileBytes(TestData(GetParam()));
    TempDir dir;
    const std::string name = dir.file("d.qvx");
    // Makes no demand on the rows, since an altered byte may well give another valid value.
    auto attempt = [&](const std::string& bytes) {
        WriteFileBytes(name, bytes);
        try {
            ReadQvxFile(name);
        } catch (const ELumo&) {
        }
    };
    // A file cut anywhere is never read silently: cut inside its header or a record it fails, cut
    // at a record boundary its complete records read and the end mark is missing.
    const Rows all = ReadQvxFile(TestData(GetParam()));
    std::set<size_t> opened; // the row counts of the cuts that opened
    // Runs from an empty file to one lacking just its last byte; the complete file is left out
    // because its end mark is present.
    for (size_t len = 0; len < original.size(); ++len) {
        WriteFileBytes(name, original.substr(0, len));
        try {
            TQVXFile q;
            OpenQvx(q, name);
            const Rows rows = ReadAllRows(q);
            EXPECT_TRUE(q.EndMarkMissing()) << "cut after " << len << " bytes";
            // The rows read must be the first rows of the full table. The min keeps the iterator
            // in range if a cut ever gave more rows than the original; the comparison then fails
            // by size.
            EXPECT_EQ(rows, Rows(all.begin(), all.begin() + std::ptrdiff_t(std::min(rows.size(), all.size()))));
            opened.insert(rows.size());
        } catch (const ELumo&) {
        }
    }
    // Several cuts may give the same count, which the set stores once. The currency file has five
    // records, so the counts 0 to 5 must appear, six in all.
    EXPECT_EQ(opened.size(), all.size() + 1); // after the header and after each record
    // Every byte inverted; the record bytes also with single bits flipped (counts, flags, markers).
    const size_t dataStart = original.find('\0');
    for (size_t i = 0; i < original.size(); ++i) {
        // 0xFF inverts all bits, 0x01 changes the lowest and 0x80 the highest. A count of 05 thus
        // becomes FA, 04 or 85: far too large, slightly short, or too large again.
        for (unsigned char x : {0xFF, 0x01, 0x80}) {
            // Header bytes get just the full inversion, which keeps the number of files written
            // and read down. The zero byte ending the header gets all three.
            if (x != 0xFF && i < dataStart)
                continue;
            std::string bytes = original;
            bytes[i] = char(bytes[i] ^ x);
            attempt(bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(RealFiles, QvxDamagedFiles,
                         ::testing::Values("CurrencyExchangeRate.qvx", "test_expressor_single.qvx"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                             // Test names may hold just letters, digits and underscores, so the
                             // name is cut before the dot of the file extension.
                             return std::string(i.param).substr(0, std::string(i.param).find('.'));
                         });

} // namespace
