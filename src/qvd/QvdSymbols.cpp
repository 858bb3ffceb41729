// Symbol tables: reading them into the column dictionaries and the display text of a symbol.
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFileReader.h"
#include "foundation/MoxNumbers.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"
#include "qvd/ColumnStore.h"

namespace lumo {

namespace {
constexpr int32_t SmallColumnSymbols = 65536;

// Numbers of a date column are shown as dates up to this day (3001-01-01, exclusive).
constexpr double FirstDayOf3001 = 401769.0;

inline int32_t LoadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline double LoadF64(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// The number as shown after a round trip through its 15-digit text.
double RoundTo15Digits(double v)
{
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    double back = v;
    std::from_chars(buf, r.ptr, back);
    return back;
}

// True (and the text appended) when a date column's number is shown as a date.
bool AppendAsDate(double value, const TFormatSettings& fs, std::string& out)
{
    if (!(value >= MinDateTime && value < FirstDayOf3001))
        return false;
    DateTimeParts p;
    if (!DecodeDateTime(value, p) || p.year >= 3001)
        return false;
    AppendFormatDateTime(out, ShowDateFormat, value, fs);
    return true;
}

class QvdSymbolDecoder final : public TSymbolDecoder {
public:
    QvdSymbolDecoder(bool isDate, const TFormatSettings& fs) : FIsDate(isDate), FFs(fs) {}

    std::string_view Text(const uint8_t* buf, size_t size, int32_t rec, std::string& scratch) const override
    {
        const size_t at = size_t(rec);
        if (at >= size)
            return {};
        const uint8_t t = buf[at];
        switch (t) {
        case qstText: return Zstr(buf, size, at + QvdSymbolFixedSize(qstText));
        case qstIntegerText: return Zstr(buf, size, at + QvdSymbolFixedSize(qstIntegerText));
        case qstDoubleText: return Zstr(buf, size, at + QvdSymbolFixedSize(qstDoubleText));
        case qstInteger: {
            if (at + QvdSymbolFixedSize(qstInteger) > size)
                return {};
            const int32_t v = LoadI32(buf + at + 1);
            scratch.clear();
            if (FIsDate && AppendAsDate(double(v), FFs, scratch))
                return scratch;
            char tmp[16];
            auto r = std::to_chars(tmp, tmp + sizeof tmp, v);
            scratch.assign(tmp, r.ptr);
            return scratch;
        }
        default: {
            if (at + QvdSymbolFixedSize(qstDouble) > size)
                return {};
            const double v = LoadF64(buf + at + 1);
            scratch.clear();
            if (FIsDate && t == qstDouble && std::isfinite(v) && AppendAsDate(RoundTo15Digits(v), FFs, scratch))
                return scratch;
            AppendFloatToStr(scratch, v, FFs);
            return scratch;
        }
        }
    }

    size_t TextUnits(const uint8_t* buf, size_t size, int32_t rec, std::string& scratch) const override
    {
        const size_t at = size_t(rec);
        if (!FIsDate && at < size && buf[at] == qstInteger && at + QvdSymbolFixedSize(qstInteger) <= size)
            return IntegerTextLength(LoadI32(buf + at + 1));
        if (!FIsDate && at < size && buf[at] == qstDouble && at + QvdSymbolFixedSize(qstDouble) <= size)
            return FloatTextUnits(LoadF64(buf + at + 1), FFs);
        return TSymbolDecoder::TextUnits(buf, size, rec, scratch);
    }

private:
    static std::string_view Zstr(const uint8_t* buf, size_t size, size_t from)
    {
        if (from >= size)
            return {};
        const void* nul = std::memchr(buf + from, 0, size - from);
        const size_t end = nul ? size_t(static_cast<const uint8_t*>(nul) - buf) : size;
        return std::string_view(reinterpret_cast<const char*>(buf + from), end - from);
    }

    bool FIsDate;
    TFormatSettings FFs;
};

} // namespace

void TQvdField::InstallDecoder(const TFormatSettings& fs)
{
    if (Values)
        Values->SetDecoder(std::make_shared<QvdSymbolDecoder>(Kinds.IsDate, fs));
}

namespace {
// What reading one field's symbol table found; applied to the field once every earlier field is.
struct TSymbolScan {
    std::unique_ptr<TMoxBinaryTree> dict;
    uint8_t first = 0;
    bool stable = true;
    TMoxFieldType valType = dftUnknown;
    bool hasText = false, hasIntText = false, hasDoubleText = false, hasIntDate = false, hasInt = false,
         hasDoubleDate = false, hasDouble = false;
    std::exception_ptr error;
    bool done = false;
};
} // namespace

namespace {
// The bytes of a symbol table, a window at a time. A table mapped from the file is scanned
// through a small buffer read from the file rather than through the mapping: on virtual machines
// the first touch of each mapped page costs more than copying its bytes, and the scan would touch
// every page at open although the grid later shows only a few of them.
class TSymbolWindow {
public:
    TSymbolWindow(const TCArray& table, bool mapped, const TmoxFileReader& reader, int64_t fileAt, const std::string& field)
        : FTable(table), FMapped(mapped), FReader(reader), FFileAt(fileAt), FField(field)
    {
        if (!mapped) {
            FBytes = table.data();
            FEnd = table.size();
        }
    }
    static constexpr size_t Size = size_t(256) << 10; // stays in the core's cache

