#include "foundation/MoxFileReader.h"


#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
inline bool Has(TReaderEOLTypes set, TReaderEOLType t) { return (set >> t) & 1u; }

TByteSet MakeSet(std::initializer_list<int> bytes)
{
    TByteSet s;
    for (int b : bytes)
        s.set(size_t(b));
    return s;
}
const TByteSet SetCRLF = MakeSet({10, 13});
const TByteSet SetCRLFEOF = MakeSet({10, 13, 26});
const TByteSet SetCR = MakeSet({13});
const TByteSet SetCREOF = MakeSet({13, 26});
const TByteSet SetLF = MakeSet({10});
const TByteSet SetLFEOF = MakeSet({10, 26});
const TByteSet SetEOF = MakeSet({26});
const TByteSet SetZero = MakeSet({0});
const TByteSet SetEmpty;
} // namespace

TmoxFileReader::TmoxFileReader(const std::string& fileName, int32_t bufferSize)
    : FFileName(CleanFileName(fileName)), FBufferSize(bufferSize < 1 ? 1 : bufferSize)
{
    FHandle = open(FFileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (FHandle < 0)
        throw EFileReader("File open error");
    struct stat st{};
    if (fstat(FHandle, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(FHandle);
        FHandle = -1;
        throw EFileReader("File open error");
    }
    posix_fadvise(FHandle, 0, 0, POSIX_FADV_SEQUENTIAL);
    FBuffer.resize(size_t(FBufferSize));
}

TmoxFileReader::~TmoxFileReader()
{
    if (FHandle >= 0)
        close(FHandle);
}

namespace {
// Reads at an offset without moving the file position; short only at the end of the file.
int64_t PreadAll(int fd, uint8_t* p, int64_t size, int64_t at, bool& failed)
{
    int64_t done = 0;
    while (done < size) {
        const ssize_t n = pread(fd, p + done, size_t(std::min<int64_t>(size - done, int64_t(1) << 30)), at + done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failed = true;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// From this size on a block is read by two threads, one half each: most of the cost of a
// large read is the kernel clearing the fresh pages it fills, and that work then runs on two
// cores.
constexpr int64_t ParallelReadFrom = int64_t(32) << 20;
} // namespace

int64_t TmoxFileReader::ReadAt(void* dest, int64_t size, int64_t at) const
{
    bool failed = false;
    const int64_t got = size > 0 ? PreadAll(FHandle, static_cast<uint8_t*>(dest), size, at, failed) : 0;
    if (failed)
        throw EReader("Read error");
    return got;
}

int64_t TmoxFileReader::ReadFile(void* dest, int64_t size)
{
    if (size >= ParallelReadFrom) {
        auto* p = static_cast<uint8_t*>(dest);
        const int64_t half = (size / 2) & ~int64_t((2 << 20) - 1); // whole huge pages for each thread
        bool failed[2] = {false, false};
        int64_t got[2] = {0, 0};
        const int64_t from[3] = {0, half, size};
        RunOnThreads(
            2, [&](int64_t k) { got[k] = PreadAll(FHandle, p + from[k], from[k + 1] - from[k], FFilePos + from[k], failed[k]); },
            2);
        const int64_t got1 = got[0], got2 = got[1];
        if (failed[0] || failed[1])
            throw EReader("Read error");
        // Bytes after a short first half are not part of a contiguous read.
        const int64_t done = got1 < half ? got1 : half + got2;
        FFilePos += done;
        if (lseek(FHandle, FFilePos, SEEK_SET) < 0)
            throw EReader("Seek error");
        return done;
    }
    int64_t done = 0;
    auto* p = static_cast<uint8_t*>(dest);
    while (done < size) {
        ssize_t n = read(FHandle, p + done, size_t(std::min<int64_t>(size - done, int64_t(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw EReader("Read error");
        }
        if (n == 0)
            break;
        done += n;
    }
    FFilePos += done;
    return done;
}

void TmoxFileReader::SeekFile(int64_t offset)
{
    if (lseek(FHandle, offset, SEEK_SET) < 0)
        throw EFileReader("File seek error");
    FFilePos = offset;
}

bool TmoxFileReader::FillForByte()
{
    if (FBufPos < FBufUsed)
        return true;
    if (FBufUsed >= FBufferSize) {
        FBufPos = 0;
        FBufUsed = 0;
    }
    const int64_t want = FBufferSize - FBufUsed;
    const int64_t got = ReadFile(FBuffer.data() + FBufPos, want);
    FLastFillShort = got < want;
    FBufUsed += static_cast<int32_t>(got);
    return FBufPos < FBufUsed;
}

int64_t TmoxFileReader::Read(void* dest, int64_t size)
{
    if (size < 1)
        return 0;
    auto* out = static_cast<uint8_t*>(dest);
    int64_t copied = 0;
    const int32_t avail = FBufUsed - FBufPos;
    if (avail > 0) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(avail, size));
        std::memcpy(out, FBuffer.data() + FBufPos, size_t(n));
        FBufPos += n;
        FPos += n;
        copied = n;
    }
    if (copied == size)
        return copied;
    FBufPos = FBufUsed = 0;
    const int64_t rest = size - copied;
    if (rest >= FBufferSize) {
        // Large blocks go straight into the destination: no copy through the buffer.
        const int64_t got = ReadFile(out + copied, rest);
        FLastFillShort = got < rest;
        FPos += got;
        return copied + got;
    }
    const int64_t got = ReadFile(FBuffer.data(), FBufferSize);
    FLastFillShort = got < FBufferSize;
    FBufUsed = static_cast<int32_t>(got);
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(got, rest));
    std::memcpy(out + copied, FBuffer.data(), size_t(n));
    FBufPos = n;
    FPos += n;
    return copied + n;
}

uint8_t TmoxFileReader::ReadByte()
{
    if (!FillForByte())
        throw EReader("Read error");
    ++FPos;
    return FBuffer[size_t(FBufPos++)];
}

uint8_t TmoxFileReader::PeekByte()
{
    if (!FillForByte())
        throw EReader("Read error");
    return FBuffer[size_t(FBufPos)];
}

void TmoxFileReader::Skip(int64_t count)
{
    if (count < 0)
        throw EReader("Seek error");
    if (count == 0)
        return;
    if (count <= FBufUsed - FBufPos) {
        FBufPos += static_cast<int32_t>(count);
        FPos += count;
        return;
    }
    SeekFile(FPos + count);
    FPos += count;
    FBufPos = FBufUsed = 0;
}

void TmoxFileReader::SetPosition(int64_t offset)
{
    if (offset == FPos)
        return;
    if (offset < 0)
        throw EFileReader("File seek error");
    const int64_t bufStart = FPos - FBufPos;
    if (offset >= bufStart && offset <= bufStart + FBufUsed) {
        FBufPos = static_cast<int32_t>(offset - bufStart);
        FPos = offset;
        return;
    }
    SeekFile(offset);
    FPos = offset;
    FBufPos = FBufUsed = 0;
}

int64_t TmoxFileReader::GetSize() const
{
    struct stat st{};
    if (fstat(FHandle, &st) != 0)
        throw EFileReader("File error");
    return static_cast<int64_t>(st.st_size);
}

bool TmoxFileReader::Eof()
{
    if (FBufPos < FBufUsed)
        return false;
    return FFilePos >= GetSize();
}

int32_t TmoxFileReader::LocateL(const TByteSet& set, bool matchNonMembers, int32_t maxOffset)
{
    const int64_t start = FPos;
    int64_t passed = 0;
    int32_t result = -1;
    while (true) {
        int32_t i = FBufPos;
        for (; i < FBufUsed; ++i) {
            if (maxOffset >= 0 && passed + (i - FBufPos) > maxOffset)
                break;
            if (set.test(FBuffer[size_t(i)]) != matchNonMembers) {
                result = static_cast<int32_t>(passed + (i - FBufPos));
                break;
            }
        }
        if (result >= 0 || (maxOffset >= 0 && passed + (i - FBufPos) > maxOffset))
            break;
        passed += FBufUsed - FBufPos;
        FPos += FBufUsed - FBufPos;
        FBufPos = FBufUsed = 0;
        if (FFilePos != FPos)
            SeekFile(FPos);
        const int64_t got = ReadFile(FBuffer.data(), FBufferSize);
        FBufUsed = static_cast<int32_t>(got);
        FLastFillShort = got < FBufferSize;
        if (got == 0)
            break;
    }
    SetPosition(start);
    return result;
}

std::string TmoxFileReader::ReadStr(int64_t size)
{
    if (size < 1)
        return {};
    std::string s(size_t(size), '\0');
    const int64_t got = Read(s.data(), size);
    s.resize(size_t(got));
    return s;
}

std::string TmoxFileReader::GetToEOF()
{
    const int64_t rest = GetSize() - FPos;
    return ReadStr(rest);
}

void TmoxFileReader::SetLineTerminator(std::string_view text)
{
    std::vector<std::string> items;
    SplitText(text, ",", items);
    FLineTerminator = 0;
    auto add = [this](TReaderEOLType t) { FLineTerminator |= uint8_t(1u << t); };
    for (const std::string& item : items) {
        if (item == "{CR}+{LF}")
            add(eolCRLF);
        else if (item == "{LF}")
            add(eolLF);
        else if (item == "{CR}")
            add(eolCR);
        else if (item == "{EOF}")
            add(eolEOF);
        else if (item == "{LF}+{CR}")
            add(eolLFCR);
        else if (item.size() == 1 && item[0] == '\0')
            add(eolZERO);
        else
            add(eolCRLF);
    }
    add(eolEOF);
    const bool cr = Has(FLineTerminator, eolCR) || Has(FLineTerminator, eolCRLF);
    const bool lf = Has(FLineTerminator, eolLF) || Has(FLineTerminator, eolLFCR);
    const bool eofAt = Has(FLineTerminator, eolEOFAtEOF);
    if (cr && lf)
        FNewLineChars = eofAt ? &SetCRLFEOF : &SetCRLF;
    else if (cr)
        FNewLineChars = eofAt ? &SetCREOF : &SetCR;
    else if (lf)
        FNewLineChars = eofAt ? &SetLFEOF : &SetLF;
    else if (eofAt)
        FNewLineChars = &SetEOF;
    else
        FNewLineChars = Has(FLineTerminator, eolZERO) ? &SetZero : &SetEmpty;
}

std::string TmoxFileReader::ReadLnUTF8()
{
    const TByteSet& set = FNewLineChars ? *FNewLineChars : SetEmpty;
    const TReaderEOLTypes term = FLineTerminator;
    std::string acc;
    while (true) {
        const int32_t d = LocateL(set, false, -1);
        if (d == -1)
            acc += GetToEOF();
        else
            acc += ReadStr(d);
        if (Eof())
            break;
        const uint8_t ch = ReadByte();
        if ((ch == 10 && Has(term, eolLF) && !Has(term, eolLFCR)) ||
            (ch == 13 && Has(term, eolCR) && !Has(term, eolCRLF)) || (ch == 0 && Has(term, eolZERO)))
            break;
        if ((ch == 10 && Has(term, eolLFCR)) || (ch == 13 && Has(term, eolCRLF))) {
            const bool single = ch == 10 ? Has(term, eolLF) : Has(term, eolCR);
            if (Eof()) {
                if (single)
                    break;
                SetPosition(FPos - 1);
            } else {
                const uint8_t c = ReadByte();
                if ((ch == 13 && c == 10) || (ch == 10 && c == 13))
                    break;
                if (single) {
                    SetPosition(FPos - 1);
                    break;
                }
                SetPosition(FPos - 2);
            }
        } else {
            SetPosition(FPos - 1);
        }
        // Not a terminator here: the byte belongs to the line.
        acc += static_cast<char>(ReadByte());
    }
    ++FCurrentLine;
    return SanitizeUtf8(acc);
}

} // namespace lumo
