/*
 * Drives TRowView over generated tables and compares the rows it shows, mostly as one string. A
 * view holds sort and filter steps and maps view positions to table rows; the table's cells stay
 * where they are. After the table itself changes, the caller reports it through RowsInserted or
 * RowsDeleted, or has the steps computed anew with Reapply. The tables are built with ByteQvd,
 * where a cell is an index into its field's symbols and -1 is Null, and loaded through
 * TQvDocument.
 */
#include "model/RowView.h"

#include <gtest/gtest.h>

#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

// The column's cells as the view shows them, "-" for Null.
std::string Shown(const TDatArray& dd, const TRowView& v, int64_t col)
{
    std::string out;
    for (int64_t i = 0; i < v.Count(dd.RowCount()); ++i) {
        const int64_t r = v.TableRow(i);
        out += (i ? " " : "") + (dd.GetCellID(r, col) < 0 ? std::string("-") : dd.GetCellValue(r, col));
    }
    return out;
}

// The cells pick from the symbols, one per row: {1, 0, 3, 2} over -5, 3, -1, 0 makes a table of 3,
// -5, 0, -1. Both results are given because descending is not simply ascending reversed: Nulls
// stay last in either direction.
struct OrderCase {
    const char* what;
    std::vector<std::string> symbols;
    std::vector<int> cells; // -1: Null
    std::string ascending, descending;
};

TEST(RowView, SortOrdersNumbersByValueThenTextsWithNullsLast)
{
    // The duals and dates have texts that would sort differently from their numbers: by bytes
    // 15/03/2023 comes before 18/06/2020, by number 44000 comes before 45000.
    const std::vector<OrderCase> cases = {
        {"negative numbers", {SymInt(-5), SymInt(3), SymInt(-1), SymInt(0)}, {1, 0, 3, 2}, "-5 -1 0 3", "3 0 -1 -5"},
        {"doubles", {SymDouble(2.5), SymDouble(-0.5), SymDouble(10)}, {0, 1, 2}, "-0.5 2.5 10", "10 2.5 -0.5"},
        {"duals by number", {SymIntText(2, "two"), SymIntText(1, "one"), SymDoubleText(1.5, "x")}, {0, 1, 2},
         "one x two", "two x one"},
        {"dates by day", {SymDoubleText(45000, "15/03/2023"), SymDoubleText(44000, "18/06/2020"),
                          SymDoubleText(45001, "16/03/2023")}, {0, 1, 2},
         "18/06/2020 15/03/2023 16/03/2023", "16/03/2023 15/03/2023 18/06/2020"},
        {"numbers before texts", {SymText("b"), SymInt(10), SymText("a"), SymInt(2)}, {0, 1, 2, 3}, "2 10 a b",
         "b a 10 2"},
        {"Nulls together at the end", {SymText("m"), SymText("c")}, {-1, 0, -1, 1}, "c m - -", "m c - -"},
        {"texts by bytes without a collation", {SymText("b"), SymText("B"), SymText("a")}, {0, 1, 2}, "B a b",
         "b a B"},
    };
    TempDir dir;
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<int>> rows;
        for (int cell : c.cells)
            rows.push_back({cell});
        TQvDocument doc;
        doc.LoadData(ByteQvd(dir.file("t.qvd"), {{"F", c.symbols}}, rows), false);
        TRowView v;
        v.Sort(doc.DD(), 0, false, {});
        EXPECT_EQ(Shown(doc.DD(), v, 0), c.ascending);
        v.Sort(doc.DD(), 0, true, {});
        EXPECT_EQ(Shown(doc.DD(), v, 0), c.descending);
        v.OriginalOrder(doc.DD(), {});
        EXPECT_FALSE(v.Active());
    }
}

class RowViewTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Region, Amount, Name
        const ByteField region{"Region", {SymText("North"), SymText("South"), SymText("East")}};
        const ByteField amount{"Amount", {SymInt(1), SymInt(2), SymInt(3)}};
        // Names are unique and run from a to f in table order, so a list of names shows which
        // table rows a view holds and in what order.
        const ByteField name{"Name", {SymText("a"), SymText("b"), SymText("c"), SymText("d"), SymText("e"),
                                      SymText("f")}};
        doc.LoadData(ByteQvd(dir.file("t.qvd"), {region, amount, name},
                             {{0, 2, 0}, {1, 0, 1}, {0, 0, 2}, {2, 1, 3}, {1, 2, 4}, {-1, 0, 5}}),
                     false);
    }
    TDatArray& dd() { return doc.DD(); }
    TempDir dir;
    TQvDocument doc;
    TRowView v;
};

