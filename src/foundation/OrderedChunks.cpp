#include "foundation/OrderedChunks.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace lumo {

unsigned UsableCores()
{
    // The machine's count includes cores the process is kept off (taskset, a container's cpuset):
    // more threads than it may run on would only take turns.
    static const unsigned cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return unsigned(CPU_COUNT(&set));
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return cores;
}

unsigned WorkerThreads() { return std::min(8u, UsableCores()); }

unsigned AllCores() { return std::min(UsableCores(), 16u); }

bool RunOnThreads(int64_t items, const std::function<void(int64_t)>& work, unsigned threads,
                  const std::atomic<bool>* cancel)
{
    if (threads == 0)
        threads = WorkerThreads();
    threads = unsigned(std::clamp<int64_t>(items, 1, threads));
    std::atomic<int64_t> next{0}, done{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::exception_ptr failure;
    auto run = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (cancel && cancel->load()) {
                stop = true;
                return;
            }
            const int64_t item = next.fetch_add(1);
            if (item >= items)
                return;
            try {
                work(item);
            } catch (...) {
                std::lock_guard lock(m);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                return;
            }
            ++done;
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(run);
        } catch (...) { // no thread to be had, or no memory for one
            break;      // the threads there are share the work
        }
    }
    run();
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    return done == items;
}

TBucketPlaces BucketPlaces(const std::vector<uint32_t>& counts, size_t chunks, size_t buckets)
{
    TBucketPlaces p{std::vector<size_t>(buckets + 1, 0), std::vector<size_t>(chunks * buckets)};
    size_t total = 0;
    for (size_t b = 0; b < buckets; ++b) {
        p.Start[b] = total;
        for (size_t c = 0; c < chunks; ++c) {
            p.At[c * buckets + b] = total;
            total += counts[c * buckets + b];
        }
    }
    p.Start[buckets] = total;
    return p;
}

void RunBeside(const std::function<void()>& beside, const std::function<void()>& work)
{
    std::exception_ptr besideFailure;
    std::thread thread;
    try {
        thread = std::thread([&] {
            try {
                beside();
            } catch (...) {
                besideFailure = std::current_exception();
            }
        });
    } catch (...) { // no thread to be had, or no memory for one: one after the other
        work();
        beside();
        return;
    }
    try {
        work();
    } catch (...) {
        thread.join();
        throw;
    }
    thread.join();
    if (besideFailure)
        std::rethrow_exception(besideFailure);
}

void FormatRowsInOrder(int64_t rows, int64_t chunkRows,
                       const std::function<void(int64_t, int64_t, std::string&)>& format,
                       const std::function<void(std::string_view, int64_t)>& write, unsigned threads)
{
    if (rows <= 0)
        return;
    chunkRows = std::max<int64_t>(1, chunkRows);
    const int64_t chunks = (rows + chunkRows - 1) / chunkRows;
    if (threads == 0)
        threads = WorkerThreads();
    threads = unsigned(std::min<int64_t>(threads, chunks));
    if (threads <= 1) {
        std::string out;
        for (int64_t k = 0; k < chunks; ++k) {
            const int64_t from = k * chunkRows, to = std::min(rows, from + chunkRows);
            out.clear();
            format(from, to, out);
            write(out, to);
        }
        return;
    }

    // A ring of buffers bounds the memory: a worker waits while the chunk it would fill is more
    // than a ring's length ahead of the writer.
    const int64_t ring = int64_t(threads) * 3;
    struct Slot {
        std::string bytes;
        int64_t chunk = -1; // the chunk the bytes hold, once ready
    };
    std::vector<Slot> slots(static_cast<size_t>(ring));
    std::mutex m;
    std::condition_variable changed;
    int64_t nextToFormat = 0, written = 0;
    bool stop = false;
    std::exception_ptr failure;

    auto worker = [&] {
        std::string buffer;
        while (true) {
            int64_t k;
            {
                std::unique_lock lock(m);
                changed.wait(lock, [&] { return stop || nextToFormat >= chunks || nextToFormat < written + ring; });
                if (stop || nextToFormat >= chunks)
                    return;
                k = nextToFormat++;
            }
            buffer.clear();
            try {
                const int64_t from = k * chunkRows;
                format(from, std::min(rows, from + chunkRows), buffer);
            } catch (...) {
                std::lock_guard lock(m);
                if (!failure)
                    failure = std::current_exception();
                stop = true;
                changed.notify_all();
                return;
            }
            std::lock_guard lock(m);
            Slot& s = slots[size_t(k % ring)];
            std::swap(s.bytes, buffer);
            s.chunk = k;
            changed.notify_all();
        }
    };

    std::vector<std::thread> pool;
    try {
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back(worker);
    } catch (...) {
        // Fewer threads than asked for: those that started do the work (the caller's thread
        // would otherwise have to join in, which the writer cannot while it waits).
        if (pool.empty()) {
            FormatRowsInOrder(rows, chunkRows, format, write, 1);
            return;
        }
    }
    auto finish = [&] {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& t : pool)
            t.join();
    };
    try {
        std::string bytes;
        for (int64_t k = 0; k < chunks; ++k) {
            {
                std::unique_lock lock(m);
                changed.wait(lock, [&] { return failure || slots[size_t(k % ring)].chunk == k; });
                if (failure)
                    break;
                std::swap(bytes, slots[size_t(k % ring)].bytes);
            }
            write(bytes, std::min(rows, (k + 1) * chunkRows));
            {
                std::lock_guard lock(m);
                written = k + 1;
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace lumo
