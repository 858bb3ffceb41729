/*
 * Checks how TMoxFileWriter encodes text and separators, and when its output becomes visible under
 * the target's name. A writer is constructed with a name, an append flag and an encoding, takes
 * its text through WriteText and WriteNewLine, and puts the result in place with Close. When it is
 * not appending, leaving out Close discards the output and keeps the earlier file. The constructor
 * itself raises EInOutError for targets it may not write.
 */
#include "foundation/MoxFileWriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"
#include "foundation/TempFile.h"
#include "support/TestSupport.h"

using namespace lumo;
using lumo::test::Hex;
using lumo::test::ReadFileBytes;
using lumo::test::TempDir;
using lumo::test::WriteFileBytes;

struct EncodingCase {
    TMoxFileEncoding encoding;
    const char* text;
    const char* newLine;  // hex of the stored new-line bytes
    const char* encoded;  // hex of the encoded text
};

class EncodingTest : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, EncodesSeparatorsAndTexts)
{
    const EncodingCase& c = GetParam();
    TempDir dir;
    TMoxFileWriter w(dir.file("out.txt"), false, c.encoding);
    EXPECT_EQ(Hex(w.BNewLine()), c.newLine);
    EXPECT_EQ(Hex(w.Encode(c.text)), c.encoded);
    w.WriteText(c.text);
    w.WriteNewLine();
    w.Close();
    // Hex puts a blank between bytes, hence the blank that joins the two expected parts.
    EXPECT_EQ(Hex(ReadFileBytes(dir.file("out.txt"))), std::string(c.encoded) + " " + c.newLine); // no byte-order mark
}

// In ftAsci a character outside ASCII becomes one "?" whatever its length in UTF-8, so the
// two-byte and the four-byte character give 3F 3F, not six of them. In UTF-16 the four-byte
// character U+1F600 needs a surrogate pair: 1F600 - 10000 = F600, which splits into D83D and DE00,
// stored here with the high byte first.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodingTest,
    ::testing::Values(EncodingCase{ftUTF8, "A\xC3\xA9", "0D 0A", "41 C3 A9"},
                      EncodingCase{ftAsci, "AB", "0D 0A", "41 42"},
                      EncodingCase{ftAsci, "A\xC3\xA9\xF0\x9F\x98\x80Z", "0D 0A", "41 3F 3F 5A"},
                      EncodingCase{ftUTF16LSB, "A\xC3\xA9", "0D 00 0A 00", "41 00 E9 00"},
                      EncodingCase{ftUTF16MSB, "A\xF0\x9F\x98\x80", "00 0D 00 0A", "00 41 D8 3D DE 00"},
                      EncodingCase{ftUTF32LSB, "A", "0D 0A", "41"}, EncodingCase{ftAuto, "A", "0D 0A", "41"}));

TEST(MoxFileWriter, StoredSeparatorBytes)
{
    TempDir dir;
    TMoxFileWriter w(dir.file("out.txt"), false, ftUTF8);
    w.SetQuote("\"");
    w.SetDelimiter("\t");
    EXPECT_EQ(Hex(w.BQuote()), "22");
    EXPECT_EQ(Hex(w.BDelimiter()), "09");
    EXPECT_EQ(Hex(w.BNewLine()), "0D 0A");
    // Quote gives back the text as it was set, BQuote the bytes that text has in the file's
    // encoding.
    EXPECT_EQ(w.Quote(), "\"");
}

TEST(MoxFileWriter, AppendAndReplace)
{
    TempDir dir;
    const std::string name = dir.file("a.txt");
    {
        // Each writer has its own block, so it is closed and destroyed before the next one opens
        // the same file.
        TMoxFileWriter w(name, true, ftUTF8); // append to a missing file creates it
        w.WriteText("one");
        w.Close();
    }
    {
        TMoxFileWriter w(name, true, ftUTF8);
        w.WriteText("two");
        w.Close();
    }
    EXPECT_EQ(ReadFileBytes(name), "onetwo");
    {
        TMoxFileWriter w(name, false, ftUTF8); // not appending: the file is replaced
        w.WriteText("new");
        w.Close();
    }
    EXPECT_EQ(ReadFileBytes(name), "new");
}

