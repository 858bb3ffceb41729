#pragma once
// Work on several threads. RunOnThreads shares items of work between threads and joins them;
// FormatRowsInOrder is output that is formatted on several threads and written in order: rows
// are cut into chunks, worker threads format the chunks into buffers, and the calling thread
// writes each buffer as soon as every earlier one is written. A text export then runs at the
// speed of formatting on all cores rather than one.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// The cores this process may run on.
unsigned UsableCores();
// The threads work is shared between: the cores, at most eight (past that the passes gain
// little, memory and fresh pages setting the pace, and every thread's scratch adds to the peak).
unsigned WorkerThreads();
// The cores, up to sixteen: for passes whose threads keep next to no scratch, reading what is
// already in memory.
unsigned AllCores();

// Runs work(item) for every item in [0, items) on up to `threads` threads (0: WorkerThreads()),
// the calling thread one of them, and returns once all of them stopped. Items are handed out in
// order, one at a time, so an item may be a chunk of many rows. The first exception stops the
// handing out and is raised here; so does a set cancel flag (checked before each item), without
// an error. Returns whether every item ran. A thread that cannot be started leaves its share to
// the others.
bool RunOnThreads(int64_t items, const std::function<void(int64_t item)>& work, unsigned threads = 0,
                  const std::atomic<bool>* cancel = nullptr);

// Where entries spread from chunks into buckets go, when the buckets lie one after another and
// each bucket holds its chunks' entries in chunk order: counts[c * buckets + b] entries of chunk c
// fall in bucket b. Start[b] is bucket b's first place (Start[buckets] the total); At[c * buckets +
// b] is chunk c's first place in bucket b.
struct TBucketPlaces {
    std::vector<size_t> Start, At;
};
TBucketPlaces BucketPlaces(const std::vector<uint32_t>& counts, size_t chunks, size_t buckets);

// Runs beside() on a thread of its own while work() runs on the calling thread, and returns once
// both are done: the next piece of input read while this one is used. An exception from work
// is raised first (once beside has stopped), then one from beside. Without a thread to be had,
// beside runs after work.
void RunBeside(const std::function<void()>& beside, const std::function<void()>& work);

// format(from, to, out) appends the bytes of rows [from, to) to out; it runs on worker threads,
// several at once, so it may only read shared data. write(bytes, rowsDone) runs on the calling
// thread, chunk after chunk in row order. An exception from either stops the work and is raised
// here. threads = 0 picks the number of cores.
void FormatRowsInOrder(int64_t rows, int64_t chunkRows,
                       const std::function<void(int64_t from, int64_t to, std::string& out)>& format,
                       const std::function<void(std::string_view bytes, int64_t rowsDone)>& write,
                       unsigned threads = 0);

// std::sort on several threads: parts sorted at once, then merged. less must be a strict weak
// order that may be called from several threads at once.
template <class T, class Less> void SortOnThreads(std::vector<T>& items, Less less)
{
    const size_t n = items.size();
    const unsigned threads = n < 131072 ? 1 : WorkerThreads();
    if (threads <= 1) {
        std::sort(items.begin(), items.end(), less);
        return;
    }
    std::vector<size_t> bounds;
    for (unsigned t = 0; t <= threads; ++t)
        bounds.push_back(n * t / threads);
    RunOnThreads(
        threads, [&](int64_t t) { std::sort(items.begin() + bounds[t], items.begin() + bounds[t + 1], less); },
        threads);
    for (size_t width = 1; width < threads; width *= 2)
        for (size_t t = 0; t + width < threads; t += 2 * width)
            std::inplace_merge(items.begin() + bounds[t], items.begin() + bounds[t + width],
                               items.begin() + bounds[std::min<size_t>(t + 2 * width, threads)], less);
}

// Puts order (numbers of items) in the order less gives, sorting first by an 8-byte key of each
// item, which must agree with less wherever two keys differ. Keys sorted beside their item's
// number stay in the cache where less would chase texts all over memory; only items of equal
// keys meet less.
template <class KeyOf, class Less>
void SortByKeyThenLess(std::vector<uint32_t>& order, const KeyOf& key, const Less& less)
{
    struct TKeyed {
        uint64_t Key;
        uint32_t Item;
    };
    const size_t n = order.size();
    const unsigned threads = n < 131072 ? 1 : WorkerThreads();
    std::vector<TKeyed> keyed(n);
    RunOnThreads(
        threads,
        [&](int64_t t) {
            for (size_t i = n * size_t(t) / threads; i < n * size_t(t + 1) / threads; ++i)
                keyed[i] = {key(order[i]), order[i]};
        },
        threads);
    SortOnThreads(keyed, [](const TKeyed& a, const TKeyed& b) { return a.Key < b.Key; });
    auto byLess = [&](const TKeyed& a, const TKeyed& b) { return less(a.Item, b.Item); };
    auto runEnd = [&](size_t i, size_t end) {
        size_t j = i + 1;
        while (j < end && keyed[j].Key == keyed[i].Key)
            ++j;
        return j;
    };
    // A run of equal keys longer than a thread's share (texts of one long common prefix) is
    // sorted on all threads; the others each on one, every thread taking the runs that start in
    // its share. Where those begin is found before any thread sorts, and no thread reads past
    // its last run.
    const size_t share = n / threads + 1;
    for (size_t i = 0; i < n;) {
        const size_t j = runEnd(i, n);
        if (j - i > share) {
            std::vector<TKeyed> run(keyed.begin() + ptrdiff_t(i), keyed.begin() + ptrdiff_t(j));
            SortOnThreads(run, byLess);
            std::copy(run.begin(), run.end(), keyed.begin() + ptrdiff_t(i));
        }
        i = j;
    }
    std::vector<size_t> begin(threads + 1, n);
    for (unsigned t = 0; t < threads; ++t) {
        size_t i = n * t / threads;
        while (i > 0 && i < n && keyed[i - 1].Key == keyed[i].Key)
            ++i;
        begin[t] = i;
    }
    RunOnThreads(
        threads,
        [&](int64_t t) {
            const size_t end = begin[size_t(t) + 1];
            for (size_t i = begin[size_t(t)]; i < end;) {
                const size_t j = runEnd(i, end);
                if (j - i > 1 && j - i <= share)
                    std::sort(keyed.begin() + ptrdiff_t(i), keyed.begin() + ptrdiff_t(j), byLess);
                for (size_t k = i; k < j; ++k)
                    order[k] = keyed[k].Item;
                i = j;
            }
        },
        threads);
}

// The first eight bytes of a text as a number that orders as the bytes do (shorter texts end
// in zeros; equal keys leave the order to the rest of the texts).
inline uint64_t BytePrefixKey(std::string_view t)
{
    uint64_t k = 0;
    const size_t n = std::min<size_t>(t.size(), 8);
    for (size_t i = 0; i < n; ++i)
        k |= uint64_t(uint8_t(t[i])) << (56 - 8 * i);
    return k;
}

} // namespace lumo
