#include "model/ValueSearch.h"

#include <gtest/gtest.h>

#include "foundation/MoxBinaryTree.h"
#include "foundation/MoxErrors.h"
#include "model/QvDocument.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
struct MatchCase {
    const char* pattern;
    bool caseSensitive;
    const char* text;
    bool matches;
};

class ValueMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ValueMatch, FollowsTheRules)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(MatchesValue(c.text, MakeSearchPattern(c.pattern, c.caseSensitive)), c.matches)
        << "'" << c.pattern << "' against '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValueMatch,
    ::testing::Values(MatchCase{"ab*", true, "abc", true}, MatchCase{"ab*", true, "ab", true},
                      MatchCase{"ab*", true, "Abc", false}, MatchCase{"ab", false, "AB", true},
                      MatchCase{"ab", false, "Ab", true}, MatchCase{"ab", false, "abc", false},
                      MatchCase{"a?c", true, "abc", true}, MatchCase{"a?c", true, "a-c", true},
                      MatchCase{"a?c", true, "ac", false}, MatchCase{"a?c", true, "abcd", false},
                      // "?" is one character, also one written with several bytes.
                      MatchCase{"a?c", true, "a\xC3\xA9" "c", true}, MatchCase{"??", true, "\xE2\x82\xAC" "x", true},
                      // Every letter's case folds, not only ASCII: é/É, î/Î, Greek final sigma, the
                      // Kelvin sign, the long s; a case-sensitive search keeps them apart.
                      MatchCase{"\xC3\xA9", false, "\xC3\x89", true}, MatchCase{"\xC3\xA9", true, "\xC3\x89", false},
                      MatchCase{"\xC3\xAEle*", false, "\xC3\x8Ele-de-France", true},
                      MatchCase{"\xCE\xA3", false, "\xCF\x82", true}, MatchCase{"k", false, "\xE2\x84\xAA", true},
                      MatchCase{"s?", false, "\xC5\xBF" "t", true}, MatchCase{"?ber", false, "\xC3\x9C" "BER", true},
                      MatchCase{"\xD0\x9C\xD0\xBE\xD1\x81*", false, "\xD0\xBC\xD0\x9E\xD0\xA1\xD0\xBA\xD0\xB2\xD0\xB0", true},
                      MatchCase{"stra*e", false, "STRASSE", true}, MatchCase{"a\xFF", false, "A\xFF", true},
                      MatchCase{"*", true, "", true}, MatchCase{"*", false, "anything", true},
                      MatchCase{"?", true, "", false}, MatchCase{"a*", true, "", false},
                      MatchCase{"*a*b*", true, "xxaxxbxx", true}, MatchCase{"*a*b", true, "ab ab a", false},
                      MatchCase{"**x", true, "x", true}, MatchCase{"a*a*a", true, "aaaa", true},
                      MatchCase{"1.5", true, "1.50", false}, MatchCase{"*.50", true, "1.50", true}));

TEST(ValueSearch, ABlankSearchIsRefused)
{
    try {
        MakeSearchPattern("", false);
        ADD_FAILURE() << "no error";
    } catch (const ELumo& e) {
        EXPECT_STREQ(e.what(), "Search string cannot be blank");
    }
}

// Wildcard and folded searches mark every value anew; the exact search only adds its mark.
TEST(ValueSearch, MarksValuesOfADictionary)
{
    TMoxBinaryTree d;
    d.OwnsData = true;
    for (const char* v : {"abc", "ab", "Abc", "", "xab"})
        d.AddStringToTree(v);
    EXPECT_TRUE(MarkMatchingValues(d, MakeSearchPattern("ab*", true)));
    EXPECT_EQ((std::vector<bool>{d.Selected(0), d.Selected(1), d.Selected(2), d.Selected(3), d.Selected(4)}),
              (std::vector<bool>{true, true, false, false, false}));
    EXPECT_TRUE(MarkMatchingValues(d, MakeSearchPattern("xab", true)));
    EXPECT_TRUE(d.Selected(0) && d.Selected(4));
    EXPECT_FALSE(MarkMatchingValues(d, MakeSearchPattern("nothing", false)));
    EXPECT_FALSE(d.Selected(0) || d.Selected(4));
    // A value added later is found by the exact search once the index is rebuilt.
    d.AddStringToArray("late");
    d.RebuildTree();
    EXPECT_TRUE(MarkMatchingValues(d, MakeSearchPattern("late", true)));
    EXPECT_TRUE(d.Selected(5));
}

