/*
 * Checks the bytes TQVXFile writes and that its output reads back with the same texts. WriteTable
 * runs the full sequence (field count and names, SetDualType, WriteHeader, a WriteRecord per row,
 * FinishWriting), and DataPart strips the header so that the rest can be compared in hex. Typed
 * values, the header, a save dropped half-way and an output that can't be opened drive TQVXFile
 * directly. Each test works in its own TempDir.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/MoxErrors.h"
#include "support/QvxTestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// Writes a table the way the document tab does and returns the file's bytes.
std::string WriteTable(const std::string& name, const std::vector<std::string>& fieldNames, const Rows& rows)
{
    TQVXFile q;
    q.FileName = name;
    q.TableName = "T";
    // The count comes before the names, since the loop below indexes Fields up to it.
    q.SetNumberOfFields(static_cast<int32_t>(fieldNames.size()));
    for (size_t i = 0; i < fieldNames.size(); ++i)
        q.Fields[i].FieldName = fieldNames[i];
    q.SetDualType(true);
    q.WriteHeader();
    for (const auto& row : rows)
        q.WriteRecord(row);
    q.FinishWriting();
    return ReadFileBytes(name);
}

// Cuts after the first zero byte, which ends the header. With no zero byte find gives npos, npos +
// 1 wraps to 0 and the whole file comes back.
std::string DataPart(const std::string& file) { return file.substr(file.find('\0') + 1); }

struct WriteCase {
    const char* name;
    std::vector<std::string> fields;
    Rows rows;
    std::string data; // the bytes after the header's 0x00
};

class QvxRecordWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(QvxRecordWrite, WritesDualTexts)
{
    TempDir dir;
    const std::string file = WriteTable(dir.file("w.qvx"), GetParam().fields, GetParam().rows);
    EXPECT_EQ(Hex(DataPart(file)), Hex(GetParam().data));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvxRecordWrite,
    ::testing::Values(WriteCase{"TextAndEmpty", {"f"}, {{"a"}, {""}}, H("1E 04 61 00 1E 04 00 1C")},
                      WriteCase{"NoRows", {"f"}, {}, H("1C")},
                      WriteCase{"NumbersAsText", {"f"}, {{"1.5"}}, H("1E 04 31 2E 35 00 1C")},
                      WriteCase{"TwoFieldsUtf8", {"f", "g"}, {{"\xC3\xA9", "x"}}, H("1E 04 C3 A9 00 04 78 00 1C")},
                      // The value ends at a 0x00, so a NUL inside a text is left out.
                      WriteCase{"NulInsideTextDropped", {"f"}, {{std::string("a\0b", 3)}}, H("1E 04 61 62 00 1C")},
                      WriteCase{"MissingCellsAreEmpty", {"f", "g"}, {{"a"}}, H("1E 04 61 00 04 00 1C")}),
    [](const ::testing::TestParamInfo<WriteCase>& i) { return std::string(i.param.name); });

// Typed values: a number with its text (marker 6, the double, the text), a text, a Null (0).
TEST(QvxRecordWriteFile, NumbersTextsAndNulls)
{
    TempDir dir;
    TQVXFile q;
    q.FileName = dir.file("t.qvx");
    q.SetNumberOfFields(3);
    q.SetDualType(true);
    q.WriteHeader();
    TTrValues row(3);
    row[0].StrValue = "1.50";
    row[0].IsNumber = true;
    // 1.5 is stored as 00 00 00 00 00 00 F8 3F, lowest byte first, and the text after it stays
    // "1.50": it isn't made anew from the number.
    row[0].Number = 1.5;
    row[1].StrValue = "a";
    // A Null is a single 00 without a text, while an empty text is 04 00.
    row[2].ValueIsNull = true;
    q.WriteRecord(row);
    q.FinishWriting();
    EXPECT_EQ(Hex(DataPart(ReadFileBytes(q.FileName))),
              Hex(H("1E 06 00 00 00 00 00 00 F8 3F 31 2E 35 30 00 04 61 00 00 1C")));
}

TEST(QvxRecordWriteFile, HeaderThenZeroByte)
{
    TempDir dir;
    TQVXFile q;
    q.FileName = dir.file("h.qvx");
    q.SetNumberOfFields(1);
    q.Fields[0].FieldName = "a&b";
    q.SetDualType(true);
    const std::string header = q.XmlHeader();
    q.WriteHeader();
    q.FinishWriting();
    EXPECT_EQ(ReadFileBytes(dir.file("h.qvx")), header + '\0' + H("1C"));
}

TEST(QvxRecordWriteFile, ReadsBackTheSameTexts)
{
    // Markup characters, multi-byte UTF-8, outer spaces and line breaks must survive, and so must
    // the bytes 1E, 1C, 04 and 06 when they are content: inside a text just a 00 ends it.
    const Rows rows = {{"plain", "", "1.5"},
                       {"R&D <x> \"q\" 'a'", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "-0"},
                       {std::string(100000, 'z'), "\x1E\x1C\x04\x06", " lead and trail "},
                       {"line\r\nbreak\ttab", "2023-03-15 06:00:00.000", "0.100000001490116"}};
    const std::vector<std::string> names = {"A & B", "<Name>", "\xC3\xA9t\xC3\xA9"};
    TempDir dir;
    const std::string name = dir.file("rt.qvx");
    WriteTable(name, names, rows);

    TQVXFile q;
    OpenQvx(q, name);
    EXPECT_EQ(q.TableName, "T");
    ASSERT_EQ(q.NumberOfFields(), 3);
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(q.Fields[i].FieldName, names[i]);
    EXPECT_EQ(ReadAllRows(q), rows);
}

TEST(QvxRecordWriteFile, UnfinishedSaveKeepsThePreviousFile)
{
    TempDir dir;
    const std::string name = dir.file("keep.qvx");
    WriteFileBytes(name, "previous");
    {
        TQVXFile q;
        q.FileName = name;
        q.SetNumberOfFields(1);
        q.SetDualType(true);
        q.WriteHeader();
        q.WriteRecord({std::string(200000, 'x')}); // more than the write buffer: bytes reach the disk
        // Destroyed without FinishWriting, as when an error leaves the save half-way.
    }
    // The records went to a temporary file, so the old content must still stand under the real
    // name.
    EXPECT_EQ(ReadFileBytes(name), "previous");
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1U) << "the temporary file is removed";

    // A finished save replaces it.
    WriteTable(name, {"f"}, {{"new"}});
    EXPECT_EQ(ReadQvxFile(name), (Rows{{"new"}}));
}

TEST(QvxRecordWriteFile, ErrorsOfTheOutput)
{
    TempDir dir;
    TQVXFile q;
    q.FileName = dir.file("no/such/folder/x.qvx");
    q.SetNumberOfFields(1);
    EXPECT_THROW(q.WriteHeader(), EInOutError);
    // With the output not opened, a record is refused with the same error instead of being lost
    // silently.
    EXPECT_THROW(q.WriteRecord(), EInOutError);
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
}

} // namespace
