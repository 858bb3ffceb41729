// A saved QVD holds the values its rows use and nothing else: deleted and overwritten values
// leave the file, an unchanged table keeps its symbol tables byte for byte.
#include <gtest/gtest.h>

#include <set>

#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Each field's symbol table bytes, in field order.
std::vector<std::string> SymbolTables(const std::string& file)
{
    TQvdFile q;
    OpenQvd(q, file);
    const std::string bytes = ReadFileBytes(file);
    std::vector<std::string> out;
    for (const TQvdField& f : q.Fields)
        out.push_back(bytes.substr(size_t(q.DataStart() + f.Offset), size_t(f.FieldLength)));
    return out;
}

std::set<std::string> ColumnTexts(TQvDocument& d, int32_t col)
{
    std::set<std::string> out;
    for (int64_t r = 0; r < d.DD().RowCount(); ++r)
        if (d.DD().GetCellID(r, col) >= 0)
            out.insert(d.DD().GetCellValue(r, col));
    return out;
}
} // namespace

TEST(SavedValues, AnUnchangedTableKeepsItsSymbolTables)
{
    TempDir dir;
    for (const char* source : {"small.qvd", "medium.qvd", "large.qvd"}) {
        TQvDocument d;
        d.LoadData(TestData(source), false);
        d.SaveToFile(dir.file("out.qvd"), false);
        EXPECT_EQ(SymbolTables(dir.file("out.qvd")), SymbolTables(TestData(source))) << source;
    }
}

TEST(SavedValues, DeletedAndOverwrittenValuesLeaveTheFile)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("small.qvd"), false);
    TDatArray& t = d.DD();
    const int32_t cols = t.FieldsCount();
    std::vector<std::set<std::string>> before;
    for (int32_t c = 0; c < cols; ++c)
        before.push_back(ColumnTexts(d, c));
    t.DeleteRows(0, 5);
    t.SetCellValue(10, 2, "A name typed over the old one"); // ProductName
    d.SaveToFile(dir.file("out.qvd"), false);

    const std::string original = ReadFileBytes(TestData("small.qvd"));
    const std::string saved = ReadFileBytes(dir.file("out.qvd"));
    int checked = 0;
    for (int32_t c = 0; c < cols; ++c) {
        const std::set<std::string> after = ColumnTexts(d, c);
        for (const std::string& v : before[c]) {
            if (after.count(v) || v.size() < 6 || original.find(v) == std::string::npos)
                continue;
            bool elsewhere = false; // the same text may remain as another field's value
            for (int32_t o = 0; o < cols; ++o)
                elsewhere = elsewhere || (o != c && ColumnTexts(d, o).count(v));
            if (elsewhere)
                continue;
            EXPECT_EQ(saved.find(v), std::string::npos) << "'" << v << "' of field " << c << " is still in the file";
            ++checked;
        }
    }
    EXPECT_GE(checked, 5);

    // The header counts only the values the rows use, and every symbol is used.
    LoadedQvd back(dir.file("out.qvd"));
    ASSERT_EQ(back.qvd.NoOfRecords, 601);
    for (int32_t c = 0; c < cols; ++c) {
        const TQvdField& f = back.qvd.Fields[size_t(c)];
        std::set<int32_t> used;
        for (int64_t r = 0; r < back.qvd.NoOfRecords; ++r)
            if (back.Symbol(r, c) >= 0)
                used.insert(back.Symbol(r, c));
        EXPECT_EQ(f.NoOfSymbols, int32_t(used.size())) << f.FieldName;
        EXPECT_EQ(f.Values->Count(), f.NoOfSymbols) << f.FieldName;
        for (int64_t r = 0; r < back.qvd.NoOfRecords; ++r)
            ASSERT_EQ(back.Cell(r, c).value_or("<null>"),
                      t.GetCellID(r, c) < 0 ? "<null>" : t.GetCellValue(r, c)) << f.FieldName << " row " << r;
    }
    EXPECT_EQ(back.qvd.Fields[0].NoOfSymbols, 601); // ProductKey: one value per row
}

// The values that remain keep their order, and a field left with no value stores none.
TEST(SavedValues, RemainingValuesKeepTheirOrder)
{
    TempDir dir;
    const std::string h = MakeQvd({RawField{"A", 0, 2, 0, SymText("a") + SymText("b") + SymText("c"), 3},
                                   RawField{"B", 2, 6, 0, SymInt(7), 1}},
                                  1, 3, std::string("\x00\x01\x02", 3));
    WriteFileBytes(dir.file("in.qvd"), h);
    TQvDocument d;
    d.LoadData(dir.file("in.qvd"), false);
    d.DD().DeleteRows(1, 1);                 // b goes
    d.DD().SetCellValue(0, 1, "");           // B: 7 stays used by row 1
    d.DD().SetCellValue(1, 1, "");           // now unused
    d.SaveToFile(dir.file("out.qvd"), false);
    LoadedQvd back(dir.file("out.qvd"));
    EXPECT_EQ(SymbolTables(dir.file("out.qvd")), (std::vector<std::string>{SymText("a") + SymText("c"), ""}));
    EXPECT_EQ(back.Cell(0, 0), "a");
    EXPECT_EQ(back.Cell(1, 0), "c");
    EXPECT_EQ(back.Cell(0, 1), std::nullopt);
    EXPECT_EQ(back.Cell(1, 1), std::nullopt);
}
