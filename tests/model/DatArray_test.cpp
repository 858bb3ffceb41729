#include "model/DatArray.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/MoxErrors.h"
#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/CountsCheck.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// A QVD table loaded into a model the way a document does it.
struct Table {
    TQvdFile qvd;
    TDatArray dd;

    explicit Table(const std::string& path, int64_t rows = -1)
    {
        qvd.Store().FormatSettings = TFormatSettings::English();
        OpenQvd(qvd, path);
        qvd.ReadValuesLUMO();
        dd.SetStore(&qvd.Store(), qvd.RecordByteSize());
        const int64_t n = rows < 0 ? qvd.NoOfRecords : rows;
        dd.ReadingData = true;
        uint8_t* buf = dd.PreparePackedRows(n);
        qvd.ReadRecords(buf, n);
        dd.ReadingData = false;
        qvd.CloseStreams();
        dd.CountValues();
        dd.WaitForTasks();
    }
    std::vector<std::string> Row(int64_t r) const
    {
        std::vector<std::string> out;
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            out.push_back(dd.GetCellID(r, c) < 0 ? "<null>" : dd.GetCellValue(r, c));
        return out;
    }
};

std::string SmallTable(TempDir& dir)
{
    // Three rows; A: width 1; B: bias -2 (raw 0 and 1 are Null); C: width 0, one value;
    // D: width 0, no values; the last field ends in the last byte of the record.
    const std::string path = dir.file("t.qvd");
    WriteFileBytes(path, MakeQvd({RawField{"A", 0, 1, 0, SymText("a0") + SymText("a1"), 2},
                                  RawField{"B", 1, 3, -2, SymText("b0") + SymText("b1"), 2},
                                  RawField{"C", 4, 0, 0, SymText("c"), 1},
                                  RawField{"D", 4, 0, -2, "", 0},
                                  RawField{"E", 4, 12, 0, SymInt(7) + SymIntText(12, "12") + SymDoubleText(1.5, "1.50"), 3}},
                                 2, 3,
                                 // row 0: A=1 B=raw2(b0) E=0; row 1: A=0 B=raw0(null) E=1; row 2: A=1 B=raw3(b1) E=2
                                 std::string("\x05\x00\x10\x00\x27\x00", 6)));
    return path;
}
} // namespace

TEST(DatArray, PackedCellsDecodeWithTheirBitLayout)
{
    TempDir dir;
    Table t(SmallTable(dir));
    EXPECT_EQ(t.Row(0), (std::vector<std::string>{"a1", "b0", "c", "<null>", "7"}));
    EXPECT_EQ(t.Row(1), (std::vector<std::string>{"a0", "<null>", "c", "<null>", "12"}));
    EXPECT_EQ(t.Row(2), (std::vector<std::string>{"a1", "b1", "c", "<null>", "1.50"}));
    EXPECT_EQ(t.dd.GetCellValue(1, 1), "");
    EXPECT_EQ(t.dd.GetCellID(3, 0), -1); // past the last row
    EXPECT_TRUE(t.dd.HasPackedRows());
    EXPECT_EQ(t.dd.UnpackedRowCount(), 0);
}

TEST(DatArray, CountsAfterLoading)
{
    TempDir dir;
    Table t(SmallTable(dir));
    ExpectCountsExact(t.dd);
    EXPECT_EQ(t.qvd.Store().Fields[1].NumberOfNulls, 1);
    EXPECT_EQ(t.qvd.Store().Fields[3].NumberOfNulls, 3);
    EXPECT_EQ(t.dd.GetCellValuesCount(0, 0), 2);
    EXPECT_EQ(t.dd.GetCellValuesCount(1, 1), 1); // a Null cell reports the Null count
    EXPECT_EQ(t.dd.GetCellValuesCount(0, 3), 0); // empty dictionary
}

