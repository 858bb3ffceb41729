#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/BigAllocator.h"
#include "foundation/FileMapping.h"
#include "support/TestSupport.h"

using namespace lumo;
using namespace lumo::test;

namespace {

struct OpenFile {
    explicit OpenFile(const std::string& name) : fd(open(name.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() { close(fd); }
    int fd;
};

constexpr size_t MB = size_t(1) << 20;

// A file of `size` pattern bytes in a folder of its own, open for reading.
struct PatternFile {
    explicit PatternFile(size_t size) : bytes(Written(name, size)), open(name) {}
    static std::string Written(const std::string& name, size_t size)
    {
        std::string b = PatternBytes(size);
        WriteFileBytes(name, b);
        return b;
    }
    TempDir dir;
    const std::string name = dir.file("data.bin");
    const std::string bytes;
    const OpenFile open;
};

// Sizes buf as allocBytes through a mapping of the file's bytes from offset on; whether it was
// mapped.
bool MapInto(BigVector<uint8_t>& buf, int fd, int64_t offset, size_t fileBytes, size_t allocBytes, bool populate = true)
{
    TMapNextAllocation map(fd, offset, fileBytes, allocBytes, populate);
    buf.resize(allocBytes);
    return map.Used();
}
} // namespace

// A buffer filled from a range of a file holds exactly what a read would give, and zeros past
// the file's end where a padded buffer reaches beyond it; and writing to it leaves the file alone.
// A buffer may reach far past the file (all of it still memory of its own).
// Populated or not, its unwritten pages are the file's own: bytes another program writes to the
// file show in them (pages populated as copies would not).
TEST(FileMapping, AMappedBufferHoldsTheFileRangeAndWritesStayInMemory)
{
    const PatternFile file(3 * MB + 123);
    const std::string &name = file.name, &bytes = file.bytes;
    const int fd = file.open.fd;
    struct Range {
        int64_t offset;
        size_t fileBytes, allocBytes;
    };
    for (const bool populate : {true, false}) {
        for (const Range r : {Range{0, 2 * MB, 2 * MB}, Range{4097, 2 * MB, 2 * MB + 8}, Range{MB + 1, 2 * MB + 122, 2 * MB + 4096 + 8},
                              Range{MB + 1, 2 * MB + 122, 6 * MB + 8}}) {
            SCOPED_TRACE(populate ? "populated" : "not populated");
            BigVector<uint8_t> buf;
            ASSERT_TRUE(MapInto(buf, fd, r.offset, r.fileBytes, r.allocBytes, populate)) << r.offset;
            // Where the kernel can map the page cache's 2 MB folios whole.
            EXPECT_EQ((reinterpret_cast<uintptr_t>(buf.data()) - uintptr_t(r.offset)) % (2 * MB), 0u) << r.offset;
            std::string expected = bytes.substr(size_t(r.offset), r.allocBytes);
            expected.resize(r.allocBytes, '\0');
            EXPECT_EQ(std::string(buf.begin(), buf.end()), expected);
            buf[0] = 'X';
            buf[buf.size() - 1] = 'Y'; // past the file's end
            EXPECT_FALSE(MappedBufferChanged(buf.data()));
            const size_t at = MB + 777; // a page no write above touched
            const char other = char(~bytes[size_t(r.offset) + at]);
            const int writer = open(name.c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_EQ(pwrite(writer, &other, 1, off_t(r.offset + int64_t(at))), 1);
            EXPECT_EQ(char(buf[at]), other) << r.offset;
            ASSERT_EQ(pwrite(writer, &bytes[size_t(r.offset) + at], 1, off_t(r.offset + int64_t(at))), 1);
            close(writer);
        }
    }
    EXPECT_EQ(ReadFileBytes(name), bytes);
}

// Nothing is mapped for a range the file does not hold, a small buffer, or an allocation of
// another size: the caller then reads as before.
TEST(FileMapping, NoMappingWhereAReadIsNeeded)
{
    TempDir dir;
    const std::string name = dir.file("data.bin");
    WriteFileBytes(name, PatternBytes(2 * MB));
    OpenFile f(name);
    struct Case {
        int64_t offset;
        size_t fileBytes, allocBytes, allocated;
    };
    for (const Case c : {Case{MB, 2 * MB, 2 * MB, 2 * MB}, Case{0, 1000, 1000, 1000}, Case{0, MB, MB, MB + 1}}) {
        TMapNextAllocation map(f.fd, c.offset, c.fileBytes, c.allocBytes);
        BigVector<uint8_t> buf(c.allocated);
        EXPECT_FALSE(map.Used()) << c.offset << " " << c.fileBytes << " " << c.allocated;
    }
}

// A file cut short while mapped: reading the lost part gives zeros instead of a crash, and the
// buffer says it changed.
TEST(FileMapping, AFileCutShortUnderTheBufferReadsAsZerosAndIsReported)
{
    const PatternFile file(4 * MB);
    const std::string &name = file.name, &bytes = file.bytes;
    const int fd = file.open.fd;
    BigVector<uint8_t> buf;
    ASSERT_TRUE(MapInto(buf, fd, 0, bytes.size(), bytes.size()));
    ASSERT_EQ(truncate(name.c_str(), off_t(MB)), 0);
    EXPECT_EQ(buf[10], uint8_t(bytes[10]));
    size_t sum = 0;
    for (size_t i = MB; i < buf.size(); i += 4096)
        sum += buf[i];
    EXPECT_EQ(sum, 0u);
    EXPECT_TRUE(MappedBufferChanged(buf.data()));
    EXPECT_TRUE(MappedBufferChanged(buf.data() + 3 * MB));
    uint8_t out[16];
    EXPECT_FALSE(ReadMappedBytes(buf.data() + 10, sizeof out, out)) << "the buffer is no longer the file's";
}

// A cut is seen by the file's length too, before any lost page is read (and on kernels that give
// zeros there rather than a fault); a cut past the mapped bytes loses none of them.
TEST(FileMapping, ACutIsReportedByLengthWithoutReadingTheLostPages)
{
    struct Case {
        int64_t offset;
        size_t fileBytes;
        off_t cutTo;
        bool changed;
    };
    for (const Case c : {Case{0, 4 * MB, off_t(3 * MB), true}, Case{MB, 2 * MB, off_t(3 * MB), false},
                         Case{MB, 2 * MB, off_t(3 * MB - 1), true}, Case{0, 4 * MB, off_t(4 * MB), false}}) {
        TempDir dir;
        const std::string name = dir.file("data.bin");
        WriteFileBytes(name, PatternBytes(4 * MB));
        OpenFile f(name);
        BigVector<uint8_t> buf;
        ASSERT_TRUE(MapInto(buf, f.fd, c.offset, c.fileBytes, c.fileBytes, false));
        ASSERT_EQ(truncate(name.c_str(), c.cutTo), 0);
        EXPECT_EQ(MappedBufferChanged(buf.data()), c.changed) << c.offset << " cut to " << c.cutTo;
    }
}

// Every buffer of one file shares one descriptor for that check, so that a wide table's many
// mapped symbol tables do not use up the process's descriptors; it closes with the last buffer.
TEST(FileMapping, BuffersOfOneFileShareOneDescriptor)
{
    auto openFds = [] {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            ++n;
        return n;
    };
    TempDir dir;
    const std::string name = dir.file("data.bin");
    WriteFileBytes(name, PatternBytes(4 * MB));
    OpenFile f(name);
    const size_t before = openFds();
    {
        std::vector<BigVector<uint8_t>> bufs(4);
        for (size_t i = 0; i < bufs.size(); ++i)
            ASSERT_TRUE(MapInto(bufs[i], f.fd, int64_t(i * MB), MB, MB, false));
        EXPECT_EQ(openFds(), before + 1);
        bufs.erase(bufs.begin(), bufs.begin() + 3);
        EXPECT_EQ(openFds(), before + 1);
        ASSERT_EQ(truncate(name.c_str(), off_t(3 * MB)), 0);
        EXPECT_TRUE(MappedBufferChanged(bufs[0].data())); // the last one still checks through it
    }
    EXPECT_EQ(openFds(), before);
}

namespace {
// Pages of the mapping that holds p which the process has mapped (its Rss in /proc/self/smaps).
// The whole process's count would also move with the program's own code paged in as it runs.
size_t ResidentPagesOf(const void* p)
{
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long from = 0, to = 0;
        size_t kb = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2)
            inside = from <= at && at < to;
        else if (inside && std::sscanf(line.c_str(), "Rss: %zu kB", &kb) == 1)
            return kb * 1024 / size_t(sysconf(_SC_PAGESIZE));
    }
    return 0;
}
} // namespace

// Pages handed back leave the process and read as the file again; bytes that share a page with
// others outside the range keep what was written to them, and a buffer that is not mapped is
// left alone.
TEST(FileMapping, ReleasedPagesReadAsTheFileAgain)
{
    const PatternFile file(8 * MB + 321);
    const std::string& bytes = file.bytes;
    const int fd = file.open.fd;
    BigVector<uint8_t> buf;
    ASSERT_TRUE(MapInto(buf, fd, 0, bytes.size(), bytes.size()));
    size_t sum = 0;
    for (size_t i = 0; i < buf.size(); i += 512)
        sum += buf[i];
    EXPECT_GT(sum, 0u);
    const size_t from = MB + 100, n = 6 * MB;
    buf[from - 1] = 'X';     // the page the range starts in
    buf[from + n] = 'Y';     // the page it ends in
    // What stays is at most what lies outside the range's whole pages (the kernel may drop more:
    // a write into a page of a 2 MB folio mapped whole unmaps the rest of it).
    ReleaseMappedPages(buf.data() + from, n);
    const size_t pages = (buf.size() + 4095) / 4096;
    EXPECT_LE(ResidentPagesOf(buf.data()), pages - 5 * MB / 4096) << "the range's whole pages left the process";
    std::string expected = bytes;
    expected[from - 1] = 'X';
    expected[from + n] = 'Y';
    const auto differs = std::mismatch(buf.begin(), buf.end(), expected.begin(),
                                       [](uint8_t a, char b) { return a == uint8_t(b); });
    EXPECT_EQ(differs.first - buf.begin(), ptrdiff_t(buf.size())) << "the first byte that differs";

    std::vector<uint8_t> plain(bytes.begin(), bytes.end());
    ReleaseMappedPages(plain.data(), plain.size());
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), bytes.begin(), [](uint8_t a, char b) { return a == uint8_t(b); }));
}

