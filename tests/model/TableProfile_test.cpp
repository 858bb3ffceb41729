#include "model/TableProfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// A table of one field "F": one byte per record holding the raw index (or no bits at all).
std::string OneFieldQvd(const TempDir& dir, const std::string& name, const std::string& symbols, int noOfSymbols,
                        int bias, int bitWidth, const std::vector<int>& raw, const std::string& type = "UNKNOWN")
{
    // A record's symbol index is its raw number plus the bias, and a negative index is Null. With
    // bias -2, raw 0 and 1 are Nulls and raw 2 is symbol 0. At width 0 no bytes are written and
    // all rows share the index given by the bias, so the row count has to come from the list's
    // length.
    std::string records;
    for (int r : raw)
        if (bitWidth > 0)
            records += char(r);
    const int recordSize = bitWidth > 0 ? 1 : 0;
    const std::string path = dir.file(name + ".qvd");
    WriteFileBytes(path, MakeQvd({RawField{"F", 0, bitWidth, bias, symbols, noOfSymbols, type, ""}}, recordSize,
                                 int64_t(raw.size()), records));
    return path;
}

double NanOfBits(uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// The document ends with this call, so the profile must not refer back to it.
TTableProfile ProfileOf(const std::string& path, size_t top = 10)
{
    TQvDocument doc;
    doc.LoadData(path, false);
    return ProfileTable(doc, top);
}

using Kinds = std::map<std::string, int64_t>;
// Kinds without rows are left out, so an expected map names just the kinds that occur.
Kinds KindsOf(const TFieldProfile& f)
{
    Kinds k;
    for (int i = 0; i < vkKindCount; ++i)
        if (f.Kinds[size_t(i)])
            k[ValueKindName(TValueKind(i))] = f.Kinds[size_t(i)];
    return k;
}
} // namespace

