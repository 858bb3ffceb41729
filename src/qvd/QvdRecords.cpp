// The records of a table: mapped from the file where they can be, else read into the buffer.
#include <algorithm>
#include <string>

#include "foundation/FileMapping.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFileReader.h"
#include "qvd/QVDLib.h"

namespace lumo {

void TQvdFile::ReadRecords(TCArray& buffer, int64_t n, const TCallBackProc& progress)
{
    if (n > 0 && int64_t(buffer.size()) < n * FRecordByteSize)
        throw ELumo("Record buffer too small");
    ReadRecords(buffer.data(), n, progress);
}

TMapNextAllocation TQvdFile::MapRecords(int64_t n, size_t allocBytes, bool populate) const
{
    const bool possible = FReadImportFile && n > 0 && n <= NoOfRecords;
    return TMapNextAllocation(possible ? FReadImportFile->Handle() : -1, FDataStart + Offset,
                              size_t(std::max<int64_t>(n, 0) * FRecordByteSize), allocBytes, populate);
}

void TQvdFile::LoadRecords(int64_t n, size_t allocBytes, const std::function<uint8_t*()>& allocate,
                           const TCallBackProc& progress, bool populate)
{
    uint8_t* buffer;
    bool mapped;
    {
        const TMapNextAllocation map = MapRecords(n, allocBytes, populate);
        buffer = allocate();
        mapped = map.Used();
    }
    if (!mapped) {
        ReadRecords(buffer, n, progress);
    } else if (n > 0) {
        CheckRecordsWanted(n);
        FCurrentRecordNo += n;
    }
}

void TQvdFile::CheckRecordsWanted(int64_t n) const
{
    if (!FReadImportFile)
        throw EReader("Read error: the file is not open");
    if (n > NoOfRecords)
        throw EReader("Read error: " + std::to_string(n) + " records asked for, the table has " +
                      std::to_string(NoOfRecords));
}

void TQvdFile::ReadRecords(uint8_t* buffer, int64_t n, const TCallBackProc& progress)
{
    if (n <= 0)
        return;
    CheckRecordsWanted(n);
    TmoxFileReader& r = *FReadImportFile;
    const int64_t total = n * FRecordByteSize;
    r.SetPosition(FDataStart + Offset);
    constexpr int64_t Chunk = 1ll << 30;
    const int64_t chunks = total / Chunk;
    for (int64_t k = 1; k <= chunks; ++k) {
        if (progress)
            progress("Reading Data", int32_t(k), int32_t(chunks));
        if (r.Read(buffer + (k - 1) * Chunk, Chunk) < Chunk)
            throw EReader("Read error");
    }
    const int64_t rest = total - chunks * Chunk;
    if (rest > 0 && r.Read(buffer + chunks * Chunk, rest) < rest)
        throw EReader("Read error");
    FCurrentRecordNo += n;
}

} // namespace lumo
