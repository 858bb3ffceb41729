#include <gtest/gtest.h>

#include "export/ExportWriter.h"
#include "model/CellBytes.h"
#include "model/QvDocument.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// Marks the column and the cell's bounds so that a cell put in the wrong place shows.
void Bracket(size_t column, std::string_view text, std::string& out)
{
    out += std::to_string(column) + "[" + std::string(text) + "]";
}

// The row as formatting every cell of it would give.
std::string CellByCell(const TDatArray& dd, int64_t row)
{
    std::string out, scratch;
    for (int32_t c = 0; c < dd.FieldsCount(); ++c) {
        if (c)
            out += '|';
        Bracket(size_t(c), dd.GetCellText(row, c, scratch), out);
    }
    return out;
}

void ExpectEveryRowAsCellByCell(const TDatArray& dd)
{
    const TCellBytes cells(dd, Bracket);
    TCellBytes::TCursor cursor;
    for (int64_t r = 0; r < dd.RowCount(); ++r) {
        std::string row;
        cells.AppendRow(r, "|", row, cursor);
        ASSERT_EQ(row, CellByCell(dd, r)) << "row " << r;
    }
}
} // namespace

class CellBytesOfRealFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(CellBytesOfRealFiles, RowsEqualTheirCellsFormattedOneByOne)
{
    TQvDocument d;
    d.LoadData(TestData(GetParam()), false);
    ExpectEveryRowAsCellByCell(d.DD());
}

INSTANTIATE_TEST_SUITE_P(Files, CellBytesOfRealFiles,
                         ::testing::Values("small.qvd", "medium.qvd", "large.qvd", "CurrencyExchangeRate.qvx",
                                           "test_expressor_single.qvx"));

TEST(CellBytes, RepeatedValuesAreFormattedOnceAndEditsAreSeen)
{
    TQvDocument d;
    d.LoadData(TestData("large.qvd"), false);
    TDatArray& dd = d.DD();
    bool someCached = false, someNot = false;
    {
        const TCellBytes cells(dd, Bracket);
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            (cells.Cached(size_t(c)) ? someCached : someNot) = true;
    }
    EXPECT_TRUE(someCached); // both ways of serving a cell are checked below
    EXPECT_TRUE(someNot);
    {
        // A few rows to write: no dictionary is formatted ahead, and the rows are the same.
        const TCellBytes few(dd, Bracket, 3);
        TCellBytes::TCursor cursor;
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            EXPECT_FALSE(few.Cached(size_t(c))) << c;
        for (int64_t r = 0; r < 3; ++r) {
            std::string row;
            few.AppendRow(r, "|", row, cursor);
            EXPECT_EQ(row, CellByCell(dd, r));
        }
    }
    // Edited rows are unpacked, a new value enters a dictionary, an inserted row is all Null and
    // moved columns change the display order.
    dd.SetCellValue(0, 2, "brand new value"); // SalesOrderNumber, a text
    dd.SetCellValue(1, 1, "");
    dd.InsertRow(2);
    dd.MoveColumn(0, dd.FieldsCount() - 1);
    dd.SetCellValue(5, 3, std::string(dd.GetCellValue(7, 3)));
    ExpectEveryRowAsCellByCell(dd);
}

// The text outputs of a saved table are exactly their rows written one by one.
class CellBytesExports : public ::testing::TestWithParam<const char*> {};

TEST_P(CellBytesExports, SavedTextOutputsEqualRowByRowWriting)
{
    TempDir dir;
    TQvDocument d;
    d.LoadData(TestData("medium.qvd"), false);
    const TDatArray& dd = d.DD();
    const std::string saved = dir.file(std::string("saved.") + GetParam());
    const std::string written = dir.file(std::string("written.") + GetParam());
    d.SaveToFile(saved, false);

    auto out = CreateTextExport(ExportKindOf(written), written, d.TableName);
    std::vector<std::string> names;
    for (int32_t c = 0; c < dd.FieldsCount(); ++c)
        names.push_back(dd.FieldName(c));
    out->WriteHeader(names);
    std::vector<std::string> texts(size_t(dd.FieldsCount()));
    std::vector<std::string_view> row(texts.size());
    for (int64_t r = 0; r < dd.RowCount(); ++r) {
        for (size_t c = 0; c < texts.size(); ++c)
            row[c] = texts[c] = dd.GetCellValue(r, int64_t(c));
        out->WriteRow(row);
    }
    out->Close();
    EXPECT_EQ(ReadFileBytes(saved), ReadFileBytes(written));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CellBytesExports, ::testing::Values("txt", "xml", "sql"));
