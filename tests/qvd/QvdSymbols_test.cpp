#include <gtest/gtest.h>

#include "foundation/MoxErrors.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
struct SymbolCase {
    const char* name;
    std::string symbols;
    int count;
    bool dateColumn;
    std::vector<std::string> texts;
};

TFormatSettings CommaDot()
{
    TFormatSettings fs = TFormatSettings::English();
    fs.DecimalSeparator = ",";
    fs.TimeSeparator = ".";
    return fs;
}

std::unique_ptr<LoadedQvd> LoadBytes(TempDir& dir, const std::string& bytes,
                                     const TFormatSettings& fs = TFormatSettings::English(), size_t partBytes = 0)
{
    WriteFileBytes(dir.file("t.qvd"), bytes);
    return std::make_unique<LoadedQvd>(dir.file("t.qvd"), fs, partBytes);
}
} // namespace

class QvdSymbolTextTest : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(QvdSymbolTextTest, DisplayTexts)
{
    const SymbolCase& c = GetParam();
    TempDir dir;
    RawField f{"F", 0, 8, 0, c.symbols, c.count, c.dateColumn ? "DATE" : "UNKNOWN", ""};
    auto t = LoadBytes(dir, MakeQvd({f}, 1, 1, std::string(1, '\0')));
    const TMoxBinaryTree& v = *t->qvd.Store().Fields[0].Values;
    ASSERT_EQ(v.Count(), int32_t(c.texts.size()));
    for (int32_t i = 0; i < v.Count(); ++i)
        EXPECT_EQ(v.StrValue(i), c.texts[size_t(i)]) << c.name << " symbol " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QvdSymbolTextTest,
    ::testing::Values(
        SymbolCase{"texts", SymText("") + SymText("ab") + SymText("\xC3\xA9"), 3, false, {"", "ab", "\xC3\xA9"}},
        SymbolCase{"integers", SymInt(0) + SymInt(-42) + SymInt(2147483647), 3, false, {"0", "-42", "2147483647"}},
        SymbolCase{"doubles", SymDouble(1.5) + SymDouble(3) + SymDouble(0.1 + 0.2) + SymDouble(-1e20), 4, false,
                   {"1.5", "3", "0.3", "-1E20"}},
        SymbolCase{"duals_show_their_text", SymIntText(7, "007") + SymDoubleText(0.665, "0.6650"), 2, false,
                   {"007", "0.6650"}},
        SymbolCase{"date_integers", SymInt(43831) + SymInt(2000000) + SymInt(-693594), 3, true,
                   {"2020-01-01 00:00:00.000", "2000000", "-693594"}},
        SymbolCase{"date_doubles", SymDouble(41705.4619126157) + SymDouble(1e7) + SymDouble(-1.25), 3, true,
                   {"2014-03-07 11:05:09.250", "10000000", "1899-12-29 06:00:00.000"}},
        SymbolCase{"date_duals_show_their_text", SymDoubleText(43831, "1/1/2020"), 1, true, {"1/1/2020"}},
        SymbolCase{"unknown_type_is_a_double", std::string(1, '\x09') + SymDouble(2.5).substr(1), 1, false, {"2.5"}}),
    [](const auto& info) { return info.param.name; });

TEST(QvdSymbols, NumbersAndDatesFollowTheLocale)
{
    TempDir dir;
    auto t = LoadBytes(dir,
                       MakeQvd({RawField{"N", 0, 4, 0, SymDouble(1.5), 1, "UNKNOWN", ""},
                                RawField{"D", 4, 4, 0, SymDouble(41705.5), 1, "TIMESTAMP", ""}},
                               1, 1, std::string(1, '\0')),
                       CommaDot());
    EXPECT_EQ(t->qvd.Store().Fields[0].Values->StrValue(0), "1,5");
    EXPECT_EQ(t->qvd.Store().Fields[1].Values->StrValue(0), "2014-03-07 12.00.00.000");
}