namespace {
// 10,007 rows of every kind of layout. A: width 0, one value; B: bias -2 (raw 0, 1 Null);
// C: 26 bits from bit 7, so five bytes hold it; D: 31 bits, E: 32 bits, both bias -2, with raw
// values at the top of their widths; raw values past a dictionary's end read as Null too.
// F: 70,001 values, more than a count pass keeps full-width counters for, most of them unused,
// one on 334 rows (past a small counter); its first block of 4,096 rows holds no Null, its
// second one in its last 64 rows, its last and short one (1,815 rows) one in its last 23.
std::string LayoutsTable(TempDir& dir)
{
    std::string b, c, f;
    for (int i = 0; i < 5; ++i)
        b += SymInt(i);
    for (int i = 0; i < 4; ++i)
        c += SymText("c" + std::to_string(i));
    constexpr uint32_t ValuesF = 70001;
    for (uint32_t i = 0; i < ValuesF; ++i)
        f += SymInt(int32_t(i));
    const int64_t rows = 10007;
    std::string records;
    for (int64_t r = 0; r < rows; ++r) {
        const uint64_t rawB = uint64_t(r * 7 % 8), rawC = uint64_t(r % 11 == 0 ? (1 << 25) + 1 : r * 5 % 6);
        const uint64_t bits = rawB << 3 | rawC << 7;
        const uint32_t top[] = {0x7FFFFFFFu, 0xFFFFFFFFu};
        const uint32_t rawD = r % 7 == 3 ? top[0] - uint32_t(r % 2) : uint32_t(r % 7), // 0..6 of 5 symbols
            rawE = r % 5 == 1 ? top[1] - uint32_t(r % 3) : uint32_t(r % 5);
        const uint32_t rawF = r == 4096 + 4090 || r == rows - 5 ? 0 : r % 30 == 0 ? 2 + 7 : 2 + uint32_t(r * 7919) % ValuesF;
        for (int k = 0; k < 5; ++k)
            records += char(bits >> (8 * k));
        for (const uint32_t raw : {rawD, rawE})
            for (int k = 0; k < 4; ++k)
                records += char(raw >> (8 * k));
        for (int k = 0; k < 3; ++k)
            records += char(rawF >> (8 * k));
    }
    const std::string path = dir.file("blocks.qvd");
    WriteFileBytes(path, MakeQvd({RawField{"A", 0, 0, 0, SymText("a"), 1}, RawField{"B", 3, 3, -2, b, 5},
                                  RawField{"C", 7, 26, 0, c, 4}, RawField{"D", 40, 31, -2, b, 5},
                                  RawField{"E", 72, 32, -2, b, 5}, RawField{"F", 104, 17, -2, f, int(ValuesF)}},
                                 16, rows, records));
    return path;
}
} // namespace

// The count pass reads rows in blocks a column at a time: every kind of layout, a last block that
// is not whole, values out of the dictionary's range (Null), and the same after an edit.
TEST(DatArray, CountsOfEveryLayoutAcrossBlocks)
{
    TempDir dir;
    Table t(LayoutsTable(dir));
    const int64_t rows = 10007;
    ASSERT_EQ(t.dd.RowCount(), rows);
    ASSERT_LT(t.qvd.Store().Fields[2].Layout.ShiftLeft, 0);
    ExpectCountsExact(t.dd, "loaded");
    EXPECT_EQ(t.qvd.Store().Fields[1].NumberOfNulls, 3 * (rows / 8) + 2); // raw 0, 1 and 7 (past the end) of every eight
    EXPECT_GT(t.qvd.Store().Fields[2].NumberOfNulls, rows / 11);          // past the end, and raw 4 and 5
    EXPECT_EQ(t.qvd.Store().Fields[5].NumberOfNulls, 2);
    EXPECT_GT(t.qvd.Store().Fields[5].Values->EntryCount(7), 255);
    // With a row unpacked by an edit the rows are read one by one; the counts stay exact.
    t.dd.SetCellValue(5000, 2, "c1");
    t.dd.CountValues();
    ExpectCountsExact(t.dd, "after an edit");
}

