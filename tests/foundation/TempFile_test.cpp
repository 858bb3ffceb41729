/*
 * Checks TTempFile, a guard that creates a temporary file next to a target, lets the caller fill
 * it, and replaces the target on Commit. A guard destroyed without Commit removes its file and
 * leaves the target as it was. The parameterized tests run both outcomes for three ways of filling
 * the file, which differ in who owns the descriptor, and the last two tests make Commit fail.
 */
#include "foundation/TempFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "foundation/MoxErrors.h"
#include "support/TestSupport.h"

using namespace lumo;
using lumo::test::FilesIn;
using lumo::test::ReadFileBytes;
using lumo::test::TempDir;
using lumo::test::WriteFileBytes;

namespace {

// The ways writers fill the temporary file: through the guard's descriptor, through its name
// (a library that opens the file itself), or through a descriptor handed over to stdio.
enum TWay { wDescriptor, wByName, wReleased };

// Returns void because the ASSERT macros leave a function with a bare return. They end only this
// helper, so the calling test goes on after a failed one.
void Fill(TTempFile& t, TWay way, const std::string& bytes)
{
    switch (way) {
    case wDescriptor:
        WriteAll(t.Fd(), bytes.data(), bytes.size(), "t");
        break;
    case wByName:
        t.CloseFd();
        WriteFileBytes(t.Name(), bytes);
        break;
    case wReleased: {
        // ReleaseFd hands the descriptor to the stream, and fclose closes it. The guard must not
        // close it a second time.
        FILE* f = fdopen(t.ReleaseFd(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        // Bytes may wait in the stream's buffer until fclose, so it must succeed before Commit or
        // the target could receive an incomplete file.
        ASSERT_EQ(fclose(f), 0);
        break;
    }
    }
}

class TempFileWays : public ::testing::TestWithParam<TWay> {};

TEST_P(TempFileWays, CommitReplacesTheTargetKeepingItsPermissions)
{
    TempDir dir;
    const std::string target = dir.file("out.dat");
    WriteFileBytes(target, "previous");
    // chmod ignores the umask, so the mode is exactly 0640 on any machine.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    {
        TTempFile t(target);
        // The target and the temporary file share one folder, hence one file system, where a
        // rename can replace the target in one step.
        EXPECT_EQ(FilesIn(dir).size(), 2u);
        Fill(t, GetParam(), "complete");
        EXPECT_EQ(ReadFileBytes(target), "previous"); // nothing reaches the target before Commit
        t.Commit();
        EXPECT_EQ(t.Fd(), -1);
    }
    EXPECT_EQ(ReadFileBytes(target), "complete");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.dat"});
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_P(TempFileWays, AGuardGoneBeforeCommitLeavesTheTargetAndNoTemporaryFile)
{
    TempDir dir;
    const std::string target = dir.file("out.dat");
    WriteFileBytes(target, "previous");
    {
        TTempFile t(target);
        Fill(t, GetParam(), "half");
    }
    EXPECT_EQ(ReadFileBytes(target), "previous");
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.dat"});
}

std::string WayName(const ::testing::TestParamInfo<TWay>& info)
{
    // Indexed by the value of TWay, so the order must follow the enum and a new way needs a name
    // here. Test names may hold only letters, digits and underscores.
    static const char* const names[] = {"descriptor", "by_name", "released"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Ways, TempFileWays, ::testing::Values(wDescriptor, wByName, wReleased), WayName);

TEST(TempFile, AFailedCommitRemovesTheTemporaryFileAndNamesTheTarget)
{
    TempDir dir;
    const std::string target = dir.file("out.dat");
    TTempFile t(target, "shown name");
    WriteAll(t.Fd(), "x", 1, "t");
    // The target became something a file may not replace while the file was written.
    std::filesystem::create_directory(target);
    try {
        t.Commit();
        FAIL() << "committed over a folder";
    } catch (const EInOutError& e) {
        // This failure names the real path of the target, not the "shown name" given to the
        // constructor.
        EXPECT_NE(std::string(e.what()).find(target), std::string::npos) << e.what();
    }
    // The guard still exists at this point, so it was the failed Commit that removed the temporary
    // file, not the destructor. The entry left is the folder.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{"out.dat"});
    EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST(TempFile, ASyncThatCannotOpenTheFileFailsWithTheCallersName)
{
    TempDir dir;
    TTempFile t(dir.file("out.dat"), "shown name");
    // With the descriptor closed, Commit has to open the file again by its name to sync it, and
    // that fails once the file is removed.
    t.CloseFd();
    std::filesystem::remove(t.Name()); // taken away under the writer
    try {
        t.Commit();
        FAIL() << "committed a file that is gone";
    } catch (const EInOutError& e) {
        // rfind with position 0 matches only at the start, so the message must begin with this
        // text; the system's reason may follow.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot write file \"shown name\": ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.dat")));
}

} // namespace
