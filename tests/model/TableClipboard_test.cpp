/*
 * Checks the text a cell selection turns into for the clipboard, how pasted text is cut back into
 * lines and cells, and the letters used for spreadsheet columns.
 */
#include "model/TableClipboard.h"

#include <gtest/gtest.h>

#include "export/ExportWriter.h"
#include "model/QvDocument.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
std::vector<std::string> Strings(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }
} // namespace

TEST(TableClipboard, SelectionTextShapes)
{
    TQvDocument doc; // four columns F1..F4, nine Null rows
    TDatArray& dd = doc.DD();
    dd.SetCellValue(0, 0, "a");
    dd.SetCellValue(0, 1, "b");
    dd.SetCellValue(1, 0, "c");
    EXPECT_EQ(SelectionText(dd, 0, 1, 0, 1), "a\tb\r\nc\t");     // a Null cell is empty, no final break
    // The bounds are first row, last row, first column, last column, all inclusive and counted
    // from 0.
    EXPECT_EQ(SelectionText(dd, 0, 0, 1, 1), "b");              // one cell: no separator
    EXPECT_EQ(SelectionText(dd, 1, 2, 0, 0), "c\r\n");          // an empty last row keeps its line
    EXPECT_EQ(SelectionText(dd, 2, 1, 0, 0), "");               // nothing selected
    int calls = 0;
    // Nine rows of three tabs are 27 characters, eight breaks of two are 16, and a, b, c make 46.
    EXPECT_EQ(SelectionText(dd, 0, 8, 0, 3, [&](int64_t) { return ++calls, false; }).size(), 46u);
    EXPECT_EQ(calls, 0); // too few rows to report progress
}

TEST(TableClipboard, PastedLinesAndCells)
{
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    for (const Case& c : {Case{"a\r\nb\nc\rd", {"a", "b", "c", "d"}}, Case{"a\tb\r\n", {"a\tb"}},
                          Case{"\r\n\r\n", {"", ""}}, Case{"", {}}, Case{"x", {"x"}}})
        EXPECT_EQ(Strings(PastedLines(c.text)), c.lines) << c.text;
    EXPECT_EQ(Strings(PastedCells("a\tb\t")), (std::vector<std::string>{"a", "b", ""}));
    // An empty line is still one cell, whereas empty text has no lines at all.
    EXPECT_EQ(Strings(PastedCells("")), (std::vector<std::string>{""}));
    EXPECT_EQ(Strings(PastedCells("\t")), (std::vector<std::string>{"", ""}));
}

TEST(TableClipboard, SpreadsheetColumnNames)
{
    // There is no zero digit: 52 is 1 * 26 + 26, so AZ. Names end at ZZ, 26 * 26 + 26 = 702;
    // numbers outside 1 to 702 give an empty name.
    const std::vector<std::pair<int, std::string>> cases = {{1, "A"},   {26, "Z"},  {27, "AA"}, {52, "AZ"},
                                                            {53, "BA"}, {702, "ZZ"}, {0, ""},   {703, ""}};
    for (const auto& [n, name] : cases)
        EXPECT_EQ(SpreadsheetColumnName(n), name) << n;
}
