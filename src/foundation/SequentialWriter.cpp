#include "foundation/SequentialWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <system_error>
#include <unistd.h>

#include "foundation/FileMapping.h"
#include "foundation/MoxErrors.h"

namespace lumo {

namespace {
// Direct writes need buffer, offset and length aligned to the device's block, at most 4 KiB.
constexpr size_t Alignment = 4096;
// Large enough that each write keeps the disk busy, small enough to be no memory concern.
constexpr size_t BufferSize = size_t(8) << 20;

char* AlignedBuffer()
{
    void* p = std::aligned_alloc(Alignment, BufferSize);
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
}
} // namespace

TSequentialWriter::TSequentialWriter(int fd, std::string name) : FFd(fd), FName(std::move(name))
{
    FBuffer = AlignedBuffer();
    try {
        FSpare = AlignedBuffer();
    } catch (...) {
        std::free(FBuffer);
        throw;
    }
    const int flags = fcntl(fd, F_GETFL);
    FDirect = flags >= 0 && fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
    try {
        FThread = std::thread([this] { WritingThread(); });
    } catch (const std::system_error&) {
        // No thread to be had: blocks are written by the caller.
    }
}

TSequentialWriter::~TSequentialWriter()
{
    if (FThread.joinable()) {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }
    std::free(FBuffer);
    std::free(FSpare);
}

void TSequentialWriter::StopDirect()
{
    const int flags = fcntl(FFd, F_GETFL);
    if (flags >= 0)
        fcntl(FFd, F_SETFL, flags & ~O_DIRECT);
    FDirect = false;
}

void TSequentialWriter::WriteBlock(const char* data, size_t bytes)
{
    size_t off = 0;
    while (off < bytes) {
        const ssize_t w = ::write(FFd, data + off, bytes - off);
        if (w < 0 && errno == EINTR)
            continue;
        // A file system may take the flag and still refuse the write: write through the cache.
        if (w < 0 && errno == EINVAL && FDirect) {
            StopDirect();
            continue;
        }
        if (w < 0)
            throw EInOutError("Cannot write file \"" + FName + "\": " + std::strerror(errno));
        off += size_t(w);
        // A short direct write can leave the file offset unaligned: the rest goes through the cache.
        if (FDirect && off < bytes && off % Alignment != 0)
            StopDirect();
    }
}

void TSequentialWriter::WritingThread()
{
    std::unique_lock lock(FLock);
    while (true) {
        FChanged.wait(lock, [&] { return FStop || FBlock; });
        if (!FBlock)
            return;
        lock.unlock();
        std::exception_ptr failure;
        try {
            WriteBlock(FBlock, BufferSize);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        FBlock = nullptr;
        if (failure && !FFailure)
            FFailure = failure;
        FChanged.notify_all();
    }
}

void TSequentialWriter::WaitForBlock()
{
    if (!FThread.joinable())
        return;
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return !FBlock; });
    if (FFailure)
        std::rethrow_exception(FFailure);
}

void TSequentialWriter::HandOver()
{
    if (!FThread.joinable()) {
        WriteBlock(FBuffer, BufferSize);
    } else {
        WaitForBlock();
        {
            std::lock_guard lock(FLock);
            FBlock = FBuffer;
        }
        FChanged.notify_all();
        std::swap(FBuffer, FSpare);
    }
    FWritten += BufferSize;
    FUsed = 0;
}

template <class TFill>
void TSequentialWriter::Fill(const char* p, size_t count, TFill fill)
{
    while (count > 0) {
        const size_t n = std::min(count, BufferSize - FUsed);
        fill(FBuffer + FUsed, p, n);
        FUsed += n;
        p += n;
        count -= n;
        if (FUsed == BufferSize)
            HandOver();
    }
}

void TSequentialWriter::Write(const void* data, size_t count)
{
    Fill(static_cast<const char*>(data), count, [](char* to, const char* from, size_t n) { std::memcpy(to, from, n); });
}

void TSequentialWriter::WriteMapped(const void* data, size_t count)
{
    constexpr size_t Least = size_t(64) << 10; // below this a look-up of the mapping costs more
    Fill(static_cast<const char*>(data), count, [](char* to, const char* from, size_t n) {
        if (n < Least || !ReadMappedBytes(from, n, to))
            std::memcpy(to, from, n);
    });
}

void TSequentialWriter::Finish()
{
    WaitForBlock();
    if (FUsed == 0)
        return;
    const uint64_t size = FWritten + FUsed;
    // A direct write takes whole blocks: the last one is padded and the file cut back to its length.
    const size_t bytes = FDirect ? (FUsed + Alignment - 1) / Alignment * Alignment : FUsed;
    std::memset(FBuffer + FUsed, 0, bytes - FUsed);
    WriteBlock(FBuffer, bytes);
    if (bytes != FUsed && ftruncate(FFd, off_t(size)) != 0)
        throw EInOutError("Cannot write file \"" + FName + "\": " + std::strerror(errno));
    FWritten = size;
    FUsed = 0;
}

} // namespace lumo
