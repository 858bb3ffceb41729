#include "foundation/HeaderFrame.h"

#include <gtest/gtest.h>

#include "foundation/MoxErrors.h"
#include "foundation/MoxFileReader.h"
#include "support/TestSupport.h"

using namespace lumo;
using lumo::test::TempDir;
using lumo::test::WriteFileBytes;

namespace {

struct FrameCase {
    const char* name;
    std::string file;
    std::string text;  // the header as the frame gives it
    int64_t dataStart;
    bool ended;
    std::string next; // what the reader reads next, up to a byte 0
};

class HeaderFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HeaderFrameTest, SplitsTheHeaderFromTheBinaryPart)
{
    const FrameCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir.file("f"), c.file);
    // A small buffer, so that the end byte lies beyond the first fill.
    TmoxFileReader r(dir.file("f"), 4);
    r.ReadStr(3); // wherever the reader stood, the header is read from the start
    const auto frame = ReadHeaderFrame(r);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->Text, c.text);
    EXPECT_EQ(frame->DataStart, c.dataStart);
    EXPECT_EQ(frame->Ended, c.ended);
    EXPECT_EQ(r.GetPosition(), c.dataStart);
    EXPECT_EQ(r.ReadLnUTF8(), c.next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderFrameTest,
    ::testing::Values(
        FrameCase{"ended", std::string("<a>x</a>\0\x04" "ab\0cd", 14), "<a>x</a>", 9, true, "\x04" "ab"},
        FrameCase{"empty_binary_part", std::string("<a/>\0", 5), "<a/>", 5, true, ""},
        // Without an end byte the file's last byte is taken for it, as a cut file would have it.
        FrameCase{"no_end_byte", "<a>x</a>!", "<a>x</a>", 9, false, ""},
        FrameCase{"header_of_nothing", std::string("\0data", 5), "", 1, true, "data"},
        FrameCase{"invalid_utf8_replaced", std::string("<a>\xFF</a>\0", 9), "<a>\xEF\xBF\xBD</a>", 9, true, ""}),
    [](const auto& info) { return info.param.name; });

TEST(HeaderFrame, TheOpeningIsAtMostFourKilobytesAndLeavesTheReaderAtTheStart)
{
    TempDir dir;
    WriteFileBytes(dir.file("big"), std::string(10000, 'x'));
    TmoxFileReader r(dir.file("big"), 1024);
    EXPECT_EQ(ReadHeaderOpening(r, "QVD"), std::string(4096, 'x'));
    EXPECT_EQ(r.GetPosition(), 0);

    WriteFileBytes(dir.file("small"), "<q/>");
    TmoxFileReader s(dir.file("small"), 1024);
    EXPECT_EQ(ReadHeaderOpening(s, "QVD"), "<q/>");
}

TEST(HeaderFrame, AnEmptyFileIsNamedAsNotOfTheFormat)
{
    TempDir dir;
    WriteFileBytes(dir.file("empty"), "");
    TmoxFileReader r(dir.file("empty"), 1024);
    try {
        ReadHeaderOpening(r, "QVX");
        FAIL() << "an empty file opened";
    } catch (const EFormatError& e) {
        EXPECT_STREQ(e.what(), "Not a QVX file: the file is empty");
    }
}

} // namespace