TEST(QvdSymbols, TypeBookkeepingAndRecordIds)
{
    TempDir dir;
    auto t = LoadBytes(dir,
                       MakeQvd({RawField{"IntThenText", 0, 2, 0, SymInt(1) + SymText("ab") + SymText("c"), 3},
                                RawField{"DualFirst", 2, 2, 0, SymIntText(7, "007") + SymDouble(2), 2},
                                RawField{"DateInts", 4, 2, 0, SymInt(43831) + SymInt(2000000), 2, "DATE"},
                                RawField{"Empty", 6, 0, -2, "", 0},
                                RawField{"Stable", 6, 2, 0, SymText("x") + SymText("y"), 2}},
                               1, 1, std::string(1, '\0')));
    const auto& F = t->qvd.Store().Fields;
    EXPECT_EQ(F[0].Kinds.FFieldType, 1);
    EXPECT_FALSE(F[0].Kinds.FFieldTypeStable);
    EXPECT_EQ(F[0].ValFieldType, dftString);
    EXPECT_TRUE(F[0].Kinds.Has32bitInteger);
    EXPECT_TRUE(F[0].Kinds.HasUTF8String);
    EXPECT_EQ(F[0].Values->RecordId(0), 0);
    EXPECT_EQ(F[0].Values->RecordId(1), 5);
    EXPECT_EQ(F[0].Values->RecordId(2), 9);
    EXPECT_EQ(F[1].ValFieldType, dftFloat);
    EXPECT_TRUE(F[1].Kinds.Has32BitIntegerPlusString);
    EXPECT_TRUE(F[1].Kinds.HasDouble);
    EXPECT_EQ(F[2].ValFieldType, dftDate);
    EXPECT_TRUE(F[2].Kinds.Has32BitIntegerPlusDate);
    EXPECT_FALSE(F[2].Kinds.Has32bitInteger); // the one shown as a number sets no flag
    EXPECT_EQ(F[3].Values->Count(), 0);
    EXPECT_FALSE(F[3].Kinds.HasDouble);
    EXPECT_TRUE(F[4].Kinds.FFieldTypeStable);
    EXPECT_EQ(F[4].ValFieldType, dftString);
}

TEST(QvdSymbols, ProgressPerColumnAndNoReadForEmptyTables)
{
    TempDir dir;
    WriteFileBytes(dir.file("t.qvd"), MakeQvd({RawField{"A", 0, 4, 0, SymText("x"), 1},
                                               RawField{"B", 4, 4, 0, SymText("y"), 1}},
                                              1, 1, std::string(1, '\0')));
    TQvdFile q;
    OpenQvd(q, dir.file("t.qvd"));
    std::vector<std::string> calls;
    EXPECT_TRUE(q.ReadValuesLUMO([&](const std::string& s, int32_t v, int32_t m) {
        calls.push_back(s + " " + std::to_string(v) + "/" + std::to_string(m));
    }));
    EXPECT_EQ(calls, (std::vector<std::string>{"Reading: A 0/1", "Reading: B 1/1"}));
}