namespace {
// 70,001 rows, a value a row in three columns (more values than a count pass keeps full-width
// counters for): G in the order of the rows, H so until two rows of its fourth block swap
// places, I in the reverse order.
std::string ValueARowTable(TempDir& dir, int64_t rows)
{
    std::string values;
    for (int64_t i = 0; i < rows; ++i)
        values += SymInt(int32_t(i * 10));
    std::string records;
    for (int64_t r = 0; r < rows; ++r) {
        const uint32_t g = uint32_t(r), h = uint32_t(r == 3 * 4096 + 7 ? r + 1 : r == 3 * 4096 + 8 ? r - 1 : r),
                       i = uint32_t(rows - 1 - r);
        for (const uint32_t v : {g, h, i})
            for (int k = 0; k < 3; ++k)
                records += char(v >> (8 * k));
    }
    const std::string path = dir.file("value-a-row.qvd");
    const int n = int(rows);
    WriteFileBytes(path, MakeQvd({RawField{"G", 0, 17, 0, values, n}, RawField{"H", 24, 17, 0, values, n},
                                  RawField{"I", 48, 17, 0, values, n}},
                                 9, rows, records));
    return path;
}
} // namespace

// A column of a value a row is counted without counters while it follows the rows; the counts
// are exact however it departs from them, and after edits that give a value two uses or none.
TEST(DatArray, CountsOfAValueARow)
{
    TempDir dir;
    const int64_t rows = 70001;
    Table t(ValueARowTable(dir, rows));
    ASSERT_EQ(t.dd.RowCount(), rows);
    ExpectCountsExact(t.dd, "loaded");
    for (const TQvdField& f : t.qvd.Store().Fields) {
        EXPECT_EQ(f.NumberOfUnusedValues, 0) << f.FieldName;
        EXPECT_EQ(f.NumberOfNulls, 0) << f.FieldName;
    }
    t.dd.SetCellValue(10, 0, "200");    // G: row 10 takes the value of row 20
    t.dd.SetCellValue(11, 0, "-5");     // and row 11 a new one
    t.dd.SetCellValue(rows - 1, 2, ""); // I: a Null
    ExpectCountsExact(t.dd, "after edits");
    const TMoxBinaryTree& g = *t.qvd.Store().Fields[0].Values;
    EXPECT_EQ(g.EntryCount(20), 2);
    EXPECT_EQ(g.EntryCount(10), 0);
    EXPECT_EQ(t.qvd.Store().Fields[0].NumberOfUnusedValues, 2);
    EXPECT_EQ(t.qvd.Store().Fields[2].NumberOfNulls, 1);
}

// A block read a column at a time holds each row's symbols as a row read alone does: blocks of
// every length up to nine (the loops take rows four or eight at a time), from anywhere, up to the last row.
TEST(DatArray, BlocksReadAsRowsAre)
{
    TempDir dir;
    Table t(LayoutsTable(dir));
    const TDatArray::TRowSymbols reader(t.dd);
    const int64_t rows = t.dd.RowCount();
    const size_t width = size_t(t.dd.FieldsCount());
    std::vector<uint32_t> block, row(width);
    for (const int64_t from : {int64_t(0), int64_t(1), int64_t(4093), rows - 9})
        for (int64_t n = 1; n <= 9 && from + n <= rows; ++n) {
            block.assign(width * size_t(n), 0);
            reader.ReadBlock(from, n, block.data());
            for (int64_t i = 0; i < n; ++i) {
                reader.Read(from + i, row.data());
                for (size_t c = 0; c < width; ++c)
                    ASSERT_EQ(block[c * size_t(n) + size_t(i)], row[c]) << "row " << from + i << " of " << n << ", column " << c;
            }
        }
}

TEST(DatArray, MakingAPackedCellNullLeavesEveryOtherCellOfItsColumnAlone)
{
    // A column without Nulls is packed with bias 0; once it holds a Null the writer must store
    // Nulls (bias -2), but the packed rows still decode with the bias they were written with.
    TempDir dir;
    WriteTextTable(dir.file("t.qvd"), {"V"}, {dftString}, {{"x"}, {"y"}, {"z"}, {"x"}, {"w"}});
    Table t(dir.file("t.qvd"));
    ASSERT_EQ(t.qvd.Store().Fields[0].Layout.Bias, 0);
    t.dd.SetCellValue(2, 0, "");
    t.dd.SetCellValue(3, 0, "v"); // a non-empty edit sets the writer's bias from the Null count
    EXPECT_EQ(t.qvd.Store().Fields[0].Layout.Bias, -2);
    EXPECT_EQ(t.dd.GetCellID(2, 0), -1);
    const std::vector<std::string> expected = {"x", "y", "<null>", "v", "w"};
    for (int64_t r = 0; r < 5; ++r)
        EXPECT_EQ(t.Row(r)[0], expected[size_t(r)]) << r;
    ExpectCountsExact(t.dd);
    EXPECT_EQ(t.dd.UnpackedRowCount(), 2);
}

