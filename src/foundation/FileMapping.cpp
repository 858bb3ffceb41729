#include "foundation/FileMapping.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/OrderedChunks.h"

namespace lumo {

namespace {
// The mapped buffers, in a fixed table the signal handler can read without locks. Slots are
// claimed and released under RegistryLock; the handler only reads.
struct TMappedRange {
    std::atomic<uintptr_t> Start{0}; // 0: free slot
    std::atomic<size_t> Length{0};
    std::atomic<bool> Changed{false};
    // The file, and how long it must stay for the mapped bytes to be its own: some kernels give
    // zeros past a cut instead of a fault, so a cut is also seen by the file's length.
    // One descriptor serves every buffer of a file, so that wide tables do not use up the
    // process's descriptors.
    int Fd = -1;
    dev_t Dev = 0;
    ino_t Ino = 0;
    int64_t FileEnd = 0;
    int64_t FileAt = 0; // the file's offset of the buffer's first page
};
constexpr size_t MaxMappings = 4096;
std::array<TMappedRange, MaxMappings> Registry;
std::mutex RegistryLock;
struct sigaction PreviousBusAction;

thread_local TMapNextAllocation* Pending = nullptr;

size_t PageSize()
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return page;
}

void OnBusError(int sig, siginfo_t* info, void* context)
{
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (TMappedRange& r : Registry) {
        const uintptr_t start = r.Start.load(std::memory_order_acquire);
        const size_t length = r.Length.load(std::memory_order_acquire);
        if (start == 0 || at < start || at >= start + length)
            continue;
        // The file lost these pages: zeros from here to the end of the buffer, and the buffer
        // is marked so that nothing trusts or saves it.
        const uintptr_t page = at & ~uintptr_t(PageSize() - 1);
        void* p = mmap(reinterpret_cast<void*>(page), start + length - page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p != MAP_FAILED) {
            r.Changed.store(true, std::memory_order_release);
            return; // the faulting access runs again, on zeros
        }
        break;
    }
    // Not ours: whatever handled the signal before handles it now.
    sigaction(SIGBUS, &PreviousBusAction, nullptr);
    if (PreviousBusAction.sa_flags & SA_SIGINFO) {
        if (PreviousBusAction.sa_sigaction)
            PreviousBusAction.sa_sigaction(sig, info, context);
    } else if (PreviousBusAction.sa_handler != SIG_DFL && PreviousBusAction.sa_handler != SIG_IGN) {
        PreviousBusAction.sa_handler(sig);
    }
    // With the default action back in place the access faults again and ends the process.
}

void InstallGuard()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction a {};
        a.sa_sigaction = OnBusError;
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        sigaction(SIGBUS, &a, &PreviousBusAction);
    });
}

TMappedRange* FindRange(uintptr_t p)
{
    for (TMappedRange& r : Registry) {
        const uintptr_t start = r.Start.load(std::memory_order_acquire);
        if (start != 0 && p >= start && p < start + r.Length.load(std::memory_order_acquire))
            return &r;
    }
    return nullptr;
}

// LUMO_NO_MMAP=1 reads instead of mapping.
bool FileMappingEnabled()
{
    static const bool enabled = [] {
        const char* v = std::getenv("LUMO_NO_MMAP");
        return !(v && *v && std::strcmp(v, "0") != 0);
    }();
    return enabled;
}
#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22 // Linux 5.14; headers older than the kernel may lack it
#endif

