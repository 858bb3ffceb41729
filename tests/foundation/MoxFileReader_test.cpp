/*
 * Checks TmoxFileReader at two levels: splitting text into lines at a chosen set of terminators,
 * and plain byte access by reading, peeking, skipping, seeking and searching. The tests write a
 * file into a fresh temporary folder and then open it, mostly with a buffer far smaller than the
 * data, so that results must hold across refills. Line reading needs SetLineTerminator first,
 * while the byte calls work on one position that the next call continues from.
 */
#include "foundation/MoxFileReader.h"

#include <gtest/gtest.h>

#include "foundation/MoxErrors.h"
#include "support/TestSupport.h"

using namespace lumo;
using lumo::test::TempDir;
using lumo::test::WriteFileBytes;

namespace {
// Eof is asked before each read, so a terminator at the very end of the file adds no empty last
// line: "a\r\rb\r\n" gives "a", "", "b" and stops.
std::vector<std::string> ReadAllLines(const std::string& file, std::string_view terminators, int32_t bufSize = 1024)
{
    TmoxFileReader r(file, bufSize);
    r.SetLineTerminator(terminators);
    std::vector<std::string> lines;
    while (!r.Eof())
        lines.push_back(r.ReadLnUTF8());
    return lines;
}
} // namespace

struct LineCase {
    const char* name;
    std::string bytes;
    std::string terminators;
    std::vector<std::string> lines;
};

class ReadLnUTF8Test : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadLnUTF8Test, SplitsLinesAtTheTerminatorSet)
{
    const LineCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir.file("f"), c.bytes);
    for (int32_t buf : {1, 2, 3, 1024}) // buffer boundaries inside terminator pairs
        EXPECT_EQ(ReadAllLines(dir.file("f"), c.terminators, buf), c.lines) << c.name << " buffer " << buf;
}

// Items are separated by commas and "+" joins a pair. A blank before {LF} changes its meaning:
// "{CR}, {LF}" stands for CR alone or the pair CR LF, not for a lone LF. Where both CR and the
// pair are in the set, the pair wins, so "b\r\n" ends one line and leaves no stray LF behind. Data
// with a zero byte is given an explicit length, since a plain literal would be cut there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLnUTF8Test,
    ::testing::Values(
        LineCase{"crlf_only", "a\rb\r\nc", "{CR}+{LF}", {"a\rb", "c"}},
        LineCase{"crlf_and_lf", "a\r\nb\nc\rd", "{CR}+{LF},{LF}", {"a", "b", "c\rd"}},
        LineCase{"blank_item_is_crlf", "a\rb\r\nc", "{CR}, {LF}", {"a", "b", "c"}},
        LineCase{"nul", std::string("a\xC3\xA9\0b", 5), std::string(1, '\0'), {"a\xC3\xA9", "b"}},
        LineCase{"eof_only", "a\r\nb\nc", "{EOF}", {"a\r\nb\nc"}},
        LineCase{"lfcr", "a\n\rb\nc", "{LF}+{CR}", {"a", "b\nc"}},
        LineCase{"lf_with_crlf_pair_at_end", "a\r", "{CR}+{LF}", {"a\r"}},
        LineCase{"nul_is_data_when_cr_present", std::string("a\0b\rc", 5), std::string("{CR}"), {std::string("a\0b", 3), "c"}},
        LineCase{"cr_single_and_pair", "a\r\rb\r\n", "{CR},{CR}+{LF}", {"a", "", "b"}}),
    [](const auto& info) { return info.param.name; });

TEST(ReadLnUTF8, LastLineWithoutTerminatorAndEmptyLineAtEnd)
{
    TempDir dir;
    WriteFileBytes(dir.file("f"), "one\r\ntwo");
    // Four bytes hold "one\r", so the LF that completes the pair arrives with the next refill.
    TmoxFileReader r(dir.file("f"), 4);
    r.SetLineTerminator("{CR}+{LF}");
    EXPECT_EQ(r.ReadLnUTF8(), "one");
    EXPECT_EQ(r.ReadLnUTF8(), "two");
    EXPECT_TRUE(r.Eof());
    // Reading on at the end gives an empty string instead of raising. After these three calls
    // CurrentLine is 3, although only two of them returned text.
    EXPECT_EQ(r.ReadLnUTF8(), "");
    EXPECT_EQ(r.CurrentLine(), 3);
}

