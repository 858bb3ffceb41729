#pragma once
// A new file written front to back in large blocks. Where the file system allows it the blocks
// bypass the page cache (O_DIRECT): an output of gigabytes then neither copies every byte into
// the cache nor makes the kernel find fresh memory for it, and nothing is left to flush but the
// last block. Where it does not (tmpfs, say) the same calls write through the cache. A full
// block is written by a thread of its own while the caller fills the next one.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lumo {

class TSequentialWriter {
public:
    // fd: a file open for writing, empty and at offset 0, that only this writer writes to (the
    // caller closes it); name is the file named in error messages.
    TSequentialWriter(int fd, std::string name);
    ~TSequentialWriter();
    TSequentialWriter(const TSequentialWriter&) = delete;
    TSequentialWriter& operator=(const TSequentialWriter&) = delete;

    // Raises the failure of an earlier block's write, if any.
    void Write(const void* data, size_t count);
    void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
    // The same for bytes of a buffer mapped from a file (a symbol table as read): they are read
    // from the file straight into the block, so the mapping's pages are never touched (each
    // first touch of a page costs more than copying it). Bytes that are not the file's any more
    // are copied from the buffer.
    void WriteMapped(const void* data, size_t count);
    // Writes what is buffered: the file then holds exactly Position() bytes. Raises on failure.
    void Finish();
    uint64_t Position() const { return FWritten + FUsed; }
    // Whether the blocks bypass the page cache (for tests and benchmarks).
    bool Direct() const { return FDirect; }

private:
    // Fills the buffer from p block by block: fill(to, from, n) puts n bytes there.
    template <class TFill>
    void Fill(const char* p, size_t count, TFill fill);
    void WriteBlock(const char* data, size_t bytes);
    void StopDirect();
    void HandOver();      // the full buffer goes to the writing thread
    void WaitForBlock();  // the writing thread is idle; raises its failure
    void WritingThread();

    int FFd;
    std::string FName;
    char* FBuffer = nullptr; // being filled
    char* FSpare = nullptr;  // being written, or free
    size_t FUsed = 0;
    uint64_t FWritten = 0;   // bytes handed over
    bool FDirect = false;

    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    const char* FBlock = nullptr; // the block the thread is to write
    bool FStop = false;
    std::exception_ptr FFailure;
};

} // namespace lumo
