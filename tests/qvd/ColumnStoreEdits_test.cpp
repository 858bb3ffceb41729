#include <gtest/gtest.h>

#include "foundation/MoxErrors.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
// One column of the given symbols, one row pointing at symbol 0.
std::unique_ptr<LoadedQvd> Column(TempDir& dir, const std::string& symbols, int count, const char* type = "UNKNOWN")
{
    WriteFileBytes(dir.file("t.qvd"),
                   MakeQvd({RawField{"F", 0, 8, 0, symbols, count, type, ""}}, 1, 1, std::string(1, '\0')));
    return std::make_unique<LoadedQvd>(dir.file("t.qvd"));
}

std::string Appended(const TQvdField& f, size_t before)
{
    return Hex(std::string(reinterpret_cast<const char*>(f.ValuesBuffer().data()) + before, f.ValuesBuffer().size() - before));
}
} // namespace

struct EditCase {
    const char* name;
    std::string symbols;
    int count;
    const char* type;
    int32_t oldSymbol; // -1: the cell is Null
    const char* text;
    const char* appended; // hex of the new symbol's bytes
};

class ColumnStoreEditTest : public ::testing::TestWithParam<EditCase> {};

TEST_P(ColumnStoreEditTest, NewSymbolBytesFollowTheReplacedSymbolOrTheColumn)
{
    const EditCase& c = GetParam();
    TempDir dir;
    auto t = Column(dir, c.symbols, c.count, c.type);
    TQvdField& f = t->qvd.Store().Fields[0];
    const size_t before = f.ValuesBuffer().size();
    const int32_t old = c.oldSymbol < 0 ? -1 : f.Values->RecordId(c.oldSymbol);
    const uint32_t symbol = t->qvd.Store().EditFieldValue(0, old, c.text);
    EXPECT_EQ(Appended(f, before), c.appended);
    EXPECT_EQ(f.Values->Count(), c.count + 1);
    EXPECT_EQ(symbol, uint32_t(c.count));
    EXPECT_EQ(f.Values->StrValue(c.count), c.text);
    EXPECT_EQ(f.Values->RecordId(c.count), int32_t(before));
    EXPECT_EQ(f.Values->EntryCount(c.count), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColumnStoreEditTest,
    ::testing::Values(
        EditCase{"integer", SymInt(1), 1, "UNKNOWN", 0, "42", "01 2A 00 00 00"},
        EditCase{"text", SymText("x"), 1, "UNKNOWN", 0, "Ab", "04 41 62 00"},
        EditCase{"dual_number", SymDoubleText(2, "2"), 1, "UNKNOWN", 0, "1.5",
                 "06 00 00 00 00 00 00 F8 3F 31 2E 35 00"},
        EditCase{"null_in_dual_column", SymDoubleText(2, "2"), 1, "UNKNOWN", -1, "3", "06 00 00 00 00 00 00 08 40 33 00"},
        EditCase{"text_in_integer_column", SymInt(1) + SymText("x"), 2, "UNKNOWN", 1, "7", "01 07 00 00 00"},
        EditCase{"date_double", SymDouble(43831), 1, "DATE", 0, "2020-01-02", "02 00 00 00 00 00 67 E5 40"},
        // An integer date column takes a whole day as an integer and a time of day as a double.
        EditCase{"date_integer_day", SymInt(43831), 1, "DATE", 0, "2020-01-02", "01 38 AB 00 00"},
        EditCase{"date_integer_with_time", SymInt(43831), 1, "DATE", 0, "2020-01-02 12:00",
                 "02 00 00 00 00 10 67 E5 40"}),
    [](const auto& info) { return info.param.name; });

TEST(ColumnStoreEdit, ExistingTextsAreReusedAndCounted)
{
    TempDir dir;
    auto t = Column(dir, SymText("a") + SymText("b"), 2);
    TQvdField& f = t->qvd.Store().Fields[0];
    const size_t before = f.ValuesBuffer().size();
    f.NumberOfUnusedValues = 1;
    EXPECT_EQ(t->qvd.Store().EditFieldValue(0, f.Values->RecordId(0), "b"), 1u);
    EXPECT_EQ(f.ValuesBuffer().size(), before);
    EXPECT_EQ(f.Values->Count(), 2);
    EXPECT_EQ(f.Values->EntryCount(1), 1);
    EXPECT_EQ(f.NumberOfUnusedValues, 0); // the symbol is in use again
    t->qvd.Store().EditFieldValue(0, f.Values->RecordId(0), "c");
    EXPECT_EQ(f.Values->StrValue(0), "a"); // the replaced symbol stays
}

TEST(ColumnStoreEdit, FailedConversionsLeaveTheColumnAlone)
{
    TempDir dir;
    auto t = Column(dir, SymInt(1), 1);
    TQvdField& f = t->qvd.Store().Fields[0];
    const size_t before = f.ValuesBuffer().size();
    EXPECT_THROW(t->qvd.Store().EditFieldValue(0, 0, "x"), EConvertError);
    EXPECT_EQ(f.ValuesBuffer().size(), before);
    EXPECT_EQ(f.Values->Count(), 1);

    TempDir dir2;
    auto d = Column(dir2, SymDouble(43831), 1, "DATE");
    try {
        d->qvd.Store().EditFieldValue(0, 0, "soon");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "'SOON' is not a valid date and/or time (format: YYYY-MM-DD HH:NN:SS.FFF)");
    }
}