// Populating a buffer ahead of a pass maps the file's pages, its bytes as they were; a buffer that
// is not mapped is left alone.
TEST(FileMapping, PopulatingMapsTheFilesPages)
{
    const PatternFile file(6 * MB + 5);
    BigVector<uint8_t> buf;
    ASSERT_TRUE(MapInto(buf, file.open.fd, 0, file.bytes.size(), 16 * MB, false));
    EXPECT_LT(ResidentPagesOf(buf.data()), MB / 4096);
    PopulateMapped(buf.data() + 12345);
    const size_t filePages = (file.bytes.size() + 4095) / 4096;
    EXPECT_GE(ResidentPagesOf(buf.data()), filePages);
    EXPECT_EQ(std::string(buf.begin(), buf.begin() + std::ptrdiff_t(file.bytes.size())), file.bytes);
    std::vector<uint8_t> plain(2 * MB, 7);
    PopulateMapped(plain.data());
    EXPECT_EQ(plain[MB], 7);
}

// Bytes read from a mapped buffer's file are the buffer's, from any offset, mapping none of its
// pages; nothing is read where the bytes are not all the file's (the padding past its end, a
// buffer that is not mapped, a file cut short), and the caller reads the buffer instead.
TEST(FileMapping, BytesReadFromTheFileAreTheBuffersOwn)
{
    const PatternFile file(6 * MB + 77);
    const std::string &name = file.name, &bytes = file.bytes;
    const int fd = file.open.fd;
    const int64_t offset = 4097;
    const size_t fileBytes = 5 * MB + 3, allocBytes = fileBytes + 4096 + 8;
    BigVector<uint8_t> buf;
    ASSERT_TRUE(MapInto(buf, fd, offset, fileBytes, allocBytes, false));
    std::vector<uint8_t> out(3 * MB);
    const size_t before = ResidentPagesOf(buf.data());
    struct Case {
        size_t from, n;
        bool read;
    };
    for (const Case c : {Case{0, 1000, true}, Case{MB - 5, 2 * MB + 9, true}, Case{fileBytes - 10, 10, true},
                         Case{fileBytes - 10, 11, false}, Case{fileBytes + 1, 4, false}, Case{123, 0, true}}) {
        std::fill_n(out.begin(), c.n, uint8_t(0xEE));
        EXPECT_EQ(ReadMappedBytes(buf.data() + c.from, c.n, out.data()), c.read) << c.from << " +" << c.n;
        const auto end = out.begin() + int64_t(c.n);
        if (c.read)
            EXPECT_TRUE(std::equal(out.begin(), end, bytes.begin() + offset + int64_t(c.from),
                                   [](uint8_t a, char b) { return a == uint8_t(b); }))
                << c.from;
        else
            EXPECT_TRUE(std::all_of(out.begin(), end, [](uint8_t v) { return v == 0xEE; })) << c.from;
    }
    EXPECT_EQ(ResidentPagesOf(buf.data()), before) << "the buffer's pages stayed unmapped";

    std::vector<uint8_t> plain(bytes.begin(), bytes.end());
    EXPECT_FALSE(ReadMappedBytes(plain.data(), 10, out.data()));
    ASSERT_EQ(truncate(name.c_str(), off_t(2 * MB)), 0);
    EXPECT_FALSE(ReadMappedBytes(buf.data() + 3 * MB, 10, out.data())) << "past the cut";
    EXPECT_TRUE(ReadMappedBytes(buf.data() + 10, 10, out.data())) << "before the cut";
}
