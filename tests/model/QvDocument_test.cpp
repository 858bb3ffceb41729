/*
 * Loads files into a TQvDocument in full and in part and checks the table, the state texts and the
 * status figures that come out. Sources are stored test files and QVX files that WriteQvx
 * generates with a chosen number of rows, so a load limit can be hit exactly. Two tests of failing
 * loads start from a good table, because the rule they check is that an exception leaves it
 * untouched. After a load, WaitForTasks comes before the Null counts are read, as they may not be
 * complete yet.
 */
#include "model/QvDocument.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "foundation/MoxErrors.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Row i holds its number as text in N; Even is yes for an even i and Null for an odd one, so 5000
// rows have 2500 Nulls. Field names and the dual type are set before WriteHeader, as the header
// describes the fields.
std::string WriteQvx(TempDir& dir, const std::string& name, int rows)
{
    TQVXFile x;
    x.FileName = dir.file(name);
    x.TableName = "Generated";
    x.SetNumberOfFields(2);
    x.Fields[0].FieldName = "N";
    x.Fields[1].FieldName = "Even";
    x.SetDualType(true);
    x.WriteHeader();
    TTrValues values(2);
    for (int i = 0; i < rows; ++i) {
        values[0].StrValue = std::to_string(i);
        values[1].StrValue = i % 2 == 0 ? "yes" : "";
        // The same two values serve all rows, so the Null flag is set on each turn; left alone, it
        // would stay up after row 1.
        values[1].ValueIsNull = i % 2 != 0;
        x.WriteRecord(values);
    }
    // Has to come before the path is returned, because callers load or cut up the finished file at
    // once.
    x.FinishWriting();
    return x.FileName;
}
} // namespace

TEST(QvDocument, ANewDocumentIsAnEmptyTableOfFourColumns)
{
    TQvDocument d;
    EXPECT_EQ(d.TableName, "Table");
    EXPECT_EQ(d.DD().RowCount(), 9);
    ASSERT_EQ(d.DD().FieldsCount(), 4);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(d.DD().FP[size_t(c)]->FieldName, "F" + std::to_string(c + 1));
        EXPECT_EQ(d.DD().FP[size_t(c)]->NumberOfNulls, 9);
        for (int r = 0; r < 9; ++r)
            EXPECT_EQ(d.DD().GetCellID(r, c), -1);
    }
    EXPECT_TRUE(d.FModifiedData);
    EXPECT_EQ(d.LoadState(), "Not Loaded");
    d.DD().SetCellValue(0, 0, "42");
    EXPECT_EQ(d.DD().GetCellValue(0, 0), "42");
    EXPECT_EQ(d.DD().FP[0]->NumberOfNulls, 8);
}

TEST(QvDocument, FullAndPartialQvdLoads)
{
    TQvDocument d;
    std::vector<std::string> texts;
    d.OnStatusText = [&](const std::string& s) { texts.push_back(s); };
    d.LoadData(TestData("medium.qvd"), true);
    EXPECT_EQ(d.DD().RowCount(), 1000);
    EXPECT_EQ(d.LoadState(), "Partial Load");
    EXPECT_EQ(d.TableName, d.QVD().TableName);
    EXPECT_FALSE(d.FModifiedData);
    EXPECT_EQ(texts.front(), "Reading Header");
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Reading: CustomerKey"), texts.end());
    EXPECT_EQ(texts.back(), "Done!");
    d.LoadData(TestData("medium.qvd"), false);
    EXPECT_EQ(d.DD().RowCount(), 18484);
    EXPECT_EQ(d.LoadState(), "Full Load");
    // The last of 18484 rows. The accented letter takes two bytes in UTF-8, and the escape ends
    // where it should because s is no hex digit.
    EXPECT_EQ(d.DD().GetCellValue(18483, 3), "J\xC3\xA9sus");
    EXPECT_EQ(d.FRecords, 18484);
    EXPECT_EQ(d.RecordsText(), "18,484");
    // Nulls are counted in tasks of their own, so the sum is final once these are done.
    d.DD().WaitForTasks();
    EXPECT_EQ(d.DD().FP[2]->NumberOfNulls + d.DD().FP[7]->NumberOfNulls, 36864);

    d.LoadData(TestData("small.qvd"), true); // fewer records than a partial load
    EXPECT_EQ(d.DD().RowCount(), 606);
    d.LoadData(TestData("empty_qvd.qvd"), false);
    EXPECT_EQ(d.DD().RowCount(), 0);
    EXPECT_EQ(d.DD().FieldsCount(), 3);
}

