// Symbol tables: reading them into the column dictionaries and the display text of a symbol.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/ByteScan.h"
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
// What a run of symbols holds, as far as the field's kinds go.
struct TSymbolKinds {
    static constexpr uint8_t Text = 1, IntText = 2, DoubleText = 4, Int = 8, Double = 16, Other = 32;
    uint8_t classes = 0;
    int16_t only = -1; // the type byte every symbol has; -1 no symbol yet, -2 several
    bool intDate = false, doubleDate = false;

    // check: whether a date's number is to be tried as a date (once one shows, the others need not).
    void Add(const uint8_t* b, bool isDate, const TFormatSettings& fs, std::string& scratch, bool check)
    {
        const uint8_t t = b[0];
        only = only == -1 ? int16_t(t) : only == int16_t(t) ? only : int16_t(-2);
        switch (t) {
        case qstText: classes |= Text; break;
        case qstIntegerText: classes |= IntText; break;
        case qstDoubleText: classes |= DoubleText; break;
        case qstInteger:
            classes |= Int;
            if (isDate && (check || !intDate)) {
                scratch.clear();
                intDate |= AppendAsDate(double(LoadI32(b + 1)), fs, scratch);
            }
            break;
        case qstDouble:
            classes |= Double;
            if (isDate && (check || !doubleDate)) {
                const double v = LoadF64(b + 1);
                scratch.clear();
                doubleDate |= std::isfinite(v) && AppendAsDate(RoundTo15Digits(v), fs, scratch);
            }
            break;
        default: classes |= Other;
        }
    }
    void Merge(const TSymbolKinds& o)
    {
        classes |= o.classes;
        only = only == -1 ? o.only : o.only == -1 || o.only == only ? only : int16_t(-2);
        intDate |= o.intDate;
        doubleDate |= o.doubleDate;
    }
};

// What reading one field's symbol table found; applied to the field once every earlier field is.
struct TSymbolScan {
    std::unique_ptr<TMoxBinaryTree> dict;
    TSymbolKinds kinds;
    uint8_t first = 0; // the type byte of symbol 0
    std::exception_ptr error;
    bool done = false;

    void ApplyTo(TQvdField& f) const
    {
        const bool isDate = f.Kinds.IsDate, text = kinds.classes & TSymbolKinds::Text;
        f.Kinds.FFieldType = first;
        f.Kinds.FFieldTypeStable = kinds.only == int16_t(first);
        f.ValFieldType = text && first != qstText ? dftString : isDate ? dftDate : first == qstText ? dftString : dftFloat;
        f.Kinds.HasUTF8String |= text;
        f.Kinds.Has32BitIntegerPlusString |= bool(kinds.classes & TSymbolKinds::IntText);
        f.Kinds.HasDoublePlusString |= bool(kinds.classes & TSymbolKinds::DoubleText);
        f.Kinds.Has32BitIntegerPlusDate |= kinds.intDate;
        f.Kinds.Has32bitInteger |= !isDate && (kinds.classes & TSymbolKinds::Int);
        f.Kinds.HasDoublePlusDate |= kinds.doubleDate;
        f.Kinds.HasDouble |= (!isDate && (kinds.classes & TSymbolKinds::Double)) || (kinds.classes & TSymbolKinds::Other);
    }
};
} // namespace