// Maps the file's pages of [p, p + n) ahead of a pass that reads them all, on several threads
// in parts: one thread setting up the page tables of a large table took as long as the pass's
// first columns. For reading: read faults map the file's own pages even in a writable private
// mapping, where populating it for writing would make copies. Where the kernel cannot (before
// 5.14), or no thread is to be had, pages are mapped as they are read.
void PopulateForReading(void* p, size_t n)
{
    constexpr size_t Part = size_t(16) << 20; // a multiple of every page size
    const int64_t parts = int64_t((n + Part - 1) / Part);
    try {
        RunOnThreads(parts, [&](int64_t k) {
            const size_t from = size_t(k) * Part;
            static_cast<void>(madvise(static_cast<char*>(p) + from, std::min(Part, n - from), MADV_POPULATE_READ));
        }, AllCores());
    } catch (...) { // no memory for the threads' work list: the pages fault in as they are read
    }
}
// Anonymous pages for a buffer of `total` bytes whose start will map the file from `fileAt`
// on. Placed where the address and the file offset agree modulo 2 MB, so that the kernel can map
// the page cache's 2 MB folios whole, one entry each: populating a table's records then sets up
// a page-table entry per 2 MB rather than per 4 KB (a tenth of the time), and a pass over them
// misses the TLB far less often. Bytes past the file's end are zeros, whether they fall in its
// last page or beyond.
void* ReserveAligned(size_t total, uint64_t fileAt)
{
    constexpr size_t Align = size_t(2) << 20;
    const size_t slack = total >= Align ? Align : 0;
    const int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    void* got = mmap(nullptr, total + slack, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (got == MAP_FAILED)
        return nullptr;
    if (slack == 0)
        return got;
    const uintptr_t at = reinterpret_cast<uintptr_t>(got);
    const uintptr_t base = at + ((uintptr_t(fileAt) - at) & (Align - 1));
    if (base > at)
        munmap(got, base - at);
    munmap(reinterpret_cast<void*>(base + total), at + slack - base); // base - at < slack
    return reinterpret_cast<void*>(base);
}
} // namespace

TMapNextAllocation::TMapNextAllocation(int fd, int64_t offset, size_t fileBytes, size_t allocBytes, bool populate)
    : FFd(fd), FOffset(offset), FFileBytes(fileBytes), FAllocBytes(allocBytes), FPopulate(populate)
{
    if (fd >= 0 && offset >= 0 && fileBytes <= allocBytes && allocBytes >= MinMappedBytes && FileMappingEnabled())
        Pending = this;
}

TMapNextAllocation::~TMapNextAllocation()
{
    if (Pending == this)
        Pending = nullptr;
}

void* AllocateMapped(size_t bytes)
{
    TMapNextAllocation* req = Pending;
    if (!req || req->FAllocBytes != bytes)
        return nullptr;
    Pending = nullptr; // one allocation per request, mapped or not
    struct stat st {};
    if (fstat(req->FFd, &st) != 0 || st.st_size < req->FOffset + int64_t(req->FFileBytes))
        return nullptr;
    const size_t page = PageSize();
    const size_t delta = size_t(req->FOffset) % page;
    const size_t total = (delta + bytes + page - 1) / page * page;
    void* base = ReserveAligned(total, uint64_t(req->FOffset) - delta);
    if (!base)
        return nullptr;
    const size_t inFile = size_t(std::min<int64_t>(st.st_size - (req->FOffset - int64_t(delta)), int64_t(total)));
    const size_t fileMapped = (inFile + page - 1) / page * page;
    // Writable, a page is copied when written. Without MAP_NORESERVE the kernel would count the
    // whole file against memory, and refuse a file larger than the machine's memory although
    // only the pages written are ever copied.
    if (fileMapped > 0 && mmap(base, fileMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED | MAP_NORESERVE,
                               req->FFd, off_t(req->FOffset - int64_t(delta))) == MAP_FAILED) {
        munmap(base, total);
        return nullptr;
    }
    if (req->FPopulate && fileMapped > 0)
        PopulateForReading(base, fileMapped);
    InstallGuard();
    {
        std::lock_guard lock(RegistryLock);
        for (TMappedRange& r : Registry) {
            if (r.Start.load(std::memory_order_relaxed) != 0)
                continue;
            r.Changed.store(false, std::memory_order_relaxed);
            r.Fd = -1;
            for (const TMappedRange& other : Registry)
                if (other.Start.load(std::memory_order_relaxed) != 0 && other.Fd >= 0 && other.Dev == st.st_dev &&
                    other.Ino == st.st_ino)
                    r.Fd = other.Fd;
            if (r.Fd < 0)
                r.Fd = fcntl(req->FFd, F_DUPFD_CLOEXEC, 0); // -1 (no fd to spare): faults alone tell
            r.Dev = st.st_dev;
            r.Ino = st.st_ino;
            r.FileEnd = req->FOffset + int64_t(req->FFileBytes);
            r.FileAt = req->FOffset - int64_t(delta);
            r.Length.store(total, std::memory_order_release);
            r.Start.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
            req->FUsed = true;
            return static_cast<char*>(base) + delta;
        }
    }
    munmap(base, total); // every slot taken: read as usual
    return nullptr;
}