TEST(QvdSymbols, RealFilesReadWithTheRightValues)
{
    struct Expect {
        const char* file;
        int64_t row;
        std::vector<std::optional<std::string>> cells;
    };
    const std::optional<std::string> Null;
    const std::vector<Expect> cases = {
        {"small.qvd", 0, {"1", "NULL", "Adjustable Race", "NA", "NULL", "NULL", "NULL", "0"}},
        {"small.qvd", 605, {"606", "2", "Road-750 Black, 52", "Black", "539.99", "52", "20.42", "4"}},
        {"medium.qvd", 0, {"11000", "26", Null, "Jon", "Yang", "1966-04-08 00:00:00.000", "M", Null, "M",
                           "jon24@adventure-works.com", "90000", "2", "Professional"}},
        {"medium.qvd", 18483, {"29483", "217", Null, "J\xC3\xA9sus", "Navarro", "1959-12-08 00:00:00.000", "M", Null,
                               "M", "j\xC3\xA9sus9@adventure-works.com", "30000", "0", "Clerical"}},
        {"large.qvd", 0, {"310", "21768", "SO43697", "1", "1", "0", "3578.27", "286.2616", "89.4568",
                          "2014-05-05 00:00:00.000", "2014-05-12 00:00:00.000"}},
        {"large.qvd", 60397, {"225", "18759", "SO75123", "3", "1", "0", "8.99", "0.7192", "0.2248",
                              "2017-06-04 00:00:00.000", "2017-06-11 00:00:00.000"}},
    };
    std::map<std::string, std::unique_ptr<LoadedQvd>> loaded;
    for (const Expect& e : cases) {
        auto& t = loaded[e.file];
        if (!t)
            t = std::make_unique<LoadedQvd>(TestData(e.file));
        ASSERT_EQ(size_t(t->qvd.Store().NumberOfFields()), e.cells.size()) << e.file;
        for (size_t f = 0; f < e.cells.size(); ++f)
            EXPECT_EQ(t->Cell(e.row, int32_t(f)), e.cells[f]) << e.file << " row " << e.row << " field " << f;
    }
    // Null cells of medium.qvd: Title and Suffix.
    const LoadedQvd& m = *loaded["medium.qvd"];
    int64_t nulls = 0;
    for (int64_t r = 0; r < m.qvd.NoOfRecords; ++r)
        for (int32_t f = 0; f < m.qvd.Store().NumberOfFields(); ++f)
            nulls += m.Symbol(r, f) < 0;
    EXPECT_EQ(nulls, 36864);
}

namespace {
// Symbol tables of a megabyte and more are mapped and scanned through a window read from the
// file, and read in parts on several threads when large: symbols that a window or a part cuts,
// symbols longer than a window, a fixed-size column broken only far into its table, numbers whose
// bytes hold zeros (a part's guessed start falls out of step there), and damage near the end must
// read as a table read whole does.
struct LargeTableCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> symbols; // raw bytes, display text
    int extraSymbols = 0;                                      // NoOfSymbols claims more (or fewer) than there are
    std::string error;                                         // expected in the message, or empty
    std::string type = "UNKNOWN";                              // DATE: a date column
};
void PrintTo(const LargeTableCase& c, std::ostream* os) { *os << c.name; }

