#include "foundation/OrderedChunks.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace lumo;

namespace {
// Rows 0..n-1 formatted as their numbers, one per line, whatever the thread count.
std::string Expected(int64_t rows)
{
    std::string s;
    for (int64_t r = 0; r < rows; ++r)
        s += std::to_string(r) + "\n";
    return s;
}
} // namespace

TEST(OrderedChunks, ChunksComeOutInRowOrderOnAnyNumberOfThreads)
{
    struct Case {
        int64_t rows, chunk;
        unsigned threads;
    };
    for (const Case& c : {Case{0, 10, 2}, Case{1, 10, 2}, Case{1000, 7, 1}, Case{1000, 7, 2}, Case{1000, 7, 4},
                          Case{100000, 64, 3}, Case{999, 1000, 4}}) {
        std::string out;
        int64_t lastDone = 0;
        bool monotonic = true;
        FormatRowsInOrder(
            c.rows, c.chunk,
            [](int64_t from, int64_t to, std::string& buf) {
                for (int64_t r = from; r < to; ++r)
                    buf += std::to_string(r) + "\n";
            },
            [&](std::string_view bytes, int64_t done) {
                out.append(bytes);
                monotonic = monotonic && done > lastDone;
                lastDone = done;
            },
            c.threads);
        EXPECT_EQ(out, Expected(c.rows)) << c.rows << " rows, chunks of " << c.chunk << ", " << c.threads << " threads";
        EXPECT_TRUE(monotonic);
        EXPECT_EQ(lastDone, c.rows);
    }
}

// A failure while formatting or writing stops the work and reaches the caller; nothing after the
// failing chunk is written.
TEST(OrderedChunks, FailuresReachTheCaller)
{
    std::string out;
    EXPECT_THROW(FormatRowsInOrder(
                     10000, 10,
                     [](int64_t from, int64_t to, std::string& buf) {
                         if (from <= 5000 && 5000 < to)
                             throw std::runtime_error("bad row");
                         buf += std::to_string(from) + ",";
                     },
                     [&](std::string_view bytes, int64_t) { out.append(bytes); }, 2),
                 std::runtime_error);
    EXPECT_EQ(out.find("5000,"), std::string::npos);
    EXPECT_EQ(out.rfind("0,", 0), 0u); // the chunks before it were written, in order

    int writes = 0;
    EXPECT_THROW(FormatRowsInOrder(
                     10000, 10, [](int64_t, int64_t, std::string& buf) { buf += "x"; },
                     [&](std::string_view, int64_t) {
                         if (++writes == 3)
                             throw std::runtime_error("disk full");
                     },
                     2),
                 std::runtime_error);
    EXPECT_EQ(writes, 3);
}