    // Byte p of the table is Bytes()[p - Start()] for Start() <= p < End().
    const uint8_t* Bytes() const { return FBytes; }
    size_t Start() const { return FStart; }
    size_t End() const { return FEnd; }
    // Makes at least `want` bytes from `from` on readable, fewer only at the table's end.
    void Load(size_t from, size_t want)
    {
        if (!FMapped || (from >= FStart && std::min(from + want, FTable.size()) <= FEnd))
            return;
        const size_t n = std::min(std::max(want, Size), FTable.size() - from);
        if (FScratch.size() < n)
            FScratch.resize(n);
        if (FReader.ReadAt(FScratch.data(), int64_t(n), FFileAt + int64_t(from)) < int64_t(n))
            throw EReader("Read error: the symbol table of field '" + FField + "' runs past the end of the file");
        FBytes = FScratch.data();
        FStart = from;
        FEnd = from + n;
    }

private:
    const TCArray& FTable;
    bool FMapped;
    const TmoxFileReader& FReader;
    int64_t FFileAt;
    const std::string& FField;
    std::vector<uint8_t> FScratch;
    const uint8_t* FBytes = nullptr;
    size_t FStart = 0, FEnd = 0;
};

// Reads and indexes one field's symbol table into a fresh dictionary; touches nothing shared, so
// several fields are scanned at once.
void ScanSymbols(const TQvdField& f, TmoxFileReader& reader, int64_t dataStart, int64_t fileSize,
                        const TFormatSettings& formatSettings, TSymbolScan& out)
{
    std::string scratch;
    if (dataStart + f.Offset + f.FieldLength > fileSize)
        throw EReader("Read error: the symbol table of field '" + f.FieldName + "' runs past the end of the file");
    // Read into a fresh dictionary first: a failing column is left as it was.
    auto dict = std::make_unique<TMoxBinaryTree>();
    dict->OwnsData = true;
    TCArray& buf = dict->ValuesBuffer();
    bool mapped;
    {
        // Not populated: the scan reads the file, and the grid touches only the pages it shows.
        TMapNextAllocation map(reader.Handle(), dataStart + f.Offset, size_t(f.FieldLength), size_t(f.FieldLength),
                               false);
        buf.resize(size_t(f.FieldLength));
        mapped = map.Used();
    }
    if (!mapped && reader.ReadAt(buf.data(), f.FieldLength, dataStart + f.Offset) < f.FieldLength)
        throw EReader("Read error");

    TSymbolWindow win(buf, mapped, reader, dataStart + f.Offset, f.FieldName);
    const size_t size = buf.size();
    uint8_t first = 0;
    bool stable = true;
    TMoxFieldType valType = dftUnknown;
    bool hasText = false, hasIntText = false, hasDoubleText = false, hasIntDate = false, hasInt = false,
         hasDoubleDate = false, hasDouble = false;
    // A column of numbers of one type needs no per-symbol offsets: symbol j is at j * stride.
    win.Load(0, 1);
    const uint8_t t0 = size > 0 ? win.Bytes()[0] : 0;
    const size_t stride = t0 == qstInteger || t0 == qstDouble ? QvdSymbolFixedSize(t0) : 0;
    bool strided = stride > 0 && size == size_t(f.NoOfSymbols) * stride;
    // Calls look(symbol bytes) for each symbol of a strided column until it returns true.
    auto eachStrided = [&](auto&& look) {
        const size_t step = TSymbolWindow::Size / stride * stride;
        for (size_t from = 0; from < size; from += step) {
            win.Load(from, step);
            const uint8_t* b = win.Bytes() + (from - win.Start());
            const size_t n = std::min(step, size - from);
            for (size_t p = 0; p < n; p += stride)
                if (look(b + p))
                    return;
        }
    };
    if (strided)
        eachStrided([&](const uint8_t* s) { return !(strided = s[0] == t0); });
    if (strided) {
        dict->AddStridedRawEntries(f.NoOfSymbols, int32_t(stride));
        first = t0;
        valType = f.Kinds.IsDate ? dftDate : dftFloat;
        if (!f.Kinds.IsDate) {
            (t0 == qstInteger ? hasInt : hasDouble) = true;
        } else {
            bool& shown = t0 == qstInteger ? hasIntDate : hasDoubleDate;
            eachStrided([&](const uint8_t* s) {
                scratch.clear();
                const double v = t0 == qstInteger ? double(LoadI32(s + 1)) : RoundTo15Digits(LoadF64(s + 1));
                shown = std::isfinite(v) && AppendAsDate(v, formatSettings, scratch);
                return shown;
            });
        }
    } else {
        dict->Reserve(size_t(f.NoOfSymbols));
        size_t p = 0;
        for (int32_t j = 0; j < f.NoOfSymbols; ++j) {
            if (p >= size)
                throw EReader("Read error: symbol " + std::to_string(j) + " of field '" + f.FieldName +
                              "' lies past the end of its symbol table");
            // The symbol's bytes in the window; a symbol the window cuts is read again in a
            // larger one from its start.
            size_t ext;
            while (true) {
                win.Load(p, QvdSymbolFixedSize(qstDouble));
                ext = QvdSymbolExtent(win.Bytes(), win.End() - win.Start(), p - win.Start());
                if (ext != 0 || win.End() >= size)
                    break;
                win.Load(p, 2 * (win.End() - p) + TSymbolWindow::Size);
            }
            if (ext == 0)
                throw EReader("Read error: symbol " + std::to_string(j) + " of field '" + f.FieldName +
                              "' runs past the end of its symbol table");
            const uint8_t* b = win.Bytes() + (p - win.Start());
            const uint8_t t = b[0];
            if (j == 0) {
                first = t;
                valType = f.Kinds.IsDate ? dftDate : t == qstText ? dftString : dftFloat;
            } else if (t != first) {
                stable = false;
                if (t == qstText)
                    valType = dftString;
            }
            switch (t) {
            case qstText: hasText = true; break;
            case qstIntegerText: hasIntText = true; break;
            case qstDoubleText: hasDoubleText = true; break;
            case qstInteger:
                if (!f.Kinds.IsDate) {
                    hasInt = true;
                } else if (!hasIntDate) {
                    scratch.clear();
                    hasIntDate = AppendAsDate(double(LoadI32(b + 1)), formatSettings, scratch);
                }
                break;
            case qstDouble:
                if (!f.Kinds.IsDate) {
                    hasDouble = true;
                } else if (!hasDoubleDate) {
                    const double v = LoadF64(b + 1);
                    scratch.clear();
                    hasDoubleDate = std::isfinite(v) && AppendAsDate(RoundTo15Digits(v), formatSettings, scratch);
                }
                break;
            default: hasDouble = true;
            }
            dict->AddRawEntry(static_cast<int32_t>(p));
            p += ext;
        }
        dict->MarkBackToBack(f.NoOfSymbols, p);
    }
    dict->SetDecoder(std::make_shared<QvdSymbolDecoder>(f.Kinds.IsDate, formatSettings));
    // Numbers and dates of a small column are formatted once here instead of at every paint.
    if (f.NoOfSymbols <= SmallColumnSymbols && (hasInt || hasDouble || hasIntDate || hasDoubleDate || f.Kinds.IsDate))
        dict->CacheDerivedTexts();
    out.dict = std::move(dict);
    out.first = first;
    out.stable = stable;
    out.valType = valType;
    out.hasText = hasText;
    out.hasIntText = hasIntText;
    out.hasDoubleText = hasDoubleText;
    out.hasIntDate = hasIntDate;
    out.hasInt = hasInt;
    out.hasDoubleDate = hasDoubleDate;
    out.hasDouble = hasDouble;
}
} // namespace

bool TQvdFile::ReadValuesLUMO(const TCallBackProc& progress)
{
    if (NoOfRecords <= 0)
        return false;
    if (!FReadImportFile)
        throw EReader("Read error: the file is not open");
    TmoxFileReader& r = *FReadImportFile;
    const int32_t n = FStore->NumberOfFields();
    // The symbol tables are scanned on all cores, largest first; results are taken in field
    // order, so that progress and a failure come as they would one field after another.
    std::vector<TSymbolScan> scans(size_t(std::max(n, 0)));
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i)
        if (FStore->Fields[size_t(i)].NoOfSymbols != 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        return FStore->Fields[size_t(a)].FieldLength > FStore->Fields[size_t(b)].FieldLength;
    });
    std::mutex m;
    std::condition_variable finished;
    size_t next = 0;
    bool stop = false;
    auto worker = [&] {
        while (true) {
            int32_t i;
            {
                std::lock_guard lock(m);
                if (stop || next >= order.size())
                    return;
                i = order[next++];
            }
            TSymbolScan& scan = scans[size_t(i)];
            try {
                ScanSymbols(FStore->Fields[size_t(i)], r, FDataStart, FFileSize, FStore->FormatSettings, scan);
            } catch (...) {
                scan.error = std::current_exception();
            }
            std::lock_guard lock(m);
            scan.done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    const unsigned threads = WorkerThreads();
    for (unsigned t = 0; t < threads && t < order.size(); ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            break; // the threads there are do the work
        }
    }
    if (pool.empty())
        worker();
    struct Join {
        std::vector<std::thread>& pool;
        std::mutex& m;
        bool& stop;
        ~Join()
        {
            {
                std::lock_guard lock(m);
                stop = true;
            }
            for (std::thread& t : pool)
                t.join();
        }
    } join{pool, m, stop};

    for (int32_t i = 0; i < n; ++i) {
        TQvdField& f = FStore->Fields[size_t(i)];
        if (progress)
            progress("Reading: " + f.FieldName, i, n - 1);
        if (f.NoOfSymbols == 0)
            continue;
        TSymbolScan& scan = scans[size_t(i)];
        {
            std::unique_lock lock(m);
            finished.wait(lock, [&] { return scan.done; });
        }
        if (scan.error)
            std::rethrow_exception(scan.error); // the fields before it are read, this one is left as it was
        f.Values = std::move(scan.dict);
        f.Kinds.FFieldType = scan.first;
        f.Kinds.FFieldTypeStable = scan.stable;
        f.ValFieldType = scan.valType;
        f.Kinds.HasUTF8String |= scan.hasText;
        f.Kinds.Has32BitIntegerPlusString |= scan.hasIntText;
        f.Kinds.HasDoublePlusString |= scan.hasDoubleText;
        f.Kinds.Has32BitIntegerPlusDate |= scan.hasIntDate;
        f.Kinds.Has32bitInteger |= scan.hasInt;
        f.Kinds.HasDoublePlusDate |= scan.hasDoubleDate;
        f.Kinds.HasDouble |= scan.hasDouble;
    }
    r.SetPosition(FDataStart + Offset);
    return true;
}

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
