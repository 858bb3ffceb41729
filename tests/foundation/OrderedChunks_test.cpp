#include "foundation/OrderedChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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

namespace {
struct RunCase {
    const char* name;
    int64_t items;
    unsigned threads;
    int64_t failing; // the item that raises, -1 for none
    int64_t cancelAt; // the item that sets the cancel flag, -1 for none
};
class RunOnThreadsTest : public ::testing::TestWithParam<RunCase> {};
} // namespace

TEST_P(RunOnThreadsTest, EveryItemRunsOnceUnlessAFailureOrCancelStopsTheRest)
{
    const RunCase& c = GetParam();
    std::vector<std::atomic<int>> runs(size_t(std::max<int64_t>(c.items, 1)));
    std::atomic<bool> cancel{false};
    auto work = [&](int64_t item) {
        ++runs[size_t(item)];
        if (item == c.cancelAt)
            cancel = true;
        if (item == c.failing)
            throw std::runtime_error("item " + std::to_string(item));
    };
    bool all = false;
    std::string error;
    try {
        all = RunOnThreads(c.items, work, c.threads, &cancel);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    int64_t ran = 0;
    for (int64_t i = 0; i < c.items; ++i) {
        EXPECT_LE(runs[size_t(i)], 1) << "item " << i;
        ran += runs[size_t(i)];
    }
    if (c.failing >= 0) {
        EXPECT_EQ(error, "item " + std::to_string(c.failing));
        EXPECT_EQ(runs[size_t(c.failing)], 1);
    } else {
        EXPECT_EQ(error, "");
    }
    const int64_t stopAt = c.failing >= 0 ? c.failing : c.cancelAt;
    if (stopAt < 0) {
        EXPECT_TRUE(all);
        EXPECT_EQ(ran, c.items);
    } else {
        // Items are handed out in order and every item handed out runs: all before the stop ran.
        for (int64_t i = 0; i <= stopAt; ++i)
            EXPECT_EQ(runs[size_t(i)], 1) << "item " << i;
        if (c.threads == 1) { // other threads may finish items they took meanwhile; one stops at once
            EXPECT_FALSE(all);
            EXPECT_EQ(ran, stopAt + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunOnThreadsTest,
    ::testing::Values(RunCase{"no_items", 0, 4, -1, -1}, RunCase{"one_item_many_threads", 1, 8, -1, -1},
                      RunCase{"one_thread", 100, 1, -1, -1}, RunCase{"cores", 1000, 0, -1, -1},
                      RunCase{"more_threads_than_items", 3, 16, -1, -1},
                      RunCase{"failing_first_alone", 50, 1, 0, -1}, RunCase{"failing_middle_alone", 50, 1, 20, -1},
                      RunCase{"failing_last_of_many", 200, 4, 199, -1}, RunCase{"failing_on_threads", 200, 4, 7, -1},
                      RunCase{"cancelled_alone", 50, 1, -1, 9}, RunCase{"cancelled_on_threads", 500, 4, -1, 30}),
    [](const auto& info) { return info.param.name; });

TEST(OrderedChunks, SortOnThreadsGivesTheOrderOfOneThread)
{
    // Sizes around the point where the work is shared, and odd part counts to merge.
    for (size_t n : {0ul, 1ul, 1000ul, 131071ul, 131072ul, 400003ul}) {
        std::vector<uint32_t> items(n);
        uint32_t x = 12345;
        for (uint32_t& v : items)
            v = (x = x * 1103515245u + 12345u) % 100000u; // repeats
        std::vector<uint32_t> expected = items;
        std::sort(expected.begin(), expected.end());
        SortOnThreads(items, std::less<uint32_t>());
        EXPECT_EQ(items, expected) << n;
    }
}

TEST(OrderedChunks, SortByKeyThenLessGivesTheOrderOfLess)
{
    // Texts whose first eight bytes are mostly the same (a run of equal keys longer than a
    // thread's share, and runs that cross the shares), shorter than eight bytes, or differ only
    // in a zero byte.
    for (size_t n : {0ul, 1ul, 1000ul, 131072ul, 300007ul}) {
        std::vector<std::string> owned;
        uint32_t x = 99;
        for (size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            const uint32_t kind = x >> 29;
            if (kind <= 4)
                owned.push_back("prefix__" + std::to_string(x % 50000));
            else if (kind == 5)
                owned.push_back(std::to_string(x % 1000));
            else if (kind == 6)
                owned.push_back(std::string("ab\0", 3 + (x >> 16) % 2));
            else
                owned.push_back(std::to_string(x));
        }
        std::vector<std::string_view> texts(owned.begin(), owned.end());
        std::vector<uint32_t> order(n), expected(n);
        for (uint32_t i = 0; i < n; ++i)
            order[i] = expected[i] = i;
        auto less = [&](uint32_t a, uint32_t b) { return texts[a] < texts[b] || (texts[a] == texts[b] && a < b); };
        std::sort(expected.begin(), expected.end(), less);
        SortByKeyThenLess(order, [&](uint32_t i) { return BytePrefixKey(texts[i]); }, less);
        EXPECT_EQ(order, expected) << n;
    }
}

// Both halves always run to their end, at the same time, and a failure of either reaches the
// caller: the calling thread's first, since it is about earlier input.
TEST(OrderedChunks, RunBesideRunsBothAtOnceAndRaisesTheCallersFailureFirst)
{
    struct Case {
        const char* name;
        bool besideFails, workFails;
        const char* raised; // nullptr: nothing
    };
    for (const Case& c : {Case{"neither fails", false, false, nullptr}, Case{"beside fails", true, false, "beside"},
                          Case{"work fails", false, true, "work"}, Case{"both fail", true, true, "work"}}) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> besideStarted{false}, workSawBeside{false}, besideDone{false};
        std::string raised;
        try {
            RunBeside(
                [&] {
                    besideStarted = true;
                    for (int i = 0; i < 200 && !workSawBeside; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    besideDone = true;
                    if (c.besideFails)
                        throw std::runtime_error("beside");
                },
                [&] {
                    for (int i = 0; i < 200 && !besideStarted; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    workSawBeside = besideStarted.load();
                    if (c.workFails)
                        throw std::runtime_error("work");
                });
        } catch (const std::runtime_error& e) {
            raised = e.what();
        }
        EXPECT_TRUE(workSawBeside); // beside ran while work did
        EXPECT_TRUE(besideDone);    // and was waited for, even when work failed
        EXPECT_EQ(raised, c.raised ? c.raised : "");
    }
}