TEST(DatArray, EditsKeepEveryCountExact)
{
    TempDir dir;
    Table t(SmallTable(dir));
    t.dd.SetCellValue(0, 0, "a0");   // an existing value
    t.dd.SetCellValue(2, 0, "a0");   // a1 becomes unused
    EXPECT_EQ(t.qvd.Store().Fields[0].NumberOfUnusedValues, 1);
    t.dd.SetCellValue(1, 1, "new");  // a Null becomes a new value
    t.dd.SetCellValue(1, 1, "new");  // same text again: nothing changes
    t.dd.SetCellValue(0, 1, "");     // a value becomes Null
    t.dd.SetCellValue(0, 1, "");     // and again: nothing changes
    t.dd.SetCellValue(2, 4, "99");   // a dual column takes a new dual value
    t.dd.SetCellValue(0, 3, "first"); // the first value of an empty column
    ExpectCountsExact(t.dd);
    EXPECT_EQ(t.Row(0), (std::vector<std::string>{"a0", "<null>", "c", "first", "7"}));
    EXPECT_EQ(t.Row(1), (std::vector<std::string>{"a0", "new", "c", "<null>", "12"}));
    EXPECT_EQ(t.Row(2), (std::vector<std::string>{"a0", "b1", "c", "<null>", "99"}));
    EXPECT_EQ(t.dd.GetMetaData(2, 4), "Double+String: 99 / 99.00");
}

TEST(DatArray, AFailedEditChangesNothing)
{
    TempDir dir;
    Table t(SmallTable(dir));
    const auto before = t.Row(0);
    EXPECT_THROW(t.dd.SetCellValue(0, 4, "not a number"), EConvertError);
    EXPECT_EQ(t.Row(0), before);
    EXPECT_EQ(t.dd.UnpackedRowCount(), 0);
    ExpectCountsExact(t.dd);
}

struct InferCase {
    const char* text;
    bool isDate;
    uint8_t fieldType;
    const char* flag;
};

class DatArrayInferenceTest : public ::testing::TestWithParam<InferCase> {};

TEST_P(DatArrayInferenceTest, TheFirstValueOfAnEmptyColumnSetsItsType)
{
    const InferCase& c = GetParam();
    TempDir dir;
    Table t(SmallTable(dir));
    t.dd.SetCellValue(0, 3, c.text);
    const TQvdField& f = t.qvd.Store().Fields[3];
    EXPECT_EQ(f.Kinds.IsDate, c.isDate);
    EXPECT_EQ(f.Kinds.FFieldType, c.fieldType);
    const std::string flag = c.flag;
    EXPECT_EQ(f.Kinds.Has32bitInteger, flag == "int");
    EXPECT_EQ(f.Kinds.HasUTF8String, flag == "text");
    EXPECT_EQ(f.Kinds.HasDouble, flag == "double" || flag == "datetime");
    EXPECT_EQ(f.Kinds.Has32BitIntegerPlusDate, flag == "date");
    EXPECT_EQ(t.dd.GetCellID(0, 3) >= 0, true);
}

INSTANTIATE_TEST_SUITE_P(Cases, DatArrayInferenceTest,
                         ::testing::Values(InferCase{"42", false, 1, "int"}, InferCase{"2014-03-07", true, 6, "date"},
                                           InferCase{"2014-03-07 10:20:30.000", true, 2, "datetime"},
                                           InferCase{"3.5", false, 2, "double"}, InferCase{"abc", false, 0, "text"}));