TEST(TableProfile, FieldCases)
{
    struct Case {
        const char* name;
        std::string symbols;
        int noOfSymbols, bias, bitWidth;
        std::vector<int> raw;
        std::string type;
        int64_t distinct, nulls, empty;
        Kinds kinds;
        std::vector<std::pair<std::string, int64_t>> top;
        std::optional<double> min, max;
        std::optional<std::string> shortest, longest;
    };
    const std::vector<Case> cases = {
        {"only_nulls", "", 0, -2, 0, {0, 0, 0}, "UNKNOWN", 0, 3, 0, {}, {}, {}, {}, {}, {}},
        {"single_value_width_0", SymInt(7), 1, 0, 0, {0, 0, 0, 0}, "INTEGER", 1, 0, 0, {{"integer", 4}},
         {{"7", 4}}, 7, 7, "7", "7"},
        {"mixed_kinds", SymInt(1) + SymDouble(2.5) + SymText("x") + SymIntText(3, "three"), 4, 0, 8,
         {0, 1, 1, 2, 3, 3, 3}, "UNKNOWN", 4, 0, 0, {{"integer", 1}, {"number", 2}, {"text", 1}, {"dual", 3}},
         {{"three", 3}, {"2.5", 2}, {"1", 1}, {"x", 1}}, 1, 3, "1", "three"},
        {"empty_text_beside_nulls", SymText("") + SymText("ab"), 2, -2, 8, {0, 2, 2, 3, 1}, "ASCII", 2, 2, 2,
         {{"text", 3}}, {{"", 2}, {"ab", 1}}, {}, {}, "", "ab"},
        // The same number and text stored twice is one value; its rows count together.
        {"a_value_stored_twice", SymInt(5) + SymText("q") + SymInt(5), 3, 0, 8, {0, 2, 2, 1}, "UNKNOWN", 2, 0, 0,
         {{"integer", 3}, {"text", 1}}, {{"5", 3}, {"q", 1}}, 5, 5, "5", "5"},
        {"a_number_stored_twice", SymInt(5) + SymInt(6) + SymInt(5), 3, 0, 8, {0, 2, 2, 1}, "UNKNOWN", 2, 0, 0,
         {{"integer", 4}}, {{"5", 3}, {"6", 1}}, 5, 6, "5", "5"},
        // The same number with another text is another value.
        {"same_number_other_text", SymDoubleText(1, "1.0") + SymDoubleText(1, "1.00"), 2, 0, 8, {0, 1, 1},
         "UNKNOWN", 2, 0, 0, {{"dual", 3}}, {{"1.00", 2}, {"1.0", 1}}, 1, 1, "1.0", "1.00"},
        // Plain doubles: a whole one is an integer; one stored twice is one value.
        {"plain_doubles", SymDouble(2) + SymDouble(2.5) + SymDouble(-0.125) + SymDouble(2.5), 4, 0, 8,
         {0, 1, 2, 3, 3}, "REAL", 3, 0, 0, {{"integer", 1}, {"number", 4}}, {{"2.5", 3}, {"2", 1}, {"-0.125", 1}},
         -0.125, 2.5, "2", "-0.125"},
        // Unused symbols are not values of the table.
        {"unused_symbol", SymText("used") + SymText("unused"), 2, 0, 8, {0, 0}, "UNKNOWN", 1, 0, 0, {{"text", 2}},
         {{"used", 2}}, {}, {}, "used", "used"},
        // Values are grouped before the rows are counted: a value stored twice whose first symbol
        // no row uses is shown by the first one used, with the rows of all of them.
        {"stored_twice_first_unused", SymInt(5) + SymInt(6) + SymInt(5) + SymInt(5), 4, 0, 8, {2, 1, 3, 2},
         "INTEGER", 2, 0, 0, {{"integer", 4}}, {{"5", 3}, {"6", 1}}, 5, 6, "6", "6"},
        {"text_stored_three_times_first_unused", SymText("q") + SymText("q") + SymText("r") + SymText("q"), 4, 0, 8,
         {3, 1, 2, 3}, "ASCII", 2, 0, 0, {{"text", 4}}, {{"q", 3}, {"r", 1}}, {}, {}, "q", "q"},
        {"only_the_unused_symbol_stored_twice", SymDouble(1.5) + SymDouble(1.5) + SymDouble(2.25), 3, 0, 8,
         {2, 2}, "REAL", 1, 0, 0, {{"number", 2}}, {{"2.25", 2}}, 2.25, 2.25, "2.25", "2.25"},
        // NaNs of other bits all show as NAN: one value, whether the field holds plain numbers
        // only or a text beside them.
        {"nans_of_other_bits", SymDouble(NanOfBits(0x7ff8000000000000ull)) + SymDouble(NanOfBits(0xfff8000000000001ull)),
         2, 0, 8, {0, 1, 1}, "REAL", 1, 0, 0, {{"number", 3}}, {{"NAN", 3}}, {}, {}, "NAN", "NAN"},
        {"nans_of_other_bits_beside_a_text",
         SymDouble(NanOfBits(0x7ff8000000000000ull)) + SymDouble(NanOfBits(0xfff8000000000001ull)) + SymText("t"), 3, 0,
         8, {0, 1, 1, 2}, "UNKNOWN", 2, 0, 0, {{"number", 3}, {"text", 1}}, {{"NAN", 3}, {"t", 1}}, {}, {}, "t", "NAN"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TTableProfile t =
            ProfileOf(OneFieldQvd(dir, c.name, c.symbols, c.noOfSymbols, c.bias, c.bitWidth, c.raw, c.type));
        ASSERT_EQ(t.Fields.size(), 1u);
        const TFieldProfile& f = t.Fields[0];
        EXPECT_EQ(t.Rows, int64_t(c.raw.size()));
        EXPECT_EQ(f.Distinct, c.distinct);
        EXPECT_EQ(f.Nulls, c.nulls);
        EXPECT_EQ(f.Empty, c.empty);
        EXPECT_EQ(KindsOf(f), c.kinds);
        std::vector<std::pair<std::string, int64_t>> top;
        for (const TProfileValue& v : f.Top)
            top.emplace_back(v.Text, v.Count);
        EXPECT_EQ(top, c.top);
        EXPECT_EQ(f.Min.has_value(), c.min.has_value());
        if (f.Min && c.min) {
            EXPECT_EQ(f.Min->Number, *c.min);
        }
        if (f.Max && c.max) {
            EXPECT_EQ(f.Max->Number, *c.max);
        }
        EXPECT_EQ(f.Shortest, c.shortest);
        EXPECT_EQ(f.Longest, c.longest);
        // Symbol table plus one byte per record (or no bits at all).
        EXPECT_EQ(f.Bytes, int64_t(c.symbols.size()) + (c.bitWidth ? int64_t(c.raw.size()) : 0));
        EXPECT_EQ(t.RecordBytes + t.HeaderBytes + int64_t(c.symbols.size()), t.FileBytes);
    }
}

// A field large enough to be measured in several runs of symbols (of 2^18): values stored twice
// within a run and across runs, some at a run's first symbol, still count once, their rows with
// the first.
TEST(TableProfile, ValuesStoredTwiceAcrossRunsOfSymbols)
{
    // Runs start at symbols 0, 262,144 and 524,288, so this number gives two full runs and a
    // shorter third.
    constexpr int32_t n = 600000;
    std::string symbols, records;
    for (int32_t s = 0; s < n; ++s) {
        // Symbol 300,000 repeats a value of the run before it, 524,288 does the same as the first
        // symbol of its run, and 400,000 repeats the first value of its own run.
        const int32_t v = s == 300000 || s == 524288 ? 0 : s == 400000 ? 262144 : s;
        symbols += SymInt(v);
        // Every symbol in one row, symbol 524,288 in two more.
        for (int k = 0; k < (s == 524288 ? 3 : 1); ++k)
            records += std::string{char(s & 0xFF), char((s >> 8) & 0xFF), char((s >> 16) & 0xFF)};
    }
    TempDir dir;
    const std::string path = dir.file("runs.qvd");
    // Indexes go beyond two bytes, so a record is three bytes, lowest first, and the row count is
    // the length divided by 3.
    WriteFileBytes(path, MakeQvd({RawField{"F", 0, 24, 0, symbols, n, "INTEGER", ""}}, 3,
                                 int64_t(records.size() / 3), records));
    const TTableProfile t = ProfileOf(path, 3);
    ASSERT_EQ(t.Fields.size(), 1u);
    const TFieldProfile& f = t.Fields[0];
    // Three symbols repeat earlier values, which leaves n - 3. The rows are n plus the two extra
    // ones.
    EXPECT_EQ(f.Distinct, n - 3);
    EXPECT_EQ(KindsOf(f), (Kinds{{"integer", n + 2}}));
    std::vector<std::pair<std::string, int64_t>> top;
    for (const TProfileValue& v : f.Top)
        top.emplace_back(v.Text, v.Count);
    // The value 0 has one row from symbol 0, one from 300,000 and three from 524,288, so 5. After
    // 262144 with 2, all others have one row, and the earliest symbol, 1, takes the last place.
    EXPECT_EQ(top, (std::vector<std::pair<std::string, int64_t>>{{"0", 5}, {"262144", 2}, {"1", 1}}));
    ASSERT_TRUE(f.Min && f.Max);
    EXPECT_EQ(f.Min->Number, 0);
    EXPECT_EQ(f.Max->Number, n - 1);
}

TEST(TableProfile, DatesAndTimestampsOfADateField)
{
    TempDir dir;
    const std::string path = OneFieldQvd(dir, "dates", SymInt(45000) + SymDouble(45000.75) + SymDoubleText(44000, "x"),
                                         3, 0, 8, {0, 0, 1, 2}, "DATE");
    TQvDocument doc;
    doc.LoadData(path, false);
    const TTableProfile t = ProfileTable(doc, 2);
    const TFieldProfile& f = t.Fields[0];
    // In a DATE field the fraction decides: 45000.75 is a timestamp and whole numbers are dates.
    // The value with the text "x" also counts as a date, which makes 3.
    EXPECT_EQ(KindsOf(f), (Kinds{{"date", 3}, {"timestamp", 1}}));
    ASSERT_TRUE(f.Min && f.Max);
    EXPECT_EQ(f.Min->Number, 44000);
    // The smallest value is found by number but shown with the text stored beside it.
    EXPECT_EQ(f.Min->Text, "x");
    EXPECT_EQ(f.Max->Number, 45000.75);
    EXPECT_EQ(f.Max->Text, doc.DD().GetCellValue(2, 0)); // as the grid shows it
    ASSERT_EQ(f.Top.size(), 2u);
    EXPECT_EQ(f.Top[0].Text, doc.DD().GetCellValue(0, 0));
    EXPECT_EQ(f.Top[0].Count, 2);
}

// Every shared test file against counts taken cell by cell through the table, loaded whole and
// in part (the first rows leave most symbols of the dictionaries unused).
TEST(TableProfile, SharedFilesAgainstCountsOfEveryCell)
{
    for (const bool partial : {false, true})
    for (const char* name : {"small.qvd", "medium.qvd", "large.qvd", "empty_qvd.qvd", "CurrencyExchangeRate.qvx",
                             "test_expressor_single.qvx"}) {
        SCOPED_TRACE(std::string(name) + (partial ? ", partial" : ""));
        TQvDocument doc;
        doc.FRecordsToLoad = 50;
        doc.LoadData(TestData(name), partial);
        const TTableProfile t = ProfileTable(doc, 5);
        const TDatArray& dd = doc.DD();
        ASSERT_EQ(t.Fields.size(), size_t(dd.FieldsCount()));
        int64_t bytes = 0;
        for (int32_t c = 0; c < dd.FieldsCount(); ++c) {
            SCOPED_TRACE(dd.FieldName(c));
            int64_t nulls = 0, empty = 0;
            std::set<std::string> values;          // type, text and number as the status bar tells them
            std::map<std::string, int64_t> byText; // rows per display text
            for (int64_t r = 0; r < dd.RowCount(); ++r) {
                if (dd.GetCellID(r, c) < 0) {
                    ++nulls;
                    continue;
                }
                const std::string text = dd.GetCellValue(r, c);
                empty += text.empty();
                values.insert(dd.GetMetaData(r, c));
                ++byText[text];
            }
            const TFieldProfile& f = t.Fields[size_t(c)];
            EXPECT_EQ(f.Nulls, nulls);
            EXPECT_EQ(f.Empty, empty);
            EXPECT_EQ(f.Distinct, int64_t(values.size()));
            int64_t kinds = 0;
            for (int64_t k : f.Kinds)
                kinds += k;
            EXPECT_EQ(kinds + nulls, dd.RowCount());
            // The most frequent counts; each top value holds as many rows as counted.
            std::vector<int64_t> counts;
            for (const auto& [text, n] : byText)
                counts.push_back(n);
            std::sort(counts.rbegin(), counts.rend());
            counts.resize(std::min<size_t>(counts.size(), 5));
            ASSERT_EQ(f.Top.size(), counts.size());
            for (size_t k = 0; k < counts.size(); ++k) {
                EXPECT_EQ(f.Top[k].Count, counts[k]);
                EXPECT_EQ(byText[f.Top[k].Text], f.Top[k].Count) << f.Top[k].Text;
            }
            if (f.Min && f.Max) {
                EXPECT_LE(f.Min->Number, f.Max->Number);
            }
            bytes += std::max<int64_t>(f.Bytes, 0);
        }
        EXPECT_LE(bytes + t.HeaderBytes, t.FileBytes);
        if (t.Qvd) {
            EXPECT_GE(bytes, t.FileBytes - t.HeaderBytes - t.RecordBytes);
        }
    }
}