namespace {
// The bytes of a symbol table, a window at a time. A table mapped from the file is scanned
// through a small buffer read from the file rather than through the mapping: on virtual machines
// the first touch of each mapped page costs more than copying its bytes, and the scan would touch
// every page at open although the grid later shows only a few of them.
class TSymbolWindow {
public:
    TSymbolWindow(const TCArray& table, bool mapped, const TmoxFileReader& reader, int64_t fileAt,
                  const std::string& field, std::vector<uint8_t>& scratch)
        : FTable(table), FMapped(mapped), FReader(reader), FFileAt(fileAt), FField(field), FScratch(scratch)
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
    std::vector<uint8_t>& FScratch;
    const uint8_t* FBytes = nullptr;
    size_t FStart = 0, FEnd = 0;
};

// A run of symbols read one after another, from a symbol's start.
struct TSymbolRun {
    static constexpr int Lead = 16;
    int64_t count = 0;
    size_t end = 0;       // where the next symbol starts (or where the table was cut)
    bool cut = false;     // a symbol runs past the table's end
    TSymbolKinds lead[Lead]; // of the first symbols one by one: a part read from a guessed start
    TSymbolKinds rest;       // of the others
};

// Reads symbols from `from` until one would start at or after `to`, `limit` are read or the
// table ends; each symbol's start goes to add(start).
template <class Add>
TSymbolRun ReadSymbolRun(TSymbolWindow& win, size_t size, size_t from, size_t to, int64_t limit, bool isDate,
                         const TFormatSettings& fs, Add&& add)
{
    TSymbolRun run;
    std::string scratch;
    size_t p = from;
    // The symbol at p, its bytes at b: its kinds, its start.
    auto take = [&](const uint8_t* b) {
        if (run.count < TSymbolRun::Lead)
            run.lead[run.count].Add(b, isDate, fs, scratch, true);
        else
            run.rest.Add(b, isDate, fs, scratch, false);
        add(int32_t(p));
        ++run.count;
    };
    while (p < to && run.count < limit) {
        // Texts one after another inside the window (most of a table of texts): their ends come
        // from masks of the window's zero bytes. Anything else, or a text the window cuts, goes
        // the way below, one symbol at a time.
        if (p >= win.Start() && p < win.End()) {
            const uint8_t* bytes = win.Bytes();
            const size_t start = win.Start(), n = win.End() - start;
            TZeroBytes zeros(bytes, n);
            for (size_t i = p - start; p < to && run.count < limit && i < n && bytes[i] == qstText; i = p - start) {
                const size_t end = zeros.Next(i + 1);
                if (end == n)
                    break;
                take(bytes + i);
                p = start + end + 1;
            }
            if (p >= to || run.count >= limit)
                break;
        }
        // The symbol's bytes in the window; a symbol the window cuts is read again in a larger
        // one from its start.
        size_t ext;
        while (true) {
            win.Load(p, QvdSymbolFixedSize(qstDouble));
            ext = QvdSymbolExtent(win.Bytes(), win.End() - win.Start(), p - win.Start());
            if (ext != 0 || win.End() >= size)
                break;
            win.Load(p, 2 * (win.End() - p) + TSymbolWindow::Size);
        }
        if (ext == 0) {
            run.cut = true;
            break;
        }
        take(win.Bytes() + (p - win.Start()));
        p += ext;
    }
    run.end = p;
    return run;
}

// One field's symbol table, read in parts on several threads when it is large. A part after the
// first starts after a zero byte (where a text ends) and may be out of step with the symbols;
// the parts are joined where the part before ends on a start the next one found, and a part that
// does not line up so is read again from there. The parts put the starts they find straight into
// the dictionary's entries, each in a stretch of its own (TEntryJoin): a copy of them joined from
// elsewhere would cost as much again in fresh memory, which is slow to touch on a new machine.
struct TFieldScan {
    struct TPart {
        size_t from = 0, to = 0;
        TSymbolRun run;
        bool sameType = true; // a part of a table of fixed-size numbers: every symbol of that type
        std::exception_ptr error;
        size_t base = 0, room = 0;  // its stretch of entries
        std::vector<int32_t> aside; // its starts past the stretch's room
        void Put(int32_t* slots, size_t i, int32_t at) // the part's start i
        {
            if (i < room)
                slots[base + i] = at;
            else
                aside.push_back(at);
        }
        int32_t Start(const int32_t* slots, size_t i) const { return i < room ? slots[base + i] : aside[i - room]; }
    };
    const TQvdField* field = nullptr;
    std::unique_ptr<TMoxBinaryTree> dict;
    bool mapped = false;
    size_t size = 0;
    uint8_t t0 = 0;
    size_t stride = 0; // numbers of one type, back to back: symbol j at j * stride
    std::vector<TPart> parts;
    int32_t* slots = nullptr; // the dictionary's entries, while the parts fill them
    size_t slotCount = 0;
    std::atomic<int> left{0};
    TSymbolScan out;
};

// Maps (or reads, without a mapping) the field's table and cuts it into parts; on the calling
// thread, as the mapping is made for its next allocation.
void PrepareFieldScan(TFieldScan& s, const TQvdField& f, TmoxFileReader& reader, int64_t dataStart,
                      int64_t fileSize, size_t partBytes)
{
    s.field = &f;
    if (dataStart + f.Offset + f.FieldLength > fileSize)
        throw EReader("Read error: the symbol table of field '" + f.FieldName + "' runs past the end of the file");
    // Read into a fresh dictionary first: a failing column is left as it was.
    s.dict = std::make_unique<TMoxBinaryTree>();
    s.dict->OwnsData = true;
    TCArray& buf = s.dict->ValuesBuffer();
    {
        // Not populated: the scan reads the file, and the grid touches only the pages it shows.
        TMapNextAllocation map(reader.Handle(), dataStart + f.Offset, size_t(f.FieldLength), size_t(f.FieldLength),
                               false);
        buf.resize(size_t(f.FieldLength));
        s.mapped = map.Used();
    }
    s.size = buf.size();
    if (s.size > 0 && reader.ReadAt(&s.t0, 1, dataStart + f.Offset) < 1)
        throw EReader("Read error");
    const size_t stride = s.t0 == qstInteger || s.t0 == qstDouble ? QvdSymbolFixedSize(s.t0) : 0;
    if (stride > 0 && s.size == size_t(f.NoOfSymbols) * stride)
        s.stride = stride;
    // Without a mapping the whole table is read first, in the part that reads it.
    partBytes = std::max<size_t>(partBytes, 1);
    const size_t parts = s.mapped && s.size / 2 >= partBytes ? (s.size + partBytes - 1) / partBytes : 1;
    s.parts.resize(parts);
    for (size_t k = 0; k < parts; ++k) {
        size_t from = s.size / parts * k, to = k + 1 == parts ? s.size : s.size / parts * (k + 1);
        if (s.stride > 0) {
            from = from / s.stride * s.stride;
            to = k + 1 == parts ? s.size : to / s.stride * s.stride;
        }
        s.parts[k].from = from;
        s.parts[k].to = to;
    }
    if (s.stride == 0) {
        // Each part's stretch: its share of the symbols and a little, no more than fit in its
        // bytes (two at least a symbol) or the table claims. Untouched, a stretch costs nothing.
        size_t at = 0;
        for (TFieldScan::TPart& part : s.parts) {
            const size_t bytes = part.to - part.from;
            const size_t share =
                parts == 1 ? size_t(f.NoOfSymbols)
                           : size_t(double(f.NoOfSymbols) * double(bytes) / double(s.size) * 1.05) + 16;
            part.base = at;
            part.room = std::min({share, bytes / 2 + 1, size_t(f.NoOfSymbols)});
            at += part.room;
        }
        s.slots = s.dict->RawEntrySlots(at);
        s.slotCount = at;
    }
    s.left = int(parts);
}

void ScanPart(TFieldScan& s, size_t k, TmoxFileReader& reader, int64_t dataStart, const TFormatSettings& fs,
              std::vector<uint8_t>& scratch)
{
    const TQvdField& f = *s.field;
    TCArray& buf = s.dict->ValuesBuffer();
    if (!s.mapped && reader.ReadAt(buf.data(), f.FieldLength, dataStart + f.Offset) < f.FieldLength)
        throw EReader("Read error");
    TFieldScan::TPart& part = s.parts[k];
    TSymbolWindow win(buf, s.mapped, reader, dataStart + f.Offset, f.FieldName, scratch);
    if (s.stride > 0) {
        const size_t step = TSymbolWindow::Size / s.stride * s.stride;
        for (size_t from = part.from; from < part.to && part.sameType; from += step) {
            const size_t n = std::min(step, part.to - from);
            win.Load(from, n);
            const uint8_t* b = win.Bytes() + (from - win.Start());
            for (size_t p = 0; p < n; p += s.stride)
                if (b[p] != s.t0) {
                    part.sameType = false;
                    break;
                }
        }
        return;
    }
    size_t starts = 0;
    auto add = [&](int32_t at) { part.Put(s.slots, starts++, at); };
    if (k == 0) { // from a symbol's start
        part.run = ReadSymbolRun(win, s.size, 0, part.to, f.NoOfSymbols, f.Kinds.IsDate, fs, add);
        return;
    }
    // A guessed start: after the first zero byte from the part's start on.
    size_t start = part.from;
    for (bool found = false; start < part.to && !found;) {
        win.Load(start - 1, TSymbolWindow::Size);
        const uint8_t* b = win.Bytes() + (start - 1 - win.Start());
        const size_t n = std::min(win.End(), part.to) - (start - 1);
        const void* nul = std::memchr(b, 0, n);
        found = nul != nullptr;
        start = nul ? start + size_t(static_cast<const uint8_t*>(nul) - b) : start - 1 + n + 1;
    }
    // No more symbols than the table claims: a part may hold many more where the header is wrong.
    part.run = ReadSymbolRun(win, s.size, start, part.to, f.NoOfSymbols, f.Kinds.IsDate, fs, add);
}

// Puts the parts' starts in order at the front of the dictionary's entries as they are joined.
// A part's stretch is moved down over the room left in the stretches before; where the starts
// placed would reach into a later stretch not yet joined (a part with more starts than its
// estimate, or one read again), that part's starts are moved aside first.
class TEntryJoin {
public:
    TEntryJoin(TFieldScan& s, int64_t symbols)
        : FS(s), FSlots(s.slots), FRoom(s.slotCount), FMost(std::min(size_t(symbols), s.size / 2 + 1))
    {
    }
    int32_t Start(size_t k, size_t i) const { return FS.parts[k].Start(FSlots, i); }
    // Part k's starts from its `from`-th on.
    void Place(size_t k, size_t from)
    {
        TFieldScan::TPart& part = FS.parts[k];
        const size_t count = size_t(part.run.count), n = count - from;
        Reach(k, FPlaced + n);
        const size_t in = std::min(count, part.room);
        if (from < in) {
            if (FPlaced != part.base + from)
                std::memmove(FSlots + FPlaced, FSlots + part.base + from, (in - from) * sizeof(int32_t));
            FPlaced += in - from;
        }
        for (size_t i = std::max(from, in); i < count; ++i)
            FSlots[FPlaced++] = part.aside[i - in];
        std::vector<int32_t>().swap(part.aside);
    }
    // One start after those placed, read again while joining part k.
    void Add(size_t k, int32_t at)
    {
        Reach(k, FPlaced + 1);
        FSlots[FPlaced++] = at;
    }
    void Finish(TMoxBinaryTree& dict)
    {
        dict.KeepRawEntries(FPlaced);
        for (TFieldScan::TPart& part : FS.parts) // the parts past the last symbol, never joined
            std::vector<int32_t>().swap(part.aside);
    }

private:
    // Room up to `end` while joining part k: the later stretches below it moved aside, the
    // entries grown where they end before it (only a table read as a whole has no stretches).
    void Reach(size_t k, size_t end)
    {
        FIntact = std::max(FIntact, k + 1);
        for (; FIntact < FS.parts.size() && FS.parts[FIntact].base < end; ++FIntact) {
            TFieldScan::TPart& part = FS.parts[FIntact];
            const size_t in = std::min(size_t(part.run.count), part.room);
            part.aside.insert(part.aside.begin(), FSlots + part.base, FSlots + part.base + in);
            part.room = 0;
        }
        if (end > FRoom) {
            FRoom = std::max(end, FMost); // every symbol a table of its size can hold
            FSlots = FS.dict->RawEntrySlots(FRoom);
        }
    }