TEST(ReadLnUTF8, SearchSetFollowsTheTerminators)
{
    TempDir dir;
    WriteFileBytes(dir.file("f"), "x");
    TmoxFileReader r(dir.file("f"), 16);
    r.SetLineTerminator(std::string(1, '\0'));
    // The eolEOF bit is set without being asked for, because the end of the file ends a line under
    // any set used here. It has no byte of its own, so NewLineChars holds just the zero byte.
    EXPECT_EQ(r.LineTerminator(), (1u << eolEOF) | (1u << eolZERO));
    EXPECT_TRUE(r.NewLineChars()->test(0));
    EXPECT_EQ(r.NewLineChars()->count(), 1u);
    // A new call replaces the earlier set instead of adding to it: the zero byte is gone.
    r.SetLineTerminator("{EOF}");
    EXPECT_EQ(r.NewLineChars()->count(), 0u);
    r.SetLineTerminator("{CR}, {LF}");
    EXPECT_EQ(r.LineTerminator(), (1u << eolEOF) | (1u << eolCR) | (1u << eolCRLF));
}

TEST(ByteLayer, ReadsPeeksSkipsAndPositions)
{
    TempDir dir;
    std::string data;
    for (int i = 0; i < 1000; ++i)
        data += char(i % 251);
    WriteFileBytes(dir.file("f"), data);
    TmoxFileReader r(dir.file("f"), 64);
    EXPECT_EQ(r.GetSize(), 1000);
    EXPECT_EQ(r.PeekByte(), 0);
    EXPECT_EQ(r.ReadByte(), 0);
    EXPECT_EQ(r.ReadByte(), 1);
    r.Skip(10);
    EXPECT_EQ(r.GetPosition(), 12);
    EXPECT_EQ(r.ReadByte(), 12);
    r.Skip(500); // beyond the buffer
    // The read before left the position at 13, and 13 + 500 = 513, where the pattern holds 513 - 2
    // * 251 = 11.
    EXPECT_EQ(r.ReadByte(), char(513 % 251));
    r.SetPosition(5);
    EXPECT_EQ(r.ReadStr(3), data.substr(5, 3));
    // A block larger than the buffer goes straight into the destination.
    std::string big(700, '\0');
    EXPECT_EQ(r.Read(big.data(), 700), 700);
    EXPECT_EQ(big, data.substr(8, 700));
    EXPECT_EQ(r.GetPosition(), 708);
    EXPECT_EQ(r.ReadStr(5000), data.substr(708)); // short at the end, no error
    EXPECT_TRUE(r.Eof());
    char c;
    // Read reports the end through its count, whereas PeekByte and ReadByte have no count to
    // return and raise.
    EXPECT_EQ(r.Read(&c, 1), 0);
    EXPECT_EQ(r.Read(&c, 0), 0);
    EXPECT_THROW(r.PeekByte(), EReader);
    try {
        r.ReadByte();
        FAIL();
    } catch (const EReader& e) {
        EXPECT_STREQ(e.what(), "Read error");
    }
    try {
        r.Skip(-1);
        FAIL();
    } catch (const EReader& e) {
        EXPECT_STREQ(e.what(), "Seek error");
    }
    r.SetPosition(0); // still usable after errors
    EXPECT_EQ(r.ReadByte(), 0);
}

TEST(ByteLayer, LocateFindsBytesAcrossBuffersAndKeepsThePosition)
{
    TempDir dir;
    std::string data(300, 'a');
    data[250] = 'X';
    WriteFileBytes(dir.file("f"), data);
    TmoxFileReader r(dir.file("f"), 16);
    r.Skip(3);
    TByteSet set;
    set.set('X');
    // The result is an offset from the current position, not from the start of the file: 250 - 3 =
    // 247.
    EXPECT_EQ(r.LocateL(set), 247);
    EXPECT_EQ(r.GetPosition(), 3);
    TByteSet none;
    none.set('Z');
    EXPECT_EQ(r.LocateL(none), -1);
    // A failed search has gone through the whole file and must still come back to where it began.
    EXPECT_EQ(r.GetPosition(), 3);
    TByteSet a;
    a.set('a');
    EXPECT_EQ(r.LocateL(a, true), 247); // first byte that is not 'a'
    EXPECT_EQ(r.GetToEOF(), data.substr(3));
}

TEST(Creation, QuotedNamesAndMissingFiles)
{
    TempDir dir;
    WriteFileBytes(dir.file("q.txt"), "ok");
    // Quotes around the name are taken off before the file is opened.
    TmoxFileReader r("\"" + dir.file("q.txt") + "\"", 8);
    EXPECT_EQ(r.ReadStr(2), "ok");
    try {
        TmoxFileReader missing(dir.file("none"), 8);
        FAIL();
    } catch (const EFileReader& e) {
        EXPECT_STREQ(e.what(), "File open error");
    }
    EXPECT_THROW(TmoxFileReader(dir.path().string(), 8), EFileReader); // a folder
}
