#include <gtest/gtest.h>

#include "foundation/MoxErrors.h"
#include "support/QvdTestSupport.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {
TQvdField Field(int bitOffset, int bitWidth, int bias, int symbols)
{
    TQvdField f;
    f.Layout.Place(bitOffset, bitWidth);
    f.Layout.Bias = bias;
    f.Values = std::make_unique<TMoxBinaryTree>();
    for (int i = 0; i < symbols; ++i)
        f.Values->AddStringToArray(std::to_string(i));
    return f;
}
} // namespace

TEST(QvdRecords, UnpacksFieldsFromTheBits)
{
    // 0x1D = 00011101: widths 1, 2, 5 at offsets 0, 1, 3.
    const uint8_t rec[1 + QvdRecordPadding] = {0x1D};
    EXPECT_EQ(QvdRawIndex(rec, Field(0, 1, 0, 2)), 1u);
    EXPECT_EQ(QvdRawIndex(rec, Field(1, 2, 0, 4)), 2u);
    EXPECT_EQ(QvdRawIndex(rec, Field(3, 5, 0, 4)), 3u);
    const TQvdField f = Field(11, 6, 0, 64);
    EXPECT_EQ(f.Layout.StartByteNo, 1);
    EXPECT_EQ(f.Layout.ShiftLeft, 23);
    EXPECT_EQ(f.Layout.ShiftRight, 26);
}

struct BiasCase {
    int width, bias, symbols;
    uint32_t raw;
    int32_t symbol; // -1 = Null
};

class QvdBiasTest : public ::testing::TestWithParam<BiasCase> {};

TEST_P(QvdBiasTest, SymbolOrNull)
{
    const BiasCase& c = GetParam();
    uint8_t rec[4 + QvdRecordPadding] = {};
    std::memcpy(rec, &c.raw, 4);
    EXPECT_EQ(QvdSymbolOf(rec, Field(0, c.width, c.bias, c.symbols)), c.symbol);
}

INSTANTIATE_TEST_SUITE_P(Cases, QvdBiasTest,
                         ::testing::Values(BiasCase{0, 0, 1, 0, 0},    // width 0: the one symbol in every row
                                           BiasCase{0, -2, 1, 0, -1},  // width 0, bias -2: Null in every row
                                           BiasCase{3, -2, 4, 0, -1}, BiasCase{3, -2, 4, 1, -1},
                                           BiasCase{3, -2, 4, 2, 0}, BiasCase{3, -2, 4, 5, 3},
                                           BiasCase{3, 0, 4, 4, -1},   // past the dictionary: Null
                                           BiasCase{2, 0, 0, 1, -1},   // empty dictionary
                                           BiasCase{32, 0, 3, 2, 2}));

TEST(QvdRecords, ColumnsWiderThanTheFourByteWindow)
{
    // Bit offset 5 and width 30 span five bytes: read through the 64-bit window.
    const TQvdField f = Field(5, 30, 0, 0);
    EXPECT_LT(f.Layout.ShiftLeft, 0);
    const uint64_t value = 0x2ABCDEF1; // 30 bits
    const uint64_t bits = value << 5;
    uint8_t rec[5 + QvdRecordPadding] = {};
    std::memcpy(rec, &bits, 5);
    EXPECT_EQ(QvdRawIndex(rec, f), value);
}

TEST(QvdRecords, TheLastRecordNeedsNoBytesBeyondTheTable)
{
    // 3 one-byte records; the last field ends in the last byte of the table.
    TempDir dir;
    WriteFileBytes(dir.file("t.qvd"), MakeQvd({RawField{"A", 0, 1, 0, SymText("a") + SymText("b"), 2},
                                               RawField{"B", 1, 7, 0, SymText("x") + SymText("y") + SymText("z"), 3}},
                                              1, 3, std::string("\x00\x03\x05", 3)));
    LoadedQvd t(dir.file("t.qvd"));
    EXPECT_EQ(t.Cell(0, 0), "a");
    EXPECT_EQ(t.Cell(1, 0), "b");
    EXPECT_EQ(t.Cell(1, 1), "y");
    EXPECT_EQ(t.Cell(2, 1), "z");
    EXPECT_EQ(t.qvd.CurrentRecordNo(), 0); // streams closed
}

TEST(QvdRecords, PartialReadsAndCounters)
{
    TempDir dir;
    WriteFileBytes(dir.file("t.qvd"), MakeQvd({RawField{"A", 0, 8, 0, SymInt(10) + SymInt(20), 2}}, 1, 3,
                                              std::string("\x01\x00\x01", 3)));
    TQvdFile q;
    OpenQvd(q, dir.file("t.qvd"));
    q.ReadValuesLUMO();
    TCArray buf(2 + QvdRecordPadding);
    q.ReadRecords(buf, 0);
    EXPECT_EQ(q.CurrentRecordNo(), 0);
    q.ReadRecords(buf, 2);
    EXPECT_EQ(q.CurrentRecordNo(), 2);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[1], 0);
    TCArray small(2);
    EXPECT_THROW(q.ReadRecords(small, 3), ELumo); // buffer too small
    TCArray big(16);
    EXPECT_THROW(q.ReadRecords(big, 4), EReader); // more records than the table has
}
