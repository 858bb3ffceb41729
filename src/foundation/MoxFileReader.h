#pragma once
// Forward reader of one existing file through a fixed buffer: a byte layer (blocks, bytes,
// positioning, scanning for a byte set) and a line layer (lines ending at configurable
// terminators, decoded as UTF-8).
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

enum TReaderEOLType : uint8_t {
    eolEOF = 0,
    eolEOFAtEOF = 1,
    eolCR = 2,
    eolLF = 3,
    eolCRLF = 4,
    eolLFCR = 5,
    eolZERO = 6,
};
using TReaderEOLTypes = uint8_t; // bit set of TReaderEOLType
using TByteSet = std::bitset<256>;

class TmoxFileReader {
public:
    TmoxFileReader(const std::string& fileName, int32_t bufferSize);
    ~TmoxFileReader();
    TmoxFileReader(const TmoxFileReader&) = delete;
    TmoxFileReader& operator=(const TmoxFileReader&) = delete;

    // ---- byte layer ----
    // Up to size bytes; fewer only at the end of the file. A request larger than the buffer
    // goes straight from the file into dest.
    int64_t Read(void* dest, int64_t size);
    // Up to size bytes from the file's offset `at`, without moving the position; fewer only at
    // the end of the file. Safe to call from several threads at once.
    int64_t ReadAt(void* dest, int64_t size, int64_t at) const;
    uint8_t ReadByte();
    uint8_t PeekByte();
    void Skip(int64_t count);
    int64_t GetPosition() const { return FPos; }
    void SetPosition(int64_t offset);
    int64_t GetSize() const;
    bool Eof();
    int32_t LocateL(const TByteSet& set, bool matchNonMembers = false, int32_t maxOffset = -1);
    std::string ReadStr(int64_t size);
    std::string GetToEOF();

    // ---- line layer ----
    void SetLineTerminator(std::string_view text);
    std::string ReadLnUTF8();
    int32_t CurrentLine() const { return FCurrentLine; }
    TReaderEOLTypes LineTerminator() const { return FLineTerminator; }
    const TByteSet* NewLineChars() const { return FNewLineChars; }

    const std::string& FileName() const { return FFileName; }
    // The open file's descriptor (for mapping parts of it).
    int Handle() const { return FHandle; }

private:
    bool FillForByte();      // true when an unread byte is at hand
    int64_t ReadFile(void* dest, int64_t size);
    void SeekFile(int64_t offset);

    std::string FFileName;
    int FHandle = -1;
    int32_t FBufferSize;
    std::vector<uint8_t> FBuffer;
    int32_t FBufUsed = 0;
    int32_t FBufPos = 0;
    int64_t FPos = 0;
    int64_t FFilePos = 0;     // the OS file offset
    bool FLastFillShort = false;

    int32_t FCurrentLine = 0;
    TReaderEOLTypes FLineTerminator = 0;
    const TByteSet* FNewLineChars = nullptr;
};

} // namespace lumo
