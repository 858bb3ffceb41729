// Tables large enough that their buffers are mappings of the file, and what another program
// doing something to the file meanwhile does to them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"
#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
constexpr int Rows = 400000; // records and symbols of over a megabyte each

std::string Value(int symbol)
{
    char b[16];
    std::snprintf(b, sizeof b, "v%07d", symbol);
    return b;
}
int SymbolOfRow(int r) { return int((int64_t(r) * 7919) % Rows); }

std::string BigTable()
{
    RawField f;
    f.name = "V";
    f.bitWidth = 24;
    f.noOfSymbols = Rows;
    for (int s = 0; s < Rows; ++s)
        f.symbols += SymText(Value(s));
    std::string records;
    for (int r = 0; r < Rows; ++r) {
        const int s = SymbolOfRow(r);
        records += char(s & 0xFF);
        records += char((s >> 8) & 0xFF);
        records += char((s >> 16) & 0xFF);
    }
    return MakeQvd({f}, 3, Rows, records);
}
} // namespace

TEST(MappedTable, ReadsAsTheFileAndSurvivesAReplacementByRename)
{
    TempDir dir;
    const std::string name = dir.file("big.qvd");
    WriteFileBytes(name, BigTable());
    TQvDocument d;
    d.LoadData(name, false);
    TDatArray& dd = d.DD();
    ASSERT_EQ(dd.RowCount(), Rows);
    for (int r : {0, 1, 4095, 200000, Rows - 1})
        EXPECT_EQ(dd.GetCellValue(r, 0), Value(SymbolOfRow(r))) << r;

    // Saved over by a rename (as our own saves do): the open table keeps the old file's data.
    WriteFileBytes(dir.file("other.qvd"), MakeQvd({RawField{"V", 0, 8, 0, SymText("x"), 1}}, 1, 1, std::string(1, '\0')));
    std::filesystem::rename(dir.file("other.qvd"), name);
    EXPECT_EQ(dd.GetCellValue(Rows - 1, 0), Value(SymbolOfRow(Rows - 1)));
    EXPECT_FALSE(dd.SourceChanged());
    d.SaveToFile(dir.file("copy.txt"), false);
    EXPECT_NE(ReadFileBytes(dir.file("copy.txt")).find(Value(SymbolOfRow(Rows - 1))), std::string::npos);
}

TEST(MappedTable, AFileCutShortWhileOpenIsNeitherACrashNorSaved)
{
    TempDir dir;
    const std::string name = dir.file("big.qvd");
    const std::string bytes = BigTable();
    WriteFileBytes(name, bytes);
    TQvDocument d;
    d.LoadData(name, false);
    TDatArray& dd = d.DD();
    ASSERT_EQ(truncate(name.c_str(), off_t(bytes.size() / 3)), 0);
    std::string scratch;
    for (int64_t r = 0; r < dd.RowCount(); r += 97)
        dd.GetCellText(r, 0, scratch); // the lost pages read as zeros
    EXPECT_TRUE(dd.SourceChanged());
    for (const char* out : {"copy.qvd", "copy.txt", "big.qvd"})
        EXPECT_THROW(d.SaveToFile(dir.file(out), false), EReader) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.qvd")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.txt")));
    EXPECT_EQ(std::filesystem::file_size(name), bytes.size() / 3);
}