std::vector<LargeTableCase> LargeTableCases()
{
    auto text = [](const std::string& t) { return std::pair{SymText(t), t}; };
    std::vector<LargeTableCase> cases;
    LargeTableCase texts{"TextsAcrossWindows", {}};
    for (int i = 0; i < 80000; ++i)
        texts.symbols.push_back(text("v" + std::to_string(i) + std::string(size_t(i % 37), 'x')));
    cases.push_back(texts);
    cases.push_back({"TextsLongerThanAWindow",
                     {text("a"), text(std::string(600000, 'b')),
                      {SymIntText(7, std::string(500000, 'c')), std::string(500000, 'c')}, text("d")}});
    LargeTableCase numbers{"NumbersWithAShortTextAtTheEnd", {}};
    for (int i = 0; i < 300000; ++i)
        numbers.symbols.push_back({SymInt(i), std::to_string(i)});
    numbers.symbols.push_back(text("N/A")); // five bytes, as long as a number
    cases.push_back(numbers);
    LargeTableCase cut{"LastTextWithoutItsZeroByte", {}, 0, "runs past the end of its symbol table"};
    for (int i = 0; i < 60000; ++i)
        cut.symbols.push_back(text("row " + std::to_string(i) + std::string(12, 'y')));
    cut.symbols.back().first.pop_back();
    cases.push_back(cut);
    cases.push_back({"MoreSymbolsClaimedThanThereAre", texts.symbols, 1, "lies past the end of its symbol table"});
    // Half the bytes in long texts, half in texts of one letter: a part among the short ones
    // holds far more symbols than its share of the table, first or last.
    LargeTableCase shortLast{"ShortTextsAfterLongOnes", {}};
    for (int i = 0; i < 300; ++i)
        shortLast.symbols.push_back(text(std::to_string(i) + std::string(2000, 'L')));
    for (int i = 0; i < 200000; ++i)
        shortLast.symbols.push_back(text(std::string(1, char('a' + i % 26))));
    cases.push_back(shortLast);
    LargeTableCase shortFirst{"ShortTextsBeforeLongOnes", {}};
    shortFirst.symbols.assign(shortLast.symbols.begin() + 300, shortLast.symbols.end());
    shortFirst.symbols.insert(shortFirst.symbols.end(), shortLast.symbols.begin(), shortLast.symbols.begin() + 300);
    cases.push_back(shortFirst);
    // Duals and numbers of one size and another, their bytes full of zeros and of bytes that
    // open symbols: a start guessed after a zero byte is mostly out of step.
    LargeTableCase mixed{"DualsAndNumbersFullOfZeros", {}};
    for (int i = 0; i < 200000; ++i) {
        switch (i % 5) {
        case 0: mixed.symbols.push_back({SymIntText(i * 256, "\x01\x05"), "\x01\x05"}); break;
        case 1: mixed.symbols.push_back({SymDouble(1.5), "1.5"}); break;
        case 2: mixed.symbols.push_back({SymInt(i % 7), std::to_string(i % 7)}); break;
        case 3: mixed.symbols.push_back({SymDoubleText(2, ""), ""}); break;
        default: mixed.symbols.push_back(text(i % 2 ? "" : "\x04\x06"));
        }
    }
    cases.push_back(mixed);
    // Numbers only, whose bytes read as texts from a start out of step: no text in the field.
    LargeTableCase looksLikeText{"NumbersWhoseBytesLookLikeTexts", {}};
    for (int i = 0; i < 220000; ++i)
        looksLikeText.symbols.push_back(i % 7 ? std::pair{SymInt(0x0400 + 0x100 * (i % 3)), std::to_string(0x0400 + 0x100 * (i % 3))}
                                              : std::pair{SymDouble(0.25), std::string("0.25")});
    cases.push_back(looksLikeText);
    // A start guessed after a zero inside a dual's number reads a few symbols of kinds the field
    // does not have (a double here) before it falls in step: they are not the field's kinds.
    LargeTableCase inStep{"DualsWhoseNumbersHoldZeros", {}};
    for (int i = 0; i < 200000; ++i)
        inStep.symbols.push_back(i % 2 ? text("y") : std::pair{SymIntText(0x06010002, "ab"), std::string("ab")});
    cases.push_back(inStep);
    // Symbols after the ones claimed are not read: their kind (a text here) is not the field's.
    LargeTableCase fewer{"FewerSymbolsClaimedThanThereAre", {}, -1};
    for (int i = 0; i < 250000; ++i)
        fewer.symbols.push_back({i % 3 ? SymInt(i) : SymDouble(i + 0.5), i % 3 ? std::to_string(i) : std::to_string(i) + ".5"});
    fewer.symbols.push_back(text("after the last"));
    cases.push_back(fewer);
    // A header that claims a few symbols of a large table: the rest is not read, whatever it is.
    LargeTableCase few{"FarFewerSymbolsClaimedThanThereAre", {}};
    for (int i = 0; i < 10; ++i)
        few.symbols.push_back({SymInt(i), std::to_string(i)});
    for (int i = 0; i < 150000; ++i)
        few.symbols.push_back(text("not claimed " + std::to_string(i)));
    few.extraSymbols = 10 - int(few.symbols.size());
    cases.push_back(few);
    // A date column whose numbers show as dates only far into the table, after texts.
    LargeTableCase dates{"DatesAfterTexts", {}, 0, "", "DATE"};
    for (int i = 0; i < 90000; ++i)
        dates.symbols.push_back(text("no date " + std::to_string(i)));
    dates.symbols.push_back({SymInt(43831), "2020-01-01 00:00:00.000"});
    dates.symbols.push_back({SymDouble(43832), "2020-01-02 00:00:00.000"});
    cases.push_back(dates);
    return cases;
}

