#pragma once
// Large buffers that are filled from a file can instead be private mappings of the file's
// pages: the bytes are then not copied, and no fresh memory is cleared for them, which is most
// of the cost of opening a large file. A buffer written to gets its own copy of the pages it
// writes (MAP_PRIVATE), so it behaves as memory.
//
// A mapped file that another program truncates would make reading the lost pages fault
// (SIGBUS). A guard catches exactly those faults: the lost pages are replaced by zeros, the
// buffer is marked as changed, and whoever uses the buffer asks MappedBufferChanged() before
// it trusts or saves it. That also compares the file's length with the mapped bytes: some
// kernels give zeros past a cut without a fault. A file replaced by a rename (as our saves and
// most writers do) leaves the mapped pages of the old file intact.
#include <cstddef>
#include <cstdint>

namespace lumo {

// Smaller buffers are read: a mapping costs more system calls than copying them.
constexpr size_t MinMappedBytes = size_t(1) << 20;

// While in scope, the next allocation of exactly allocBytes by BigAllocator on this thread is
// a private mapping of the file open as fd, from byte offset on. The first fileBytes of it must
// lie within the file (else nothing is mapped and the caller reads as usual); the bytes after
// them are the file's next ones, and zeros past its end. `populate` maps every page at once,
// cheaper than page by page when the caller reads them all; else a page is mapped when first read.
class TMapNextAllocation {
public:
    TMapNextAllocation(int fd, int64_t offset, size_t fileBytes, size_t allocBytes, bool populate = true);
    ~TMapNextAllocation();
    TMapNextAllocation(const TMapNextAllocation&) = delete;
    TMapNextAllocation& operator=(const TMapNextAllocation&) = delete;
    // The allocation was made as a mapping: the buffer already holds the file's bytes.
    bool Used() const { return FUsed; }

private:
    friend void* AllocateMapped(size_t bytes);
    int FFd;
    int64_t FOffset;
    size_t FFileBytes, FAllocBytes;
    bool FPopulate;
    bool FUsed = false;
};

// For BigAllocator: a mapping when one is asked for on this thread with exactly these bytes,
// else nullptr.
void* AllocateMapped(size_t bytes);
// For BigAllocator: unmaps p and returns true when p is a mapped buffer.
bool FreeMapped(void* p);
// Whether the mapped buffer holding p lost pages to a truncation of its file.
bool MappedBufferChanged(const void* p);
// Whether p lies in a mapped buffer: its unwritten pages show the file as it is now.
bool IsMappedBuffer(const void* p);
// Maps the file's pages of the mapped buffer holding p at once, on all cores, ahead of a pass
// that reads them all. Nothing for a buffer that is not mapped.
void PopulateMapped(const void* p);
// Hands back the pages of bytes [p, p + n) of a mapped buffer that are never written (a symbol
// table as read): they are read from the file again when next needed. Nothing for a buffer
// that is not mapped.
void ReleaseMappedPages(const void* p, size_t n);
// Reads bytes [p, p + n) of a mapped buffer from its file into out, mapping none of their pages:
// for a pass that reads much of a buffer once, a read costs less than the faults of mapping it,
// and leaves no pages to hand back. Only for bytes the caller knows were never written (a
// symbol table as read, packed records no edit moved). False where p is not in a mapped buffer,
// the bytes are not all the file's, the file lost pages, or it gave fewer bytes (out may then
// hold some of them): the caller then reads the buffer itself.
bool ReadMappedBytes(const void* p, size_t n, void* out);
// LUMO_NO_MMAP=1 in the environment turns mappings off: buffers are read.

} // namespace lumo