    TFieldScan& FS;
    int32_t* FSlots;
    size_t FRoom, FMost;
    size_t FIntact = 0; // parts from here on still have their starts in their stretches
    size_t FPlaced = 0;
};

void MergeRun(TSymbolKinds& kinds, const TSymbolRun& run, int64_t from)
{
    for (int64_t i = from; i < std::min<int64_t>(run.count, TSymbolRun::Lead); ++i)
        kinds.Merge(run.lead[i]);
    kinds.Merge(run.rest);
}

// Joins the parts into the dictionary and works out the field's kinds, once every part is read.
void FinishFieldScan(TFieldScan& s, TmoxFileReader& reader, int64_t dataStart, const TFormatSettings& fs,
                     std::vector<uint8_t>& scratch)
{
    const TQvdField& f = *s.field;
    for (const TFieldScan::TPart& part : s.parts)
        if (part.error)
            std::rethrow_exception(part.error);
    TMoxBinaryTree& dict = *s.dict;
    TSymbolWindow win(dict.ValuesBuffer(), s.mapped, reader, dataStart + f.Offset, f.FieldName, scratch);
    const bool isDate = f.Kinds.IsDate;
    const int64_t symbols = f.NoOfSymbols;
    TSymbolKinds kinds;
    const bool strided =
        s.stride > 0 && std::all_of(s.parts.begin(), s.parts.end(), [](const auto& part) { return part.sameType; });
    if (strided) {
        dict.AddStridedRawEntries(f.NoOfSymbols, int32_t(s.stride));
        // Every symbol is of the first's type; whether any number shows as a date: mostly the
        // first does.
        std::string text;
        const size_t step = TSymbolWindow::Size / s.stride * s.stride;
        auto add = [&] {
            for (size_t from = 0; from < s.size; from += step) {
                const size_t n = std::min(step, s.size - from);
                win.Load(from, n);
                const uint8_t* b = win.Bytes() + (from - win.Start());
                for (size_t at = 0; at < n; at += s.stride) {
                    kinds.Add(b + at, isDate, fs, text, false);
                    if (!isDate || kinds.intDate || kinds.doubleDate)
                        return;
                }
            }
        };
        add();
        s.out.kinds = kinds;
        s.out.first = s.t0;
        return;
    }
    TEntryJoin join(s, symbols);
    int64_t total = 0;
    size_t p = 0;
    bool cut = false;
    // Reads on from p up to `to`, joining part k.
    auto readOn = [&](size_t k, size_t to) {
        const TSymbolRun run = ReadSymbolRun(win, s.size, p, to, symbols - total, isDate, fs,
                                             [&](int32_t at) { join.Add(k, at); });
        MergeRun(kinds, run, 0);
        total += run.count;
        p = run.end;
        cut = run.cut;
    };
    if (s.stride > 0) { // looked like numbers of one size, but is not: read as any other
        readOn(0, s.size);
    } else {
        const TSymbolRun& first = s.parts[0].run;
        join.Place(0, 0);
        MergeRun(kinds, first, 0);
        total = first.count;
        p = first.end;
        cut = first.cut;
    }
    for (size_t k = 1; k < s.parts.size() && s.stride == 0 && total < symbols && !cut; ++k) {
        const TSymbolRun& run = s.parts[k].run;
        if (p >= s.parts[k].to)
            continue; // a symbol reached over the whole part
        const int64_t lead = std::min<int64_t>(run.count, TSymbolRun::Lead);
        int64_t from = 0;
        while (from < lead && join.Start(k, size_t(from)) != int32_t(p))
            ++from;
        if (from < lead && total + run.count - from <= symbols) {
            join.Place(k, size_t(from));
            MergeRun(kinds, run, from);
            total += run.count - from;
            p = run.end;
            cut = run.cut;
        } else {
            readOn(k, s.parts[k].to); // out of step: read again from where the part before ended
        }
    }
    join.Finish(dict);
    if (total < symbols)
        throw EReader("Read error: symbol " + std::to_string(total) + " of field '" + f.FieldName +
                      (cut ? "' runs past the end of its symbol table" : "' lies past the end of its symbol table"));
    dict.MarkBackToBack(f.NoOfSymbols, p);
    s.out.kinds = kinds;
    s.out.first = s.t0;
}

// The field's dictionary made ready to show.
void InstallScanned(TFieldScan& s, const TFormatSettings& fs)
{
    const TQvdField& f = *s.field;
    s.dict->SetDecoder(std::make_shared<QvdSymbolDecoder>(f.Kinds.IsDate, fs));
    // Numbers and dates of a small column are formatted once here instead of at every paint.
    const uint8_t numbers = TSymbolKinds::Int | TSymbolKinds::Double | TSymbolKinds::Other;
    if (f.NoOfSymbols <= SmallColumnSymbols && (f.Kinds.IsDate || (s.out.kinds.classes & numbers)))
        s.dict->CacheDerivedTexts();
    s.out.dict = std::move(s.dict);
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
    const TFormatSettings& fs = FStore->FormatSettings;
    const unsigned threads = WorkerThreads();
    // The symbol tables are scanned on all cores, largest first and a large one in parts; results
    // are taken in field order, so that progress and a failure come as they would one field after
    // another.
    std::vector<TFieldScan> scans(size_t(std::max(n, 0)));
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i)
        if (FStore->Fields[size_t(i)].NoOfSymbols != 0)
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        return FStore->Fields[size_t(a)].FieldLength > FStore->Fields[size_t(b)].FieldLength;
    });
    std::vector<std::pair<int32_t, size_t>> work; // field, part
    for (int32_t i : order) {
        TFieldScan& s = scans[size_t(i)];
        try {
            PrepareFieldScan(s, FStore->Fields[size_t(i)], r, FDataStart, FFileSize, SymbolPartBytes);
        } catch (...) {
            s.out.error = std::current_exception();
            s.out.done = true;
            continue;
        }
        for (size_t k = 0; k < s.parts.size(); ++k)
            work.emplace_back(i, k);
    }
    std::mutex m;
    std::condition_variable finished;
    size_t next = 0;
    bool stop = false;
    auto worker = [&] {
        std::vector<uint8_t> scratch;
        while (true) {
            std::pair<int32_t, size_t> item;
            {
                std::lock_guard lock(m);
                if (stop || next >= work.size())
                    return;
                item = work[next++];
            }
            TFieldScan& s = scans[size_t(item.first)];
            try {
                ScanPart(s, item.second, r, FDataStart, fs, scratch);
            } catch (...) {
                s.parts[item.second].error = std::current_exception();
            }
            if (--s.left != 0)
                continue;
            // The field's last part: this thread joins them.
            try {
                FinishFieldScan(s, r, FDataStart, fs, scratch);
                InstallScanned(s, fs);
            } catch (...) {
                s.out.error = std::current_exception();
            }
            std::lock_guard lock(m);
            s.out.done = true;
            finished.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads && t < work.size(); ++t) {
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
        TSymbolScan& scan = scans[size_t(i)].out;
        {
            std::unique_lock lock(m);
            finished.wait(lock, [&] { return scan.done; });
        }
        if (scan.error)
            std::rethrow_exception(scan.error); // the fields before it are read, this one is left as it was
        f.Values = std::move(scan.dict);
        scan.ApplyTo(f);
    }
    r.SetPosition(FDataStart + Offset);
    return true;
}

} // namespace lumo