void ExpectSameKinds(const TQvdField& a, const TQvdField& b)
{
    EXPECT_EQ(a.Kinds.FFieldType, b.Kinds.FFieldType);
    EXPECT_EQ(a.Kinds.FFieldTypeStable, b.Kinds.FFieldTypeStable);
    EXPECT_EQ(a.ValFieldType, b.ValFieldType);
    EXPECT_EQ(a.Kinds.HasUTF8String, b.Kinds.HasUTF8String);
    EXPECT_EQ(a.Kinds.Has32BitIntegerPlusString, b.Kinds.Has32BitIntegerPlusString);
    EXPECT_EQ(a.Kinds.HasDoublePlusString, b.Kinds.HasDoublePlusString);
    EXPECT_EQ(a.Kinds.Has32BitIntegerPlusDate, b.Kinds.Has32BitIntegerPlusDate);
    EXPECT_EQ(a.Kinds.Has32bitInteger, b.Kinds.Has32bitInteger);
    EXPECT_EQ(a.Kinds.HasDoublePlusDate, b.Kinds.HasDoublePlusDate);
    EXPECT_EQ(a.Kinds.HasDouble, b.Kinds.HasDouble);
}
} // namespace

class QvdLargeSymbolTableTest : public ::testing::TestWithParam<LargeTableCase> {};

TEST_P(QvdLargeSymbolTableTest, ReadsAsAWholeTableDoes)
{
    const LargeTableCase& c = GetParam();
    std::string bytes;
    for (const auto& s : c.symbols)
        bytes += s.first;
    ASSERT_GE(bytes.size(), size_t(1) << 20) << "large enough to be mapped";
    const int count = int(c.symbols.size()) + c.extraSymbols;
    TempDir dir;
    const std::string file = MakeQvd({RawField{"F", 0, 0, 0, bytes, count, c.type}}, 1, 1, std::string(1, '\0'));
    // Texts are the field's kind where a symbol read is a text.
    bool hasText = false;
    for (size_t j = 0; j < c.symbols.size() && j < size_t(count); ++j)
        hasText |= c.symbols[j].first[0] == '\x04';
    std::unique_ptr<LoadedQvd> whole;
    // Whole, then in parts of a few sizes (odd ones: their ends fall anywhere in a symbol).
    for (const size_t part : {size_t(1) << 30, size_t(1000), size_t(4099), size_t(65537), size_t(300007)}) {
        SCOPED_TRACE("parts of " + std::to_string(part) + " bytes");
        if (!c.error.empty()) {
            try {
                LoadBytes(dir, file, TFormatSettings::English(), part);
                ADD_FAILURE() << "no error";
            } catch (const EReader& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
            continue;
        }
        auto t = LoadBytes(dir, file, TFormatSettings::English(), part);
        const TMoxBinaryTree& values = *t->qvd.Store().Fields[0].Values;
        ASSERT_EQ(values.Count(), count);
        for (int j = 0; j < count; ++j)
            ASSERT_EQ(values.StrValue(j), c.symbols[size_t(j)].second) << "symbol " << j;
        EXPECT_EQ(t->qvd.Store().Fields[0].Kinds.HasUTF8String, hasText);
        if (!whole) {
            // A re-save copies the table as it was read.
            SaveShared(*t, dir.file("again.qvd"));
            const std::string again = ReadFileBytes(dir.file("again.qvd"));
            std::string kept; // the symbols claimed
            for (int j = 0; j < count; ++j)
                kept += c.symbols[size_t(j)].first;
            EXPECT_NE(again.find(kept), std::string::npos);
            whole = std::move(t);
            continue;
        }
        ExpectSameKinds(t->qvd.Store().Fields[0], whole->qvd.Store().Fields[0]);
        for (int j = 0; j < count; ++j)
            ASSERT_EQ(values.RecordId(j), whole->qvd.Store().Fields[0].Values->RecordId(j)) << "symbol " << j;
    }
}

INSTANTIATE_TEST_SUITE_P(QvdSymbols, QvdLargeSymbolTableTest, ::testing::ValuesIn(LargeTableCases()),
                         [](const auto& info) { return std::string(info.param.name); });
