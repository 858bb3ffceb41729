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

// The threads work is shared between: the cores, at most four (more mostly wait for memory).
unsigned WorkerThreads();

// Runs work(item) for every item in [0, items) on up to `threads` threads (0: WorkerThreads()),
// the calling thread one of them, and returns once all of them stopped. Items are handed out in
// order, one at a time, so an item may be a chunk of many rows. The first exception stops the
// handing out and is raised here; so does a set cancel flag (checked before each item), without
// an error. Returns whether every item ran. A thread that cannot be started leaves its share to
// the others.
bool RunOnThreads(int64_t items, const std::function<void(int64_t item)>& work, unsigned threads = 0,
                  const std::atomic<bool>* cancel = nullptr);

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

} // namespace lumo