TEST(ColumnStoreEdit, AColumnWithoutSymbols)
{
    TempDir dir;
    WriteFileBytes(dir.file("t.qvd"), MakeQvd({RawField{"F", 0, 0, -2, "", 0},
                                               RawField{"G", 0, 8, 0, SymText("g"), 1}},
                                              1, 1, std::string(1, '\0')));
    LoadedQvd t(dir.file("t.qvd"));
    TQvdField& f = t.qvd.Store().Fields[0];
    EXPECT_EQ(t.qvd.Store().EditFieldValue(0, QvdNewSymbolMarker, "new"), 0u);
    EXPECT_EQ(f.Values->Count(), 1);
    EXPECT_EQ(f.Values->RecordId(0), 0);
    EXPECT_EQ(Hex(std::string(f.ValuesBuffer().begin(), f.ValuesBuffer().end())), "04 6E 65 77 00");
    EXPECT_EQ(t.qvd.Store().EditFieldValue(0, -1, ""), NullSymbol);
    EXPECT_EQ(f.Layout.Bias, -2);
}

TEST(ColumnStoreEdit, EditedSymbolsAreWrittenAndReadBack)
{
    TempDir dir;
    LoadedQvd src(TestData("small.qvd"));
    TQvdField& price = src.qvd.Store().Fields[4]; // ListPrice: texts and duals
    const uint32_t sym = src.qvd.Store().EditFieldValue(4, price.Values->RecordId(src.Symbol(605, 4)), "12.5");
    // Point row 605 at the new symbol by rewriting its record bits.
    const TQvdField& pf = src.qvd.Store().Fields[4];
    uint8_t* rec = src.rows.data() + 605 * src.qvd.RecordByteSize();
    uint64_t bits;
    std::memcpy(&bits, rec, 8);
    const uint64_t mask = ((uint64_t(1) << pf.Layout.BitWidth) - 1) << pf.Layout.BitOffset;
    bits = (bits & ~mask) | (uint64_t(sym - uint32_t(pf.Layout.Bias)) << pf.Layout.BitOffset);
    ASSERT_LT(sym, 1u << pf.Layout.BitWidth);
    std::memcpy(rec, &bits, size_t(src.qvd.RecordByteSize()));
    SaveShared(src, dir.file("edited.qvd"));
    LoadedQvd back(dir.file("edited.qvd"));
    EXPECT_EQ(back.Cell(605, 4), "12.5");
    EXPECT_EQ(back.Cell(605, 2), "Road-750 Black, 52");
    EXPECT_EQ(back.qvd.Store().Fields[4].Values->Count(), 122);
}