// The first bytes decide QVD or QVX, whatever the name says; a name says it only for a file
// whose start is neither.
TEST(QvDocument, TheContentDecidesTheFormatWhateverTheName)
{
    struct Case {
        const char* source;
        const char* name;
        int64_t rows;
    };
    // The three sources have different row counts, 606, 5 and 1, so a right count shows that the
    // file was taken by the right reader and read to its end.
    for (const Case& c : {Case{"small.qvd", "data.QvD", 606}, Case{"CurrencyExchangeRate.qvx", "rates.txt", 5},
                          Case{"CurrencyExchangeRate.qvx", "rates.qvd", 5}, Case{"small.qvd", "products.qvx", 606},
                          Case{"test_expressor_single.qvx", "single.QVD", 1}}) {
        TempDir dir;
        std::filesystem::copy_file(TestData(c.source), dir.file(c.name));
        TQvDocument d;
        d.LoadData(dir.file(c.name), false);
        EXPECT_EQ(d.DD().RowCount(), c.rows) << c.name;
    }
}

TEST(QvDocument, AFileThatCannotBeOpenedIsNamedWithTheReason)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    TempDir dir;
    std::filesystem::copy_file(TestData("small.qvd"), dir.file("locked.qvd"));
    std::filesystem::permissions(dir.file("locked.qvd"), std::filesystem::perms::none);
    TQvDocument d;
    try {
        d.LoadData(dir.file("locked.qvd"), false);
        // Reached when no exception came; without it a successful load would pass unnoticed.
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), dir.file("locked.qvd") + ": File open error (Permission denied)");
    }
}

// A save over the file of a partial load makes the file the table: nothing is left behind to warn of.
TEST(QvDocument, ASaveOverItsOwnFileMakesThePartialLoadWhole)
{
    TempDir dir;
    // Works on a copy, since the last save cuts the file from 18484 rows to the 1000 that were
    // loaded.
    std::filesystem::copy_file(TestData("medium.qvd"), dir.file("m.qvd"));
    TQvDocument d;
    d.LoadData(dir.file("m.qvd"), true);
    ASSERT_TRUE(d.PartiallyLoaded());
    EXPECT_EQ(d.FileRows(), 18484);
    d.SaveToFile(dir.file("copy.qvd"), false); // another file: the tab's file still has more rows
    EXPECT_TRUE(d.PartiallyLoaded());
    d.SaveToFile(dir.file("m.qvd"), false);
    EXPECT_FALSE(d.PartiallyLoaded());
    EXPECT_EQ(d.FileRows(), 1000);
    EXPECT_FALSE(d.FileChangedOnDisk()); // our own save is no change by another program
}

TEST(QvDocument, QvxLoadsFullAndPartial)
{
    TempDir dir;
    const std::string path = WriteQvx(dir, "big.qvx", 5000);
    TQvDocument d;
    d.LoadData(path, true);
    // A partial load of a QVX stops at 1001 rows, not at the 1000 of a QVD.
    EXPECT_EQ(d.DD().RowCount(), 1001);
    d.LoadData(path, false);
    EXPECT_EQ(d.DD().RowCount(), 5000);
    EXPECT_EQ(d.TableName, "Generated");
    EXPECT_EQ(d.DD().GetCellValue(4999, 0), "4999");
    EXPECT_EQ(d.DD().GetCellID(1, 1), -1); // a Null
    EXPECT_EQ(d.DD().GetCellValue(2, 1), "yes");
    EXPECT_GE(d.DD().GetCellValueID(2, 1), 0); // values from a QVX file have symbol bytes, as a QVD's
    d.DD().WaitForTasks();
    EXPECT_EQ(d.DD().FP[1]->NumberOfNulls, 2500);
    // Counts the cells that share the value of this one, here yes in the even rows.
    EXPECT_EQ(d.DD().GetCellValuesCount(2, 1), 2500);
    // A value edited into a QVX table gets symbol bytes of its own.
    d.DD().SetCellValue(1, 1, "no");
    EXPECT_EQ(d.DD().GetCellValue(1, 1), "no");
    EXPECT_EQ(d.DD().FP[1]->NumberOfNulls, 2499);
}

TEST(QvDocument, PartialLoadsKnowWhetherTheFileHoldsMoreRows)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("medium.qvd"), true);
    EXPECT_TRUE(d.PartiallyLoaded());
    EXPECT_EQ(d.LoadedRows(), 1000);
    EXPECT_EQ(d.FileRows(), 18484);
    d.LoadData(TestData("small.qvd"), true); // fewer rows than a partial load reads
    EXPECT_FALSE(d.PartiallyLoaded());
    d.LoadData(WriteQvx(dir, "big.qvx", 5000), true);
    EXPECT_TRUE(d.PartiallyLoaded());
    EXPECT_EQ(d.FileRows(), -1); // a QVX's rows are not counted beyond what was read
    // The boundary: the file ends exactly where a partial load stops, so nothing is missing.
    // Judging by the number of rows read alone would call this load partial.
    d.LoadData(WriteQvx(dir, "exact.qvx", 1001), true);
    EXPECT_FALSE(d.PartiallyLoaded());
    d.LoadData(TestData("medium.qvd"), false);
    EXPECT_FALSE(d.PartiallyLoaded());
}

