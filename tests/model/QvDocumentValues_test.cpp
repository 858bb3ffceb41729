// A saved QVD holds the values its rows use and nothing else: deleted and overwritten values
// leave the file, an unchanged table keeps its symbol tables byte for byte.
#include <gtest/gtest.h>

#include <set>

#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/QvxTestSupport.h"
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
    // Offset counts from the start of the data behind the XML header, so DataStart has to be added
    // to find the bytes in the file. They are cut from the raw file, not rebuilt from parsed
    // values, so a changed encoding of the same value is noticed.
    for (const TQvdField& f : q.Store().Fields)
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
        // Equality covers the number of fields, the order of the symbols and their encoding;
        // comparing cell texts would miss a dual value that was written back as plain text.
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
    // Five rows are gone by now, so this row 10 was row 15 of the file.
    t.SetCellValue(10, 2, "A name typed over the old one"); // ProductName
    d.SaveToFile(dir.file("out.qvd"), false);

    const std::string original = ReadFileBytes(TestData("small.qvd"));
    const std::string saved = ReadFileBytes(dir.file("out.qvd"));
    int checked = 0;
    for (int32_t c = 0; c < cols; ++c) {
        const std::set<std::string> after = ColumnTexts(d, c);
        for (const std::string& v : before[c]) {
            // Three kinds of value prove nothing and are passed over: those another row still
            // uses, texts under six bytes, which could turn up by chance inside other data, and
            // values whose shown text was not in the original file as bytes, such as a number
            // stored in binary form.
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
    // Guards against a loop that skipped everything and so passed without a check.
    EXPECT_GE(checked, 5);

    // The header counts only the values the rows use, and every symbol is used.
    LoadedQvd back(dir.file("out.qvd"));
    ASSERT_EQ(back.qvd.NoOfRecords, 601);
    for (int32_t c = 0; c < cols; ++c) {
        const TQvdField& f = back.qvd.Store().Fields[size_t(c)];
        // Symbol indexes that occur in the rows. If the header promised 10 symbols and the rows
        // used 9, a stale value would still be stored; equal counts rule that out.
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
    EXPECT_EQ(back.qvd.Store().Fields[0].NoOfSymbols, 601); // ProductKey: one value per row
}

// The values that remain keep their order, and a field left with no value stores none.
TEST(SavedValues, RemainingValuesKeepTheirOrder)
{
    TempDir dir;
    // Each row is one byte: the low two bits pick the symbol of A, the upper six that of B. The
    // bytes 0, 1 and 2 thus give a, b and c, with 7 in B throughout. The length 3 is passed
    // because the first byte is zero and would end a C string.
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
    // c had index 2 in the input and is now the second of two symbols, so the save has to renumber
    // the rows; an index copied unchanged would point past the table.
    EXPECT_EQ(back.Cell(1, 0), "c");
    EXPECT_EQ(back.Cell(0, 1), std::nullopt);
    EXPECT_EQ(back.Cell(1, 1), std::nullopt);
}

namespace {
// Every cell as "Null", or its text and, for a number symbol, its number.
std::vector<std::string> TypedCells(TQvDocument& d)
{
    std::vector<std::string> out;
    TDatArray& t = d.DD();
    for (int64_t r = 0; r < t.RowCount(); ++r)
        for (int32_t c = 0; c < t.FieldsCount(); ++c) {
            const int32_t s = t.GetCellID(r, c);
            if (s < 0) {
                out.push_back("Null");
                continue;
            }
            double v;
            std::string cell = "'" + t.GetCellValue(r, c) + "'";
            if (QvdSymbolNumber(*t.FP[size_t(c)], uint32_t(s), v)) {
                char buf[40];
                // 17 significant digits tell any two doubles apart, so a number that changed in
                // its last bit shows: 0.665 prints as 0.66500000000000004.
                std::snprintf(buf, sizeof buf, " = %.17g", v);
                cell += buf;
            }
            out.push_back(cell);
        }
    return out;
}
} // namespace

// QVX numbers become number symbols, its Nulls Nulls; QVX -> QVD -> QVX -> QVD keeps them all.
TEST(SavedValues, QvxNumbersTextsAndNullsSurviveRoundTrips)
{
    TempDir dir;
    const std::string never = "QVX_NULL_NEVER", suppress = "QVX_NULL_FLAG_SUPPRESS_DATA";
    const std::string timestamp = "<FieldFormat><Type>TIMESTAMP</Type></FieldFormat>";
    // Two records: the first has a value in each of the four fields, the second has one in r
    // alone. The list of expected cells further down spells them out row by row.
    WriteFileBytes(dir.file("made.qvx"),
                   QvxHeaderText({QvxField("i", "QVX_SIGNED_INTEGER", "QVX_FIX", suppress, 4),
                                  QvxField("r", "QVX_IEEE_REAL", "QVX_FIX", never, 8),
                                  QvxField("d", "QVX_QV_DUAL", "QVX_QV_SPECIAL", never, 0, timestamp),
                                  QvxField("t", "QVX_TEXT", "QVX_COUNTED", suppress, 1)}) +
                       '\0' +
                       H("1E 00 2A 00 00 00 00 00 00 00 00 00 F8 3F 02 00 00 00 00 08 F9 E5 40 00 03 61 62 63 "
                         "1E 01 48 E1 7A 14 AE 47 E5 3F 00 01 1C"));
    for (const std::string& source : {dir.file("made.qvx"), TestData("CurrencyExchangeRate.qvx"),
                                     TestData("test_expressor_single.qvx")}) {
        TQvDocument d;
        d.LoadData(source, false);
        const std::vector<std::string> cells = TypedCells(d);
        std::string current = source;
        // Each step loads the file the step before it wrote, so losses add up, while the
        // comparison stays with the cells of the source. The message names the step where they
        // differ.
        for (const char* step : {"1.qvd", "2.qvx", "3.qvd"}) {
            TQvDocument a;
            a.LoadData(current, false);
            current = dir.file(step);
            a.SaveToFile(current, false);
            TQvDocument b;
            b.LoadData(current, false);
            EXPECT_EQ(TypedCells(b), cells) << source << " after " << step;
        }
        if (source == dir.file("made.qvx")) {
            EXPECT_EQ(cells, (std::vector<std::string>{"'42' = 42", "'1.5' = 1.5", "'2023-03-15 06:00:00.000' = 45000.25",
                                                       "'abc'", "Null", "'0.665' = 0.66500000000000004", "Null",
                                                       "Null"}));
        }
        if (source == TestData("CurrencyExchangeRate.qvx")) { // the rates are numbers, shown as the file has them
            // Cells 4 to 7 are two rows of code and rate. The rate keeps the trailing zero of its
            // own text, 0.6650, where the same number in made.qvx shows as 0.665.
            EXPECT_EQ(std::vector<std::string>(cells.begin() + 4, cells.begin() + 8),
                      (std::vector<std::string>{"'EUR'", "'0.7399' = 0.7399", "'GBP'", "'0.6650' = 0.66500000000000004"}));
        }
    }
}