TEST(DatArray, DescriptionsOfCells)
{
    TempDir dir;
    Table t(SmallTable(dir));
    EXPECT_EQ(t.dd.GetMetaData(0, 4), "32 bit Integer: 7");
    EXPECT_EQ(t.dd.GetMetaData(1, 4), "32 bit Integer+String: 12 / 12");
    EXPECT_EQ(t.dd.GetMetaData(2, 4), "Double+String: 1.50 / 1.50");
    EXPECT_EQ(t.dd.GetDataType(1, 4), "32 bit Integer+String");
    EXPECT_EQ(t.dd.GetMetaData(0, 0), "String: a1");
    EXPECT_EQ(t.dd.GetMetaData(1, 1), "Null");
    EXPECT_EQ(t.dd.GetDataType(0, 3), "Null");
    // A value without a symbol in a date field: the type part is empty.
    t.qvd.Store().Fields[0].Kinds.IsDate = true;
    t.qvd.Store().Fields[0].Values->SetRecordId(1, -1);
    EXPECT_EQ(t.dd.GetMetaData(0, 0), " (Date)");
}

TEST(DatArray, MarksBelongToValues)
{
    TempDir dir;
    Table t(SmallTable(dir));
    const int32_t s = t.dd.GetCellID(0, 0);
    t.qvd.Store().Fields[0].Values->SetSelected(s, true);
    EXPECT_TRUE(t.dd.GetCellValueMarked(2, 0)); // the same value elsewhere
    EXPECT_FALSE(t.dd.GetCellValueMarked(1, 0));
    t.dd.UnMarkAll(); // not marked: nothing is cleared
    EXPECT_TRUE(t.dd.GetCellValueMarked(0, 0));
    t.dd.SetMarked(true);
    t.dd.UnMarkAll();
    EXPECT_FALSE(t.dd.GetCellValueMarked(0, 0));
    EXPECT_FALSE(t.dd.Marked());
}

TEST(DatArray, MarkingABlockMarksItsValuesEverywhere)
{
    TempDir dir;
    Table t(SmallTable(dir));
    t.dd.MarkCells(0, 0, 0, 1); // a1 and b0
    EXPECT_TRUE(t.dd.Marked());
    EXPECT_TRUE(t.dd.GetCellValueMarked(2, 0)); // a1 again, outside the block
    EXPECT_FALSE(t.dd.GetCellValueMarked(1, 0));
    EXPECT_FALSE(t.dd.GetCellValueMarked(2, 1));
    EXPECT_FALSE(t.dd.GetCellValueMarked(0, 2)); // right of the block
    t.dd.MarkCells(0, 3, 2, 3);                  // a column of Nulls has nothing to mark
    EXPECT_FALSE(t.dd.GetCellValueMarked(0, 3));
}

// A count started while an output writes a choice of rows and columns still counts the whole
// table: the background passes read the table's own rows and columns.
TEST(DatArray, CountsWhileAnOutputChoosesRowsAndColumns)
{
    TempDir dir;
    Table t(SmallTable(dir));
    const std::vector<uint32_t> rows{1};
    const std::vector<int32_t> columns{4, 1};
    {
        const TDatArray::TOutputRows shownRows(t.dd, &rows);
        const TDatArray::TOutputColumns shownColumns(t.dd, &columns);
        ASSERT_EQ(t.dd.OutputFields().size(), 2u);
        EXPECT_EQ(t.dd.OutputFields()[0]->FieldName, "E");
        uint32_t out[2];
        TDatArray::TRowSymbols(t.dd).Read(0, out);
        EXPECT_EQ(out[0], 1u);         // E of row 1
        EXPECT_EQ(out[1], NullSymbol); // B of row 1
        t.dd.CountValues();
        t.dd.WaitForTasks();
    }
    EXPECT_EQ(t.dd.OutputFields().size(), 5u);
    ExpectCountsExact(t.dd);
    EXPECT_EQ(t.qvd.Store().Fields[1].NumberOfNulls, 1);
    EXPECT_EQ(t.qvd.Store().Fields[3].NumberOfNulls, 3);
}