TEST(MoxFileWriter, LargeWritesAreComplete)
{
    TempDir dir;
    std::string big(200000, 'x');
    TMoxFileWriter w(dir.file("big"), false, ftUTF8);
    w.WriteText("a");
    // One byte, then a block of 200000, then 70000 single bytes: small and large writes must keep
    // their order, and Close must bring out whatever is still held back.
    w.WriteText(big);
    for (int i = 0; i < 70000; ++i)
        w.WriteText("b");
    w.Close();
    EXPECT_EQ(ReadFileBytes(dir.file("big")), "a" + big + std::string(70000, 'b'));
}

TEST(MoxFileWriter, AnUnfinishedWriteLeavesThePreviousFileAlone)
{
    TempDir dir;
    const std::string name = dir.file("keep.txt");
    WriteFileBytes(name, "previous");
    {
        TMoxFileWriter w(name, false, ftUTF8);
        w.WriteText(std::string(100000, 'z'));
        // destroyed without Close(): an error on the way
    }
    EXPECT_EQ(ReadFileBytes(name), "previous");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    // The one entry is keep.txt itself; the iterator does not report the "." and ".." entries.
    EXPECT_EQ(files, 1); // no temporary file left behind
}

TEST(MoxFileWriter, RefusesAFileInUse)
{
    TempDir dir;
    const std::string name = dir.file("busy.txt");
    WriteFileBytes(name, "x");
    int fd = open(name.c_str(), O_RDWR);
    // A flock lock belongs to the open file description, so the writer's own open of the same file
    // conflicts with it even within one process. A failed open is caught here too, as flock then
    // fails on -1.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    try {
        TMoxFileWriter w(name, false, ftUTF8);
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "File Is In Use:" + name);
    }
    close(fd);
    // Missing parent folders are not created; the constructor raises.
    EXPECT_THROW(TMoxFileWriter(dir.file("no/such/dir.txt"), false, ftUTF8), EInOutError);
}

TEST(MoxFileWriter, WritesThroughSymbolicLinksAndRefusesWhatIsNoRegularFile)
{
    TempDir dir;
    const std::string real = dir.file("real.txt"), link = dir.file("link.txt");
    WriteFileBytes(real, "old");
    // Renaming a finished file onto the link's own name would replace the link, so the writer has
    // to work on the file the link leads to.
    std::filesystem::create_symlink(real, link);
    {
        TMoxFileWriter w(link, false, ftUTF8);
        w.WriteText("new");
        w.Close();
    }
    EXPECT_TRUE(std::filesystem::is_symlink(link)); // the link stays a link
    EXPECT_EQ(ReadFileBytes(real), "new");
    EXPECT_THROW(TMoxFileWriter("/dev/null", false, ftUTF8), EInOutError);
    std::filesystem::create_directory(dir.file("folder"));
    EXPECT_THROW(TMoxFileWriter(dir.file("folder"), false, ftUTF8), EInOutError);
    std::filesystem::create_symlink(dir.file("nowhere"), dir.file("dangling"));
    // The link exists but its target does not. The writer refuses it rather than creating
    // "nowhere".
    EXPECT_THROW(TMoxFileWriter(dir.file("dangling"), false, ftUTF8), EInOutError);
}

TEST(MoxFileWriter, InterruptedWritesLeaveNoTemporaryFile)
{
    TempDir dir;
    TMoxFileWriter w(dir.file("out.txt"), false, ftUTF8);
    w.WriteText("partial");
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 1); // the temporary file
    // The writer is still alive here. Its destructor runs at the end of the test and has to cope
    // with a temporary file that is already gone.
    RemoveRegisteredTempFiles(); // what a signal handler does
    files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path()))
        (void)e, ++files;
    EXPECT_EQ(files, 0);
}
