/*
 * Writes tables with SaveToFile and proves the result by loading the file into a second
 * TQvDocument, so a check sees what went through the disk and not what the first document still
 * holds in memory. The two helpers turn a document into plain vectors of cell texts and field
 * names that can be compared whole. Tests of refused saves look at the target file, the directory
 * or LastBackupName instead, since a save that throws must leave the old content in place. Output
 * goes to a TempDir, and the files from TestData are just read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// A negative cell ID means Null and becomes the marker <null>, so a Null that came back as an
// empty text shows up as a difference. Cells are taken in display order, so a misplaced column is
// noticed too.
std::vector<std::vector<std::string>> Cells(TQvDocument& d)
{
    std::vector<std::vector<std::string>> out;
    for (int64_t r = 0; r < d.DD().RowCount(); ++r) {
        std::vector<std::string> row;
        for (int32_t c = 0; c < d.DD().FieldsCount(); ++c)
            row.push_back(d.DD().GetCellID(r, c) < 0 ? "<null>" : d.DD().GetCellValue(r, c));
        out.push_back(row);
    }
    return out;
}

std::vector<std::string> Names(TQvDocument& d)
{
    std::vector<std::string> out;
    for (const TQvdField* f : d.DD().FP)
        out.push_back(f->FieldName);
    return out;
}
} // namespace

class QvDocumentRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(QvDocumentRoundTrip, SavedAndReloadedTablesHoldTheSameCells)
{
    TempDir dir;
    for (const char* source : {"small.qvd", "medium.qvd", "CurrencyExchangeRate.qvx", "test_expressor_single.qvx"}) {
        TQvDocument a;
        a.LoadData(TestData(source), false);
        const std::string out = dir.file(std::string("out.") + GetParam());
        a.SaveToFile(out, false);
        TQvDocument b;
        b.LoadData(out, false);
        EXPECT_EQ(Names(b), Names(a)) << source;
        const auto ca = Cells(a), cb = Cells(b);
        // Fatal on purpose: the loops below index cb by the size of ca, and a table with fewer
        // rows would be read out of bounds.
        ASSERT_EQ(cb.size(), ca.size()) << source;
        for (size_t r = 0; r < ca.size(); ++r)
            for (size_t c = 0; c < ca[r].size(); ++c) {
                // A QVX file stores every value as text: a Null comes back as Null only from QVD.
                const std::string expected = ca[r][c] == "<null>" && std::string(GetParam()) == "qvx" ? "<null>" : ca[r][c];
                ASSERT_EQ(cb[r][c], expected) << source << " row " << r << " column " << c;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, QvDocumentRoundTrip, ::testing::Values("qvd", "qvx"));

TEST(QvDocumentSave, EditedMovedAndDeletedColumnsAreWrittenAsShown)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    d.DD().SetCellValue(0, 2, "Edited Race");
    d.DD().SetCellValue(1, 1, "");
    // Column 2 goes to the front, so the former columns 0 and 1 become 1 and 2. The next calls use
    // the new positions: index 3 is still the former column 3, and FP[1] is the former first
    // column.
    d.DD().MoveColumn(2, 0);
    d.DD().DeleteCols(3, 1);
    d.DD().FP[1]->FieldName = "Key";
    // The new top row pushes the edits down by one: the text typed at (0, 2) now stands at (1, 0),
    // and the cell emptied at (1, 1) at (2, 2). The count grows from 606 to 607.
    d.DD().InsertRow(0);
    d.DD().SetCellValue(0, 0, "Brand new");
    d.SaveToFile(dir.file("edited.qvd"), false);
    TQvDocument b;
    b.LoadData(dir.file("edited.qvd"), false);
    EXPECT_EQ(Names(b), Names(d));
    EXPECT_EQ(Cells(b), Cells(d));
    EXPECT_EQ(b.DD().GetCellValue(1, 0), "Edited Race");
    EXPECT_EQ(b.DD().GetCellID(2, 2), -1);
    EXPECT_EQ(b.DD().RowCount(), 607);
}

TEST(QvDocumentSave, ANewTableSavesAndReloads)
{
    TempDir dir;
    TQvDocument d;
    d.DD().SetCellValue(0, 0, "42");
    d.DD().SetCellValue(1, 0, "7");
    d.DD().SetCellValue(0, 1, "2014-03-07");
    d.DD().SetCellValue(2, 2, "text");
    d.SaveToFile(dir.file("new.qvd"), false);
    TQvDocument b;
    b.LoadData(dir.file("new.qvd"), false);
    EXPECT_EQ(b.DD().RowCount(), 9);
    EXPECT_EQ(b.DD().GetCellValue(0, 0), "42");
    EXPECT_EQ(b.DD().GetCellValue(0, 1), "2014-03-07"); // a dual value shows its own text
    EXPECT_TRUE(b.Store().Fields[1].Kinds.IsDate);
    EXPECT_EQ(b.DD().GetCellValue(2, 2), "text");
    EXPECT_EQ(b.DD().GetCellID(5, 3), -1);
    EXPECT_EQ(b.QVD().TableName, "Table");
}

TEST(QvDocumentSave, BackupsKeepTheOldContent)
{
    TempDir dir;
    const std::string path = dir.file("data.qvd");
    WriteFileBytes(path, "old content");
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    d.SaveToFile(path, true);
    ASSERT_FALSE(d.LastBackupName().empty());
    EXPECT_EQ(ReadFileBytes(d.LastBackupName()), "old content");
    // The name is the path, one separating character, 14 more characters and .bak; a path of 20
    // characters gives 39.
    EXPECT_EQ(d.LastBackupName().size(), path.size() + 1 + 14 + 4);
    EXPECT_EQ(d.LastBackupName().substr(d.LastBackupName().size() - 4), ".bak");
    TQvDocument b;
    b.LoadData(path, false);
    EXPECT_EQ(b.DD().RowCount(), 606);
    d.SaveToFile(path, false); // without the option the old file is simply replaced
    EXPECT_TRUE(d.LastBackupName().empty());
}

TEST(QvDocumentSave, DuplicateNamesAndUnknownExtensions)
{
    TempDir dir;
    TQvDocument d;
    // The four columns are now F1, F2, F1 and F4. The check reports the first of the pair, column
    // 0, and not the renamed column 2.
    d.DD().FP[2]->FieldName = "F1";
    int32_t column = -1;
    std::string message;
    EXPECT_FALSE(d.CheckFieldNames(&column, &message));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(message, "Field: F1 is duplicated, Please currect it first!");
    EXPECT_THROW(d.SaveToFile(dir.file("x.qvd"), false), ELumo);
    EXPECT_FALSE(FileExists(dir.file("x.qvd")));
    d.DD().FP[2]->FieldName = "F3";
    d.SaveToFile(dir.file("data.dat"), false); // any other extension is QVD
    EXPECT_EQ(ReadFileBytes(dir.file("data.dat")).substr(0, 5), "<?xml");
    TQvDocument b;
    // Whether this load succeeds is left open: an ELumo is accepted, another kind of exception
    // fails the test. What counts is that the loading flag is down again on either way out.
    try {
        b.LoadData(dir.file("data.dat"), false); // read as QVX, which it is not
    } catch (const ELumo&) {
    }
    EXPECT_FALSE(b.LoadingData());
}

TEST(QvDocumentSave, AFileInUseIsNotReplaced)
{
    TempDir dir;
    const std::string path = dir.file("busy.txt");
    WriteFileBytes(path, "keep");
    int fd = open(path.c_str(), O_RDWR);
    // The lock belongs to this open file description, so a lock attempt through another open of
    // the same path conflicts with it even inside one process. The assertion also catches a failed
    // open, since flock on -1 returns an error.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    TQvDocument d;
    EXPECT_THROW(d.SaveToFile(path, false), EInOutError);
    close(fd);
    EXPECT_EQ(ReadFileBytes(path), "keep");
}

TEST(QvDocumentSave, SavedQvxFramingAndTextExports)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("CurrencyExchangeRate.qvx"), false);
    d.SaveToFile(dir.file("r.qvx"), false);
    const std::string bytes = ReadFileBytes(dir.file("r.qvx"));
    EXPECT_EQ(bytes.substr(0, 5), "<?xml");
    EXPECT_EQ(bytes.back(), '\x1C');
    d.SaveToFile(dir.file("r.txt"), false);
    const std::string text = ReadFileBytes(dir.file("r.txt"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6); // header and five rows
    EXPECT_EQ(d.FRecords, 5);
}

TEST(QvDocumentSave, ARefusedOutputLeavesNoBackup)
{
    TempDir dir;
    const std::string path = dir.file("wide.xls");
    WriteFileBytes(path, "old");
    TQvDocument d;
    // Four columns are there from the start. The format takes 256 at most, so this is the
    // narrowest table that has to be refused.
    for (int i = 0; i < 253; ++i)
        d.DD().InsertCol(0); // 257 columns: more than an XLS sheet holds
    EXPECT_THROW(d.SaveToFile(path, true), ELumo);
    EXPECT_TRUE(d.LastBackupName().empty());
    EXPECT_EQ(ReadFileBytes(path), "old");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 1);
}

// Rows and display columns chosen for an output (a view as shown): every kind of output writes
// those cells in that order, a QVD describes only the fields it holds (header and symbol tables
// of the values those rows use), and the table keeps its columns.
TEST(QvDocumentSave, ChosenRowsAndColumnsAreWhatEveryOutputWrites)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    TDatArray& dd = d.DD();
    // Neither list follows the table's order and both leave gaps, so an output that sorted or
    // ignored them would fail. Output cell (0, 0) has to be table cell (5, 2), and (2, 1) has to
    // be (3, 0).
    const std::vector<uint32_t> rows{5, 0, 3};
    const std::vector<int32_t> columns{2, 0};
    // Only the columns written must have distinct names.
    const std::string hiddenName = dd.FieldName(1);
    dd.RenameField(1, dd.FieldName(0));
    for (const char* file : {"out.qvd", "out.qvx", "out.csv"}) {
        d.SaveToFile(dir.file(file), false, &rows, &columns);
        TQvDocument b;
        b.TextOptions.Delimiter = ',';
        b.LoadData(dir.file(file), false);
        ASSERT_EQ(b.DD().FieldsCount(), 2) << file;
        ASSERT_EQ(b.DD().RowCount(), 3) << file;
        for (int32_t c = 0; c < 2; ++c) {
            EXPECT_EQ(b.DD().FieldName(c), dd.FieldName(columns[size_t(c)])) << file;
            for (int64_t r = 0; r < 3; ++r)
                EXPECT_EQ(b.DD().GetCellValue(r, c), dd.GetCellValue(rows[size_t(r)], columns[size_t(c)]))
                    << file << " row " << r << " column " << c;
        }
    }
    TQvDocument q;
    q.LoadData(dir.file("out.qvd"), false);
    ASSERT_EQ(q.Store().Fields.size(), 2u);
    for (int32_t c = 0; c < 2; ++c) {
        // Distinct texts among the three chosen rows: if two of them share a value, the symbol
        // table must hold two entries, not three and not those of the whole column.
        std::set<std::string> used;
        for (const uint32_t r : rows)
            used.insert(dd.GetCellValue(r, columns[size_t(c)]));
        EXPECT_EQ(q.Store().Fields[size_t(c)].Values->Count(), int32_t(used.size())) << c;
    }
    EXPECT_EQ(dd.FieldsCount(), 8);
    EXPECT_EQ(dd.OutputFields().size(), 8u); // the choice lasts for the save only
    EXPECT_THROW(d.SaveToFile(dir.file("all.qvd"), false), ELumo); // the duplicate name is written there
    dd.RenameField(1, hiddenName);
}