// What the windows ask of a column waits for the background passes by itself.
TEST(DatArray, AColumnAsTheWindowsSeeIt)
{
    Table t(TestData("large.qvd"));
    t.dd.CountValues();
    t.dd.CalculateLength();
    EXPECT_GE(t.dd.LongestText(2), int32_t(std::string("SalesOrderNumber").size()));
    t.dd.CountValues();
    const TFieldStatistics s = t.dd.ColumnStatistics(2, TFormatSettings::English());
    const TFieldStatistics all = FieldStatistics(t.dd.FP, int32_t(t.dd.RowCount()), TFormatSettings::English())[2];
    EXPECT_EQ(s.No, 3);
    EXPECT_EQ(s.Field, all.Field);
    EXPECT_EQ(s.NumberOfValues, all.NumberOfValues);
    EXPECT_EQ(s.NumberOfNulls, all.NumberOfNulls);
    EXPECT_EQ(s.Uniqueness, all.Uniqueness);
    EXPECT_GT(s.NumberOfValues, 0);

    t.dd.CalculateLength();
    t.dd.RenameField(2, "Order");
    EXPECT_EQ(t.dd.FieldName(2), "Order");
    EXPECT_EQ(t.qvd.Store().Fields[size_t(t.dd.FFPPos[2])].FieldName, "Order");
    t.dd.MoveColumn(2, 0); // the name travels with its column
    EXPECT_EQ(t.dd.FieldName(0), "Order");
    EXPECT_EQ(&t.dd.CountedFields(), &t.dd.FP);
}

TEST(DatArray, NumericAndDateColumns)
{
    TempDir dir;
    Table t(SmallTable(dir));
    EXPECT_FALSE(t.dd.IsNumeric(0)); // texts
    t.dd.SetCellValue(0, 3, "42");   // the first value of an empty column sets its type
    EXPECT_TRUE(t.dd.IsNumeric(3));
    EXPECT_FALSE(t.dd.IsDate(3));
    t.dd.InsertCol(5);
    t.dd.SetCellValue(0, 5, "x");
    EXPECT_FALSE(t.dd.IsNumeric(5));
}

TEST(DatArray, RowsInsertedAndDeleted)
{
    LoadedQvd src(TestData("small.qvd"));
    Table t(TestData("small.qvd"));
    const int64_t n = t.dd.RowCount();
    const auto last = t.Row(n - 1);
    t.dd.InsertRow(0);
    EXPECT_EQ(t.dd.RowCount(), n + 1);
    for (int32_t c = 0; c < t.dd.FieldsCount(); ++c)
        EXPECT_EQ(t.dd.GetCellID(0, c), -1);
    EXPECT_EQ(t.Row(n), last); // the last record's bytes moved intact
    EXPECT_EQ(t.Row(1)[2], "Adjustable Race");
    ExpectCountsExact(t.dd);
    t.dd.InsertRow(n + 1); // at the end
    t.dd.DeleteRows(5, 3);
    EXPECT_EQ(t.Row(5)[0], "8"); // rows 5..7 of the shifted table (keys 5..7) are gone
    t.dd.DeleteRows(n + 100, 7); // past the end: the last row only
    EXPECT_EQ(t.dd.RowCount(), n + 2 - 3 - 1);
    EXPECT_EQ(t.Row(t.dd.RowCount() - 1), last);
    ExpectCountsExact(t.dd);
}

TEST(DatArray, DeletingTheOnlyRowOfAValueMakesItUnused)
{
    TempDir dir;
    Table t(SmallTable(dir));
    const int32_t unusedBefore = t.qvd.Store().Fields[4].NumberOfUnusedValues;
    t.dd.DeleteRows(1, 1); // the only row holding 12, and the only Null of B
    EXPECT_EQ(t.qvd.Store().Fields[4].NumberOfUnusedValues, unusedBefore + 1);
    EXPECT_EQ(t.qvd.Store().Fields[1].NumberOfNulls, 0);
    ExpectCountsExact(t.dd);
}