TEST_F(RowViewTable, SortIsStableSoALaterSortKeepsTheEarlierOrderForTies)
{
    v.Sort(dd(), 1, false, {}); // Amount
    EXPECT_EQ(Shown(dd(), v, 2), "b c f d a e");
    v.Sort(dd(), 0, false, {}); // then Region: by Region, ties by Amount
    // North has c with amount 1 and a with 3, and the sort before this one decides between them. f
    // has no Region and goes last.
    EXPECT_EQ(Shown(dd(), v, 2), "d c a b e f");
    EXPECT_EQ(v.TitleMarks(dd().FP[0]->ID), "\u25B2");
    // Sorting by Amount again makes it the first key.
    v.Sort(dd(), 1, true, {});
    EXPECT_EQ(Shown(dd(), v, 2), "a e d c b f");
    EXPECT_EQ(v.Sorts().size(), 2u);
}

TEST_F(RowViewTable, FiltersCombineAndKeepTheOrder)
{
    struct Step {
        TRowFilter filter;
        std::string names;
    };
    TRowFilter north{TFilterKind::Equal, dd().FP[0]->ID, false, "North"};
    TRowFilter notOne{TFilterKind::NotEqual, dd().FP[1]->ID, false, "1"};
    TRowFilter nullRegion{TFilterKind::Equal, dd().FP[0]->ID, true, ""};
    TRowFilter notNullRegion{TFilterKind::NotEqual, dd().FP[0]->ID, true, ""};
    TRowFilter pattern{TFilterKind::Pattern, dd().FP[0]->ID};
    pattern.Pattern = MakeSearchPattern("*th", false);
    // Inner lists are applied step by step to one view, and the names are those left after that
    // step: North leaves a and c, then Amount not 1 leaves a, whose amount is 3.
    const std::vector<std::vector<Step>> cases = {
        {{north, "a c"}, {notOne, "a"}},
        {{notOne, "a d e"}},
        {{nullRegion, "f"}},
        {{notNullRegion, "a b c d e"}, {pattern, "a b c e"}},
    };
    for (const auto& steps : cases) {
        v.Clear();
        for (const Step& s : steps) {
            v.Filter(dd(), s.filter);
            EXPECT_EQ(Shown(dd(), v, 2), s.names);
        }
        EXPECT_NE(v.TitleMarks(steps[0].filter.FieldId).find("\u2261"), std::string::npos);
    }
    // Sorting a filtered view, then clearing filters, keeps the sort over every row.
    v.Clear();
    v.Filter(dd(), north);
    v.Sort(dd(), 2, true, {});
    EXPECT_EQ(Shown(dd(), v, 2), "c a");
    // North kept two of six rows; the four hidden ones have to come back in their sorted places,
    // not at the end.
    v.ClearFilters(dd(), {});
    EXPECT_EQ(Shown(dd(), v, 2), "f e d c b a");
    v.OriginalOrder(dd(), {});
    EXPECT_FALSE(v.Active());
}

TEST_F(RowViewTable, MarkedRowsFilter)
{
    dd().MarkCells(3, 2, 4, 2); // names d and e
    TRowFilter marked{TFilterKind::Marked};
    v.Filter(dd(), marked);
    EXPECT_EQ(Shown(dd(), v, 2), "d e");
}

