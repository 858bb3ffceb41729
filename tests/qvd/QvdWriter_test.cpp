#include <gtest/gtest.h>


#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
std::string SymbolTableBytes(const TQvdFile& q, const std::string& fileBytes, int f)
{
    const TQvdField& fd = q.Store().Fields[size_t(f)];
    return fileBytes.substr(size_t(q.DataStart() + fd.Offset), size_t(fd.FieldLength));
}

} // namespace

TEST(QvdWriter, TextColumnSymbolsAndRows)
{
    TempDir dir;
    WriteTextTable(dir.file("t.qvd"), {"S"}, {dftString}, {{"a"}, {"b"}, {"a"}});
    LoadedQvd t(dir.file("t.qvd"));
    const std::string bytes = ReadFileBytes(dir.file("t.qvd"));
    EXPECT_EQ(Hex(SymbolTableBytes(t.qvd, bytes, 0)), "04 61 00 04 62 00");
    EXPECT_EQ(t.Symbol(0, 0), 0);
    EXPECT_EQ(t.Symbol(1, 0), 1);
    EXPECT_EQ(t.Symbol(2, 0), 0);
    EXPECT_EQ(t.qvd.Store().Fields[0].Layout.BitWidth, 8); // the only field is padded to the byte
    EXPECT_EQ(t.qvd.QvBuildNo, 11271);
    EXPECT_EQ(FilesIn(dir).size(), 1u); // no temporary file is left
}

TEST(QvdWriter, ConversionsOfNumberAndDateColumns)
{
    TempDir dir;
    std::vector<std::string> log;
    WriteTextTable(dir.file("t.qvd"), {"N", "D"}, {dftFloat, dftDate},
                   {{"abc", "2014-03-07 11:05:09.250"}, {"1.5", "41705"}, {"2", "nonsense"}},
                   [&](TLogMessage& m) { log.push_back(m.Status + ":" + m.MessageText); });
    EXPECT_EQ(log, (std::vector<std::string>{
                       "Information:Writing list of values",
                       "E:Failed to convert value: abc to number for field: N",
                       "E:Failed to convert value: nonsense to date for field: D", "Information:Generating headers",
                       "Information:Writing data", "Information:Done writing data"}));
    LoadedQvd t(dir.file("t.qvd"));
    const std::string bytes = ReadFileBytes(dir.file("t.qvd"));
    EXPECT_EQ(SymbolTableBytes(t.qvd, bytes, 0), SymDouble(0) + SymDouble(1.5) + SymDouble(2));
    const TMoxBinaryTree& d = *t.qvd.Store().Fields[1].Values;
    EXPECT_EQ(d.StrValue(0), "2014-03-07 11:05:09.250");
    EXPECT_EQ(d.StrValue(1), "2014-03-07 00:00:00.000"); // a plain day count
    EXPECT_EQ(d.StrValue(2), "1899-12-30 00:00:00.000");
    EXPECT_EQ(t.qvd.Store().Fields[0].FTypeName, "REAL"); // 0, 1.5 and 2
    EXPECT_TRUE(t.qvd.Store().Fields[1].Kinds.IsDate);
}

TEST(QvdWriter, NullsAreStoredWithBiasMinusTwo)
{
    TempDir dir;
    WriteTextTable(dir.file("t.qvd"), {"A", "B"}, {dftString, dftString},
                   {{"x", std::nullopt}, {std::nullopt, std::nullopt}, {"y", std::nullopt}, {"z", std::nullopt}});
    LoadedQvd t(dir.file("t.qvd"));
    EXPECT_EQ(t.qvd.Store().Fields[0].Layout.Bias, -2);
    EXPECT_EQ(t.qvd.Store().Fields[0].Layout.BitWidth, 4); // 3 values (2 bits) + 2
    EXPECT_EQ(t.qvd.Store().Fields[1].Layout.Bias, -2);
    EXPECT_EQ(t.qvd.Store().Fields[1].Values->Count(), 0);
    EXPECT_EQ(t.Cell(0, 0), "x");
    EXPECT_EQ(t.Cell(1, 0), std::nullopt);
    EXPECT_EQ(t.Cell(3, 0), "z");
    EXPECT_EQ(t.Cell(2, 1), std::nullopt);
    EXPECT_EQ(t.rows[1] & 0x0F, 0); // Null is raw index 0
    EXPECT_EQ(t.rows[0] & 0x0F, 2); // symbol 0 is raw index 2
}

TEST(QvdWriter, ATableWithoutRows)
{
    TempDir dir;
    WriteTextTable(dir.file("t.qvd"), {"A"}, {dftString}, {});
    const std::string bytes = ReadFileBytes(dir.file("t.qvd"));
    ASSERT_EQ(bytes.back(), '\0');
    EXPECT_EQ(bytes.find('\0'), bytes.size() - 1);
    TQvdFile q;
    OpenQvd(q, dir.file("t.qvd"));
    EXPECT_EQ(q.NoOfRecords, 0);
    EXPECT_EQ(q.DataLength, 0);
}