TEST(DatArray, ColumnsInsertedAndDeleted)
{
    TempDir dir;
    Table t(SmallTable(dir));
    t.dd.SetCellValue(1, 0, "a1"); // one unpacked row
    t.dd.InsertCol(1);
    t.dd.InsertCol(0);
    EXPECT_EQ(t.dd.FieldsCount(), 7);
    EXPECT_EQ(t.dd.FP[2]->FieldName, "F6");
    EXPECT_EQ(t.dd.FP[0]->FieldName, "F7");
    for (int64_t r = 0; r < 3; ++r) {
        EXPECT_EQ(t.dd.GetCellID(r, 0), -1);
        EXPECT_EQ(t.dd.GetCellID(r, 2), -1);
    }
    EXPECT_EQ(t.dd.FP[2]->NumberOfNulls, 3);
    EXPECT_EQ(t.Row(1)[1], "a1");
    t.dd.SetCellValue(2, 2, "hello");
    EXPECT_EQ(t.dd.GetCellValue(2, 2), "hello");
    t.dd.InsertRow(1);
    EXPECT_EQ(t.Row(3)[2], "hello");
    ExpectCountsExact(t.dd);

    t.dd.DeleteCols(0, 7); // all of them: nothing happens
    EXPECT_EQ(t.dd.FieldsCount(), 7);
    t.dd.DeleteCols(1, 5);
    EXPECT_EQ(t.dd.FieldsCount(), 2);
    EXPECT_EQ(t.dd.FP[1]->FieldName, "E");
    t.dd.DeleteCols(0, 1);
    t.dd.DeleteCols(0, 1); // a single column stays
    EXPECT_EQ(t.dd.FieldsCount(), 1);
}

TEST(DatArray, AColumnMovesByItsDisplayPosition)
{
    TempDir dir;
    Table t(SmallTable(dir));
    t.dd.MoveColumn(0, 4);
    EXPECT_EQ(t.dd.FP[4]->FieldName, "A");
    EXPECT_EQ(t.Row(0), (std::vector<std::string>{"b0", "c", "<null>", "7", "a1"}));
    t.dd.SetCellValue(0, 4, "a0");
    EXPECT_EQ(t.Row(0)[4], "a0");
}

TEST(DatArray, RandomEditSequencesKeepCountsExact)
{
    std::mt19937 rng(99);
    Table t(TestData("medium.qvd"), 300);
    const char* texts[] = {"", "Mr.", "Ms.", "x", "y", "12", "M", "S"};
    for (int step = 0; step < 400; ++step) {
        const int op = int(rng() % 10);
        const int64_t rows = t.dd.RowCount();
        if (op < 6 && rows > 0) {
            // text columns only, so every edit converts
            const int64_t cols[] = {2, 3, 4, 6, 7, 8};
            try {
                t.dd.SetCellValue(int64_t(rng() % uint64_t(rows)), cols[rng() % 6], texts[rng() % 8]);
            } catch (const EConvertError&) {
            }
        } else if (op < 8) {
            t.dd.InsertRow(int64_t(rng() % uint64_t(rows + 1)));
        } else if (rows > 0) {
            t.dd.DeleteRows(int64_t(rng() % uint64_t(rows)), 1 + int64_t(rng() % 3));
        }
    }
    ExpectCountsExact(t.dd);
}