bool FreeMapped(void* p)
{
    std::lock_guard lock(RegistryLock);
    TMappedRange* r = FindRange(reinterpret_cast<uintptr_t>(p));
    if (!r)
        return false;
    const uintptr_t start = r->Start.load(std::memory_order_relaxed);
    const size_t length = r->Length.load(std::memory_order_relaxed);
    r->Start.store(0, std::memory_order_release);
    munmap(reinterpret_cast<void*>(start), length);
    bool shared = false;
    for (const TMappedRange& other : Registry)
        shared = shared || (other.Start.load(std::memory_order_relaxed) != 0 && other.Fd == r->Fd);
    if (r->Fd >= 0 && !shared)
        close(r->Fd);
    r->Fd = -1;
    return true;
}

bool IsMappedBuffer(const void* p) { return FindRange(reinterpret_cast<uintptr_t>(p)) != nullptr; }

void PopulateMapped(const void* p)
{
    uintptr_t start = 0;
    size_t fileBytes = 0;
    {
        std::lock_guard lock(RegistryLock);
        const TMappedRange* r = FindRange(reinterpret_cast<uintptr_t>(p));
        if (!r)
            return;
        start = r->Start.load();
        const size_t page = PageSize();
        // The pages past the file's end are the buffer's own memory: nothing to map ahead.
        const int64_t inFile = std::max<int64_t>(r->FileEnd - r->FileAt, 0);
        fileBytes = std::min(r->Length.load(), (size_t(inFile) + page - 1) / page * page);
    }
    // The buffer stays mapped while its owner runs the pass that asked.
    PopulateForReading(reinterpret_cast<void*>(start), fileBytes);
}

void ReleaseMappedPages(const void* p, size_t n)
{
    std::lock_guard lock(RegistryLock);
    const uintptr_t from = reinterpret_cast<uintptr_t>(p);
    const TMappedRange* r = FindRange(from);
    if (!r || n == 0)
        return;
    const uintptr_t page = PageSize(), start = r->Start.load(), end = start + r->Length.load();
    // Whole pages inside the range only: a page shared with other bytes keeps them.
    const uintptr_t first = (from + page - 1) & ~(page - 1), last = std::min(from + n, end) & ~(page - 1);
    if (first < last)
        static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED));
}

bool ReadMappedBytes(const void* p, size_t n, void* out)
{
    int fd = -1;
    int64_t at = 0;
    {
        std::lock_guard lock(RegistryLock);
        const uintptr_t from = reinterpret_cast<uintptr_t>(p);
        const TMappedRange* r = FindRange(from);
        if (!r || r->Fd < 0 || r->Changed.load(std::memory_order_acquire))
            return false;
        at = r->FileAt + int64_t(from - r->Start.load());
        if (n > size_t(INT64_MAX) || at + int64_t(n) > r->FileEnd)
            return false;
        fd = r->Fd;
    }
    // The descriptor stays open while a buffer of its file is mapped, and p's buffer is.
    for (size_t done = 0; done < n;) {
        const ssize_t got = pread(fd, static_cast<uint8_t*>(out) + done, n - done, off_t(at + int64_t(done)));
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    return true;
}

bool MappedBufferChanged(const void* p)
{
    std::lock_guard lock(RegistryLock);
    const TMappedRange* r = FindRange(reinterpret_cast<uintptr_t>(p));
    if (!r)
        return false;
    if (r->Changed.load(std::memory_order_acquire))
        return true;
    struct stat st {};
    return r->Fd >= 0 && fstat(r->Fd, &st) == 0 && st.st_size < r->FileEnd;
}

} // namespace lumo