// A QVX cut inside a record is an error naming the file and the last complete row, and the
// previous table stays; one that ends at a record boundary without its end-of-file mark opens
// with all its rows and a warning.
TEST(QvDocument, AQvxThatEndsEarlyIsNotShownAsACompleteTable)
{
    TempDir dir;
    const std::string full = ReadFileBytes(WriteQvx(dir, "full.qvx", 10));
    // A zero byte ends the XML header, so this is the offset of the first record.
    const size_t header = full.find('\0') + 1;
    const std::string name = dir.file("cut.qvx");
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    // Removes the end-of-file mark and the last two bytes of the tenth record, which leaves nine
    // complete rows.
    WriteFileBytes(name, full.substr(0, full.size() - 3));
    try {
        d.LoadData(name, false);
        ADD_FAILURE() << "loaded a file cut inside a record";
    } catch (const EFormatError& e) {
        const std::string what = e.what();
        EXPECT_EQ(what.rfind(name + ": The QVX file ", 0), 0u) << what;
        EXPECT_NE(what.find("ends early or is damaged after row 9: Read error"), std::string::npos) << what;
    }
    EXPECT_EQ(d.DD().RowCount(), 606);
    EXPECT_TRUE(d.LoadWarning().empty());

    struct Case {
        size_t cut;
        int64_t rows;
    };
    // One byte less takes just the mark and leaves ten rows; cutting right behind the header
    // leaves none. Both cuts fall on a record boundary, so the load succeeds with a warning.
    for (const Case& c : {Case{full.size() - 1, 10}, Case{header, 0}}) {
        WriteFileBytes(name, full.substr(0, c.cut));
        d.LoadData(name, false);
        EXPECT_EQ(d.DD().RowCount(), c.rows);
        EXPECT_EQ(d.LoadWarning(), name + " has no end-of-file mark after row " + std::to_string(c.rows) +
                                       "; it may have been cut short");
    }
    d.LoadData(dir.file("full.qvx"), false);
    EXPECT_TRUE(d.LoadWarning().empty());
}

TEST(QvDocument, AFailedLoadKeepsThePreviousTable)
{
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    // The edit tells the surviving table from one that was quietly read again from small.qvd.
    d.DD().SetCellValue(0, 2, "edited");
    EXPECT_THROW(d.LoadData(TestData("damaged.qvd"), false), ELumo);
    EXPECT_FALSE(d.LoadingData());
    EXPECT_EQ(d.DD().RowCount(), 606);
    EXPECT_EQ(d.DD().GetCellValue(0, 2), "edited");
    EXPECT_EQ(d.LoadState(), "Full Load");
    EXPECT_THROW(d.LoadData(TestData("no-such-file.qvd"), false), EInOutError);
    EXPECT_EQ(d.DD().GetCellValue(0, 2), "edited");
    d.LoadData("", false); // nothing happens
    EXPECT_EQ(d.DD().RowCount(), 606);
}

TEST(QvDocument, StatusFigures)
{
    TQvDocument d;
    // Fixes the separators, so the checks do not depend on the locale of the machine.
    d.FormatSettings = TFormatSettings::English();
    std::vector<TStatusInfo> seen;
    d.OnStatus = [&](const TStatusInfo& s) { seen.push_back(s); };
    d.LoadData(TestData("large.qvd"), false);
    ASSERT_FALSE(seen.empty());
    const TStatusInfo& last = d.StatusInfo();
    // The status holds plain digits; the separators appear in RecordsText. Time has a form like
    // 00:00:01, eight characters with a colon at index 2.
    EXPECT_EQ(last.Records, "60398");
    EXPECT_EQ(last.Time.size(), 8u);
    EXPECT_EQ(last.Time[2], ':');
    EXPECT_EQ(d.RecordsText(), "60,398");
    const std::string rate = d.RateText();
    // Two decimals: the point is the third character from the end.
    EXPECT_EQ(rate[rate.size() - 3], '.');
    EXPECT_NE(rate.find(','), std::string::npos); // thousands separators at this speed
}

TEST(QvDocument, AQvdUnderAnotherNameStillOpensAsQvd)
{
    TempDir dir;
    std::filesystem::copy_file(TestData("small.qvd"), dir.file("products.csv"));
    TQvDocument d;
    d.LoadData(dir.file("products.csv"), false);
    EXPECT_EQ(d.DD().RowCount(), 606);
    EXPECT_THROW(d.LoadData(dir.path().string(), false), EInOutError); // a folder is no file
}
