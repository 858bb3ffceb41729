#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include "foundation/BigAllocator.h"
#include "foundation/FileMapping.h"
#include "foundation/MoxErrors.h"
#include "foundation/SequentialWriter.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

struct Case {
    size_t size;
    size_t piece; // bytes per Write call
};

std::string WriteInPieces(const std::string& dir, const Case& c, bool* direct = nullptr)
{
    const std::string name = (std::filesystem::path(dir) / "out.bin").string();
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    const std::string bytes = PatternBytes(c.size);
    {
        TSequentialWriter w(fd, name);
        for (size_t at = 0; at < bytes.size(); at += c.piece)
            w.Write(bytes.data() + at, std::min(c.piece, bytes.size() - at));
        EXPECT_EQ(w.Position(), bytes.size());
        w.Finish();
        if (direct)
            *direct = w.Direct();
    }
    close(fd);
    return ReadFileBytes(name);
}
} // namespace

class SequentialWriterSizes : public ::testing::TestWithParam<Case> {};

// Whole blocks, the padded last block cut back, pieces across block edges: the file holds
// exactly the bytes written, on a disk file system and on tmpfs (no direct writes there).
TEST_P(SequentialWriterSizes, TheFileHoldsExactlyTheBytesWritten)
{
    const Case c = GetParam();
    TempDir dir;
    EXPECT_EQ(WriteInPieces(dir.path().string(), c), PatternBytes(c.size));
    if (std::filesystem::is_directory("/dev/shm")) {
        TempDir shm; // the same name pattern, placed on tmpfs below
        const std::string onShm = "/dev/shm/" + shm.path().filename().string();
        std::filesystem::create_directories(onShm);
        EXPECT_EQ(WriteInPieces(onShm, c), PatternBytes(c.size));
        std::filesystem::remove_all(onShm);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SequentialWriterSizes,
                         ::testing::Values(Case{0, 1}, Case{1, 1}, Case{4095, 1000}, Case{4096, 4096},
                                           Case{4097, 7}, Case{(8u << 20) - 1, 1u << 20}, Case{8u << 20, 8u << 20},
                                           Case{(8u << 20) + 1, 3u << 20}, Case{(20u << 20) + 123, 65537}));

// A failing write raises, whether the caller wrote it (the last block) or the writing thread
// did (a full block, raised by a later call).
class SequentialWriterFailures : public ::testing::TestWithParam<size_t> {};

TEST_P(SequentialWriterFailures, AWriteThatFailsRaisesWithTheFileName)
{
    TempDir dir;
    const std::string name = dir.file("ro.bin");
    WriteFileBytes(name, "");
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string bytes = PatternBytes(GetParam());
    {
        TSequentialWriter w(fd, "target.txt");
        try {
            w.Write(bytes);
            w.Write(bytes); // the first block's failure is seen here at the latest
            w.Finish();
            ADD_FAILURE() << "a write to a read-only descriptor succeeded";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot write file \"target.txt\""), std::string::npos);
        }
    }
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SequentialWriterFailures, ::testing::Values(size_t(3), size_t(9) << 20));

// Bytes of a buffer mapped from a file are read from the file into the blocks; those of a
// buffer that is not mapped, and runs too short for a read, are copied. Either way the new file
// holds them exactly: from the buffer's start or its middle, below, at and across a block's end.
TEST(SequentialWriter, WritesMappedBytesAsTheBufferHoldsThem)
{
    TempDir dir;
    const size_t size = (9u << 20) + 4321;
    const std::string source = dir.file("source.bin");
    const std::string bytes = PatternBytes(size);
    WriteFileBytes(source, bytes);
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in, 0);
    BigVector<uint8_t> mapped;
    {
        TMapNextAllocation map(in, 0, size, size, false);
        mapped.resize(size);
        ASSERT_TRUE(map.Used());
    }
    const BigVector<uint8_t> copied(bytes.begin(), bytes.end());
    const struct {
        size_t from, n;
    } runs[] = {{0, 100}, {0, 64u << 10}, {777, (3u << 20) + 5}, {12345, (8u << 20) + 9}, {0, size}};
    for (const BigVector<uint8_t>* buffer : {static_cast<const BigVector<uint8_t>*>(&mapped), &copied})
        for (const auto& r : runs) {
            const std::string name = dir.file("out.bin");
            const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            {
                TSequentialWriter w(fd, name);
                w.Write("head", 4); // the mapped bytes start off a block's edge
                w.WriteMapped(buffer->data() + r.from, r.n);
                w.Finish();
            }
            close(fd);
            ASSERT_EQ(ReadFileBytes(name), "head" + bytes.substr(r.from, r.n))
                << (buffer == &mapped ? "mapped" : "copied") << " from " << r.from << ", " << r.n << " bytes";
        }
    mapped = {};
    close(in);
}