// Another program rewrites the file in place, same length: the pages the table has not read
// yet would show the new bytes, so the table is never saved; a replacement by rename is only
// a change of file, and the table (the old file's pages) may be saved.
TEST(MappedTable, AFileRewrittenInPlaceWhileOpenIsNoticedAndNeverSaved)
{
    TempDir dir;
    const std::string name = dir.file("big.qvd");
    std::string bytes = BigTable();
    WriteFileBytes(name, bytes);
    // An hour old, so that the rewrite below has another modification time on any file system.
    const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), anHourAgo, 0), 0);
    TQvDocument d;
    d.LoadData(name, false);
    ASSERT_TRUE(d.DD().MapsFile());
    EXPECT_FALSE(d.FileChangedOnDisk());
    EXPECT_FALSE(d.TableMayMixVersions());

    // The same length, other symbol texts: written into the same file (same inode).
    for (size_t i = bytes.find("v0000001"); i != std::string::npos; i = bytes.find("v0", i + 1))
        bytes[i] = 'w';
    {
        std::FILE* f = std::fopen(name.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    EXPECT_TRUE(d.FileChangedOnDisk());
    EXPECT_TRUE(d.TableMayMixVersions());
    for (const char* out : {"copy.qvd", "copy.txt", "big.qvd"}) {
        try {
            d.SaveToFile(dir.file(out), false);
            ADD_FAILURE() << out << " was written";
        } catch (const EReader& e) {
            EXPECT_NE(std::string(e.what()).find("was changed by another program while it was open"), std::string::npos);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.qvd")));
    EXPECT_EQ(ReadFileBytes(name), bytes);
    d.AcknowledgeFileChange(); // keeping the table does not make it whole
    EXPECT_FALSE(d.FileChangedOnDisk());
    EXPECT_TRUE(d.TableMayMixVersions());

    // Opened again: the table is the new file, and saves go through.
    d.LoadData(name, false);
    EXPECT_FALSE(d.TableMayMixVersions());
    d.SaveToFile(dir.file("copy.txt"), false);
    std::filesystem::rename(dir.file("copy.txt"), dir.file("moved.txt"));
    WriteFileBytes(dir.file("new.qvd"), BigTable());
    std::filesystem::rename(dir.file("new.qvd"), name); // replaced, not rewritten
    EXPECT_TRUE(d.FileChangedOnDisk());
    EXPECT_FALSE(d.TableMayMixVersions());
    d.SaveToFile(dir.file("copy.txt"), false);
}

// Cut short inside the records: the rows past the cut read as lost (Null), never as the zeros
// the guard put in; the table is saved only once they are gone, and then holds exactly the
// intact rows with their values.
TEST(MappedTable, RowsLostToACutReadAsLostAndTheIntactOnesCanBeSaved)
{
    TempDir dir;
    const std::string name = dir.file("big.qvd");
    const std::string bytes = BigTable();
    WriteFileBytes(name, bytes);
    TQvDocument d;
    d.LoadData(name, false);
    TDatArray& dd = d.DD();
    EXPECT_EQ(d.NoticeCut(), -1); // nothing cut yet
    const int64_t recordsStart = int64_t(bytes.size()) - int64_t(Rows) * 3;
    constexpr int Intact = 1000;
    ASSERT_EQ(truncate(name.c_str(), off_t(recordsStart + Intact * 3 + 2)), 0); // into row 1000's record
    dd.SetCellValue(Rows - 1, 0, "written since"); // an edited row keeps its value
    EXPECT_EQ(d.NoticeCut(), Intact + 1);
    EXPECT_EQ(dd.LostRowCount(), Rows - Intact - 1);
    EXPECT_EQ(dd.GetCellValue(Intact - 1, 0), Value(SymbolOfRow(Intact - 1)));
    EXPECT_TRUE(dd.RowLost(Intact));
    EXPECT_EQ(dd.GetCellValue(Intact, 0), "");
    EXPECT_EQ(dd.GetCellID(Rows - 2, 0), -1);
    EXPECT_EQ(dd.GetCellValue(Rows - 1, 0), "written since");
    try {
        d.SaveToFile(dir.file("copy.qvd"), false);
        ADD_FAILURE() << "saved";
    } catch (const EReader& e) {
        EXPECT_NE(std::string(e.what()).find("398,999 of its 400,000 rows are lost"), std::string::npos) << e.what();
    }
    dd.DeleteLostRows();
    EXPECT_EQ(dd.RowCount(), Intact + 1);
    EXPECT_EQ(dd.LostRowCount(), 0);
    d.SaveToFile(dir.file("copy.txt"), false);
    TQvDocument copy;
    d.SaveToFile(dir.file("copy.qvd"), false);
    copy.LoadData(dir.file("copy.qvd"), false);
    ASSERT_EQ(copy.DD().RowCount(), Intact + 1);
    for (int r : {0, 1, 777, Intact - 1})
        EXPECT_EQ(copy.DD().GetCellValue(r, 0), Value(SymbolOfRow(r))) << r;
    EXPECT_EQ(copy.DD().GetCellValue(Intact, 0), "written since");
}