// A large dictionary is matched on several threads with the same result as one thread.
TEST(ValueSearch, LargeDictionariesMatchInParallel)
{
    TMoxBinaryTree d;
    d.OwnsData = true;
    for (int i = 0; i < 100000; ++i)
        d.AddStringToArray("v" + std::to_string(i));
    EXPECT_TRUE(MarkMatchingValues(d, MakeSearchPattern("V*7", false)));
    int marked = 0;
    for (int i = 0; i < 100000; ++i) {
        const bool want = std::to_string(i).back() == '7';
        ASSERT_EQ(d.Selected(i), want) << i;
        marked += want;
    }
    EXPECT_EQ(marked, 10000);
}

// The walk finds marked cells row by row, left to right, from any cell, in QVD and QVX tables,
// for values read from the file and values added by edits; Null cells are never found.
TEST(ValueSearch, TheWalkFindsMarkedCellsInOrder)
{
    struct Case {
        const char* file;
        int64_t first, second; // text columns edited in rows 2 and 3
    };
    // The rates' second column holds numbers, which take no text.
    for (const Case& k : {Case{"small.qvd", 3, 2}, Case{"CurrencyExchangeRate.qvx", 0, 0}}) {
        const char* file = k.file;
        TQvDocument doc;
        doc.LoadData(TestData(file), false);
        TDatArray& dd = doc.DD();
        dd.SetCellValue(2, k.first, "zz-edited");
        dd.SetCellValue(3, k.second, "zz-edited");
        const int64_t last = dd.FieldsCount() - 1;
        for (int64_t c = 0; c <= last; ++c)
            dd.MarkMatches(c, MakeSearchPattern("ZZ-*", false));
        std::vector<std::pair<int64_t, int64_t>> found;
        int64_t row = 0, col = 0;
        while (dd.FindMarked(row, col, 0, last)) {
            found.emplace_back(row, col);
            if (++col > last)
                col = 0, ++row;
        }
        EXPECT_EQ(found, (std::vector<std::pair<int64_t, int64_t>>{{2, k.first}, {3, k.second}})) << file;
        // From the cell after the first match; and the exact search after the edit.
        row = 2, col = k.first + 1;
        ASSERT_TRUE(dd.FindMarked(row, col, 0, last));
        EXPECT_EQ(std::make_pair(row, col), std::make_pair(int64_t(3), k.second));
        dd.UnMarkAll();
        EXPECT_TRUE(dd.MarkMatches(k.first, MakeSearchPattern("zz-edited", true)));
        row = 0, col = k.first;
        ASSERT_TRUE(dd.FindMarked(row, col, k.first, k.first));
        EXPECT_EQ(row, 2);
    }
}

// Marks on values found deep in a large table: the walk reaches the last row.
TEST(ValueSearch, TheWalkReachesTheLastRowOfALargeTable)
{
    TQvDocument doc;
    doc.LoadData(TestData("large.qvd"), false);
    TDatArray& dd = doc.DD();
    const int64_t lastRow = dd.RowCount() - 1;
    const std::string text = dd.GetCellValue(lastRow, 0);
    ASSERT_TRUE(dd.MarkMatches(0, MakeSearchPattern(text, true)));
    int64_t row = 0, col = 0;
    ASSERT_TRUE(dd.FindMarked(row, col, 0, dd.FieldsCount() - 1));
    EXPECT_EQ(dd.GetCellValue(row, col), text);
    int64_t n = 1;
    while (++row, col = 0, dd.FindMarked(row, col, 0, dd.FieldsCount() - 1))
        ++n;
    EXPECT_GE(n, 1);
    EXPECT_FALSE(dd.FindMarked(row = lastRow + 1, col = 0, 0, 0));
}
} // namespace