TEST_F(RowViewTable, InsertsAndDeletesThroughTheViewFollowTheTable)
{
    v.Sort(dd(), 2, true, {}); // f e d c b a = table rows 5 4 3 2 1 0
    // A row inserted before table row 3, shown at view position 2.
    dd().InsertRow(3);
    // Called after the table has grown. Rows from 3 on move up by one, so d changes from 3 to 4
    // and f from 5 to 6, and the new row goes to the given view position 2, not where sorting
    // would put it.
    v.RowsInserted(3, 1, 2);
    EXPECT_EQ(Shown(dd(), v, 2), "f e - d c b a");
    EXPECT_EQ(v.TableRow(2), 3);
    EXPECT_EQ(v.ViewRow(3), 2);
    // Rows shown 0 and 3 (table rows 6 and 4 = f and d) deleted, highest first.
    const std::vector<int64_t> gone = {4, 6};
    dd().DeleteRows(6, 1);
    dd().DeleteRows(4, 1);
    // The list holds the numbers from before the deletions. With 4 and 6 gone, e drops from 5 to
    // 4, while a, b, c and the new row keep theirs.
    v.RowsDeleted(gone);
    EXPECT_EQ(Shown(dd(), v, 2), "e - c b a");
    // Computing the view anew from its steps gives the same rows (the Null sorts last).
    v.Reapply(dd(), {});
    EXPECT_EQ(Shown(dd(), v, 2), "e c b a -");
}

TEST_F(RowViewTable, StepsOnADeletedColumnAreDropped)
{
    v.Sort(dd(), 2, true, {});
    v.Filter(dd(), TRowFilter{TFilterKind::Equal, dd().FP[0]->ID, false, "South"});
    EXPECT_EQ(Shown(dd(), v, 2), "e b");
    dd().DeleteCols(0, 1); // Region
    // Steps refer to columns by ID. The filter on Region loses its column and goes, while the sort
    // by Name still finds its own at the new position 1.
    v.Reapply(dd(), {});
    EXPECT_EQ(v.Filters().size(), 0u);
    EXPECT_EQ(Shown(dd(), v, 1), "f e d c b a");
}

TEST(RowView, CollationDecidesTheOrderOfTexts)
{
    TempDir dir;
    TQvDocument doc;
    doc.LoadData(ByteQvd(dir.file("t.qvd"), {{"F", {SymText("b"), SymText("\xC3\xA1"), SymText("a"), SymText("B")}}},
                         {{0}, {1}, {2}, {3}}),
                 false);
    // A collation that puts texts in reverse byte order stands for the desktop's.
    const TTextOrder reverse = [](const std::vector<std::string_view>& t, std::vector<uint32_t>& order) {
        order.resize(t.size());
        for (uint32_t i = 0; i < t.size(); ++i)
            order[i] = i;
        // The result is a list of indexes into t, each once. string_view compares bytes as
        // unsigned, so the accented letter, which starts with C3, is the greatest.
        std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return t[a] > t[b]; });
    };
    TRowView v;
    v.Sort(doc.DD(), 0, false, reverse);
    EXPECT_EQ(Shown(doc.DD(), v, 0), "\xC3\xA1 b a B");
}

TEST(RowView, LargeTablesSortAndFilterOnSeveralThreadsInTheSameOrder)
{
    // Enough rows for the threaded path; values repeat so ties must keep the table's order.
    TempDir dir;
    std::vector<std::string> symbols;
    for (int i = 0; i < 200; ++i)
        symbols.push_back(SymInt(i % 2 ? i : -i));
    std::vector<std::vector<int>> rows;
    // 7919 shares no factor with 200, so 200 successive rows use each symbol of A once, and each
    // value comes 750 times. The largest product, about 1.19 billion, still fits a 32-bit int.
    for (int r = 0; r < 150000; ++r)
        rows.push_back({(r * 7919) % 200, r % 200});
    TQvDocument doc;
    doc.LoadData(ByteQvd(dir.file("t.qvd"), {{"A", symbols}, {"B", symbols}}, rows), false);
    TRowView v;
    v.Sort(doc.DD(), 0, false, {});
    double last = -1e9;
    int64_t lastRow = -1;
    for (int64_t i = 0; i < v.Count(doc.DD().RowCount()); ++i) {
        const int64_t r = v.TableRow(i);
        const double value = std::stod(doc.DD().GetCellValue(r, 0));
        ASSERT_GE(value, last) << i;
        // Among equal values the table row has to grow, as a stable sort promises; parts sorted by
        // different threads and merged in the wrong order would fail here.
        if (value == last) {
            ASSERT_GT(r, lastRow) << i;
        }
        last = value;
        lastRow = r;
    }
    v.Filter(doc.DD(), TRowFilter{TFilterKind::NotEqual, doc.DD().FP[1]->ID, false, "0"});
    // B is 0 in one row of 200, so 750 of the 150000 rows drop out.
    EXPECT_EQ(v.Count(doc.DD().RowCount()), 150000 - 750);
}

} // namespace