TEST(DatArray, ABillionEmptyRowsAndManyColumnsComeAndGoAtOnce)
{
    TempDir dir;
    Table t(SmallTable(dir));
    const int64_t rows = t.dd.RowCount();
    t.dd.SetCellValue(1, 0, "edited"); // an unpacked row before the empty ones
    t.dd.AppendRows(1'000'000'000);
    ASSERT_EQ(t.dd.RowCount(), rows + 1'000'000'000);
    EXPECT_EQ(t.dd.UnpackedRowCount(), 1); // nothing is stored for the empty rows
    EXPECT_EQ(t.dd.GetCellID(rows + 999'999'999, 0), -1);
    t.dd.SetCellValue(rows + 5, 1, "later"); // writing one of them stores that one
    EXPECT_EQ(t.dd.GetCellValue(rows + 5, 1), "later");
    t.dd.InsertCols(2, 3);
    EXPECT_EQ(t.dd.FieldsCount(), 8);
    EXPECT_EQ(t.dd.FieldName(2), "F6");
    EXPECT_EQ(t.dd.FieldName(4), "F8");
    EXPECT_EQ(t.dd.GetCellValue(rows + 5, 1), "later");
    t.dd.DeleteRows(rows + 10, 1'000'000'000 - 10);
    ASSERT_EQ(t.dd.RowCount(), rows + 10);
    EXPECT_EQ(t.dd.GetCellValue(1, 0), "edited");
    EXPECT_EQ(t.dd.GetCellValue(rows + 5, 1), "later");
    ExpectCountsExact(t.dd);
}

// An edit that would need more memory than the machine has is refused with a clear message
// before anything grows; the table stays as it was and takes the next edit.
TEST(DatArray, AnEditBeyondTheMachinesMemoryIsRefusedAndChangesNothing)
{
    TempDir dir;
    Table t(SmallTable(dir));
    const int64_t rows = t.dd.RowCount();
    t.dd.AppendRows(int64_t(1) << 42); // a slot for the last row alone would take 16 TB
    const int32_t symbols = t.dd.FP[0]->Values->Count(), nulls = t.dd.FP[0]->NumberOfNulls;
    try {
        t.dd.SetCellValue(t.dd.RowCount() - 1, 0, "far");
        ADD_FAILURE() << "the edit was made";
    } catch (const EOutOfMemory& e) {
        EXPECT_NE(std::string(e.what()).find("Not enough memory to edit this row"), std::string::npos) << e.what();
    }
    EXPECT_EQ(t.dd.GetCellID(t.dd.RowCount() - 1, 0), -1);
    EXPECT_EQ(t.dd.UnpackedRowCount(), 0);
    EXPECT_EQ(t.dd.FP[0]->Values->Count(), symbols); // "far" was not added either
    EXPECT_EQ(t.dd.FP[0]->NumberOfNulls, nulls);
    t.dd.SetCellValue(rows + 2, 0, "near");
    EXPECT_EQ(t.dd.GetCellValue(rows + 2, 0), "near");
}

TEST(DatArray, CountingRunsInTheBackgroundAndEditsWaitForIt)
{
    Table t(TestData("large.qvd"));
    t.dd.CountValues();
    t.dd.CalculateLength();
    std::string scratch;
    size_t sink = 0;
    for (int64_t r = 0; r < 2000; ++r) // reading while the tasks run
        sink += t.dd.GetCellText(r, 2, scratch).size();
    EXPECT_GT(sink, 0u);
    t.dd.SetCellValue(0, 2, "SO00001"); // waits for the tasks, then edits
    ExpectCountsExact(t.dd);
    EXPECT_GE(t.qvd.Store().Fields[2].FieldMaxLength, int32_t(std::string("SalesOrderNumber").size()));
    t.dd.CountValues();
    t.dd.CancelTasks(); // a new load does not wait for a whole pass
    EXPECT_TRUE(t.dd.CountsReady());
}

// A load whose passes are held: nothing is ready until they are started or waited for, an edit
// waits for them as for running ones, and the counts are those of a load that ran them at once.
TEST(DatArray, HeldPassesRunWhenStartedOrWaitedFor)
{
    for (const int way : {0, 1, 2}) {
        SCOPED_TRACE(way);
        TQvDocument d;
        d.LoadPasses.held = true;
        d.LoadData(TestData("large.qvd"), false);
        TDatArray& dd = d.DD();
        EXPECT_FALSE(dd.CountsReady());
        EXPECT_FALSE(dd.LengthsReady());
        if (way == 0) {
            dd.StartHeldTasks();
            dd.WaitForTasks();
        } else if (way == 1) {
            dd.WaitForCounts(); // the lengths stay held
            EXPECT_TRUE(dd.CountsReady());
            EXPECT_FALSE(dd.LengthsReady());
            dd.WaitForLengths();
        } else {
            dd.SetCellValue(0, 2, "SO00001");
        }
        EXPECT_TRUE(dd.CountsReady());
        EXPECT_TRUE(dd.LengthsReady());
        ExpectCountsExact(dd);
        EXPECT_GE(dd.FP[2]->FieldMaxLength, int32_t(std::string("SalesOrderNumber").size()));
    }
}

TEST(DatArray, NoRowsMeansZeroCounts)
{
    TempDir dir;
    WriteFileBytes(dir.file("e.qvd"), MakeQvd({RawField{"A", 0, 8, 0, SymText("x"), 1}}, 1, 0, ""));
    TQvdFile q;
    OpenQvd(q, dir.file("e.qvd"));
    TDatArray dd;
    dd.SetStore(&q.Store(), q.RecordByteSize());
    dd.CountValues();
    dd.WaitForTasks();
    EXPECT_EQ(q.Store().Fields[0].NumberOfNulls, 0);
    EXPECT_EQ(q.Store().Fields[0].NumberOfUnusedValues, 0);
}