// Columns of a single value need no bits; other readers still want records of at least one
// byte, so the last field gets eight bits, as Qlik writes such tables.
TEST(QvdWriter, SingleValueColumnsGetOneByteRecords)
{
    TempDir dir;
    WriteTextTable(dir.file("t.qvd"), {"A", "B"}, {dftString, dftString}, {{"x", "y"}, {"x", "y"}, {"x", "y"}});
    LoadedQvd t(dir.file("t.qvd"));
    EXPECT_EQ(t.qvd.RecordByteSize(), 1);
    EXPECT_EQ(t.qvd.Store().Fields[0].Layout.BitWidth, 0);
    EXPECT_EQ(t.qvd.Store().Fields[1].Layout.BitWidth, 8);
    EXPECT_EQ(t.qvd.DataLength, 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(t.Symbol(r, 0), 0);
        EXPECT_EQ(t.Symbol(r, 1), 0);
    }
    // No rows: no record bytes at all.
    WriteTextTable(dir.file("e.qvd"), {"A"}, {dftString}, {});
    LoadedQvd e(dir.file("e.qvd"));
    EXPECT_EQ(e.qvd.RecordByteSize(), 0);
}

TEST(QvdWriter, SavingAnOpenedFileKeepsSymbolsAndCells)
{
    TempDir dir;
    for (const char* name : {"small.qvd", "medium.qvd", "large.qvd"}) {
        LoadedQvd src(TestData(name));
        const std::string out = dir.file(std::string("copy-") + name);
        SaveShared(src, out);
        LoadedQvd back(out);
        const std::string srcBytes = ReadFileBytes(TestData(name)), outBytes = ReadFileBytes(out);
        ASSERT_EQ(back.qvd.Store().NumberOfFields(), src.qvd.Store().NumberOfFields());
        ASSERT_EQ(back.qvd.NoOfRecords, src.qvd.NoOfRecords);
        for (int f = 0; f < src.qvd.Store().NumberOfFields(); ++f) {
            EXPECT_EQ(SymbolTableBytes(back.qvd, outBytes, f), SymbolTableBytes(src.qvd, srcBytes, f)) << name << f;
            EXPECT_EQ(back.qvd.Store().Fields[size_t(f)].FieldName, src.qvd.Store().Fields[size_t(f)].FieldName);
        }
        for (int64_t r = 0; r < src.qvd.NoOfRecords; ++r)
            for (int32_t f = 0; f < src.qvd.Store().NumberOfFields(); ++f)
                ASSERT_EQ(back.Symbol(r, f), src.Symbol(r, f)) << name << " row " << r << " field " << f;
        EXPECT_EQ(back.qvd.TableName, src.qvd.TableName);
    }
}

TEST(QvdWriter, ARowTheFileCannotHoldFailsTheSaveAndLeavesThePreviousFile)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> rows; // field A's symbol in each row; A holds "x" and "y"
        bool leaveOutY;             // "y" is not written, as a save leaves out a value no row uses
        const char* message;
    };
    const Case cases[] = {
        {"no such symbol", {0, 5}, false, "Cannot write row 1: symbol 5 of field 'A' does not exist"},
        {"a Null where the field stores none", {NullSymbol}, false,
         "Cannot write row 0: field 'A' holds a Null but stores no Null"},
        {"a value left out of the file", {0, 0, 1}, true, "Cannot write row 2: symbol 1 of field 'A' does not exist"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string target = dir.file("keep.qvd");
        WriteFileBytes(target, "previous");
        TQvdFile q;
        q.SetFileName(target);
        q.Store().SetNumberOfFields(1);
        q.Store().Fields[0].FieldName = "A";
        q.Store().Fields[0].Values->AddStringToTree("x");
        q.Store().Fields[0].Values->AddStringToTree("y");
        if (c.leaveOutY) {
            q.Store().Fields[0].SavedSymbols = {0, NullSymbol};
            q.Store().Fields[0].SavedSymbolCount = 1;
        }
        q.NoOfRecords = int64_t(c.rows.size());
        try {
            q.WriteFile([&c](int64_t r, uint32_t* row) { row[0] = c.rows[size_t(r)]; });
            ADD_FAILURE() << c.name << ": the file was written";
        } catch (const ELumo& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.name;
        }
        EXPECT_EQ(ReadFileBytes(target), "previous") << c.name;
        EXPECT_EQ(FilesIn(dir).size(), 1u) << c.name; // no temporary file is left
    }
}

TEST(QvdWriter, RowsWithoutARowSourceAreRefused)
{
    TempDir dir;
    TQvdFile q;
    q.SetFileName(dir.file("t.qvd"));
    q.Store().SetNumberOfFields(1);
    q.NoOfRecords = 1;
    EXPECT_THROW(q.WriteFile({}), ELumo);
    EXPECT_TRUE(FilesIn(dir).empty());
}
