#include "export/Biff8Writer.h"

#include <algorithm>
#include <cstring>

#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
enum : uint16_t {
    rtBof = 0x0809,
    rtEof = 0x000A,
    rtCodePage = 0x0042,
    rtWindow1 = 0x003D,
    rtDateMode = 0x0022,
    rtFont = 0x0031,
    rtXf = 0x00E0,
    rtStyle = 0x0293,
    rtBoundSheet = 0x0085,
    rtSst = 0x00FC,
    rtContinue = 0x003C,
    rtExtSst = 0x00FF,
    rtDimensions = 0x0200,
    rtRow = 0x0208,
    rtNumber = 0x0203,
    rtFormat = 0x041E,
    rtLabelSst = 0x00FD,
    rtWindow2 = 0x023E,
};

constexpr uint32_t kNoCell = UINT32_MAX;
// Number and date cells are indexes into the numbers, tagged in the top bits (a sheet holds far
// fewer than 2^30 cells, so shared string indexes never reach them).
constexpr uint32_t kNumberTag = 0x80000000u;
constexpr uint32_t kDateTag = 0xC0000000u;
constexpr uint32_t kTagMask = 0xC0000000u;
// Index of the one cell XF; the 15 before it are the style XFs every workbook must have.
constexpr uint16_t kTextCellXf = 15;
constexpr uint16_t kNumberCellXf = 16;
constexpr uint16_t kDateCellXf = 17;
// The first number format index free for a workbook's own formats.
constexpr uint16_t kDateFormat = 164;
// Built-in number format "@": the cells stay text when edited in the spreadsheet program.
constexpr uint16_t kTextFormat = 49;
// Rows are laid out in blocks of 32 (ROW records, then the block's cells), as Excel does.
constexpr uint32_t kRowBlock = 32;

struct TBytes {
    std::vector<uint8_t> b;
    TBytes& U8(unsigned v)
    {
        b.push_back(uint8_t(v));
        return *this;
    }
    TBytes& U16(unsigned v) { return U8(v & 0xFF).U8((v >> 8) & 0xFF); }
    TBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // A string with a one-byte length, 8-bit when every character allows it.
    TBytes& ShortString(std::u16string_view s)
    {
        const bool wide = std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0xFF; });
        U8(unsigned(s.size())).U8(wide ? 1 : 0);
        for (char16_t c : s)
            wide ? U16(c) : U8(c);
        return *this;
    }
};

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

TBytes Bof(uint16_t kind)
{
    // BIFF8, build and year as Excel 97 writes them, lowest version able to read it: BIFF8.
    return std::move(TBytes().U16(0x0600).U16(kind).U16(0x0DBB).U16(0x07CC).U32(0).U32(0x06));
}

TBytes Xf(uint16_t typeAndParent, uint16_t format, uint8_t usedAttributes)
{
    TBytes x;
    x.U16(0).U16(format).U16(typeAndParent);
    x.U8(0x20).U8(0).U8(0).U8(usedAttributes); // bottom-aligned, no rotation or indent
    x.U32(0).U32(0);                           // no borders, no fill pattern
    x.U16(0x20C0);                             // pattern colours: system foreground / background
    return x;
}
} // namespace

std::string_view CutToCellLimit(std::string_view utf8) { return CutToUtf16Units(utf8, kSpreadsheetCellMaxChars); }

// Counts the bytes of the stream and, given a sink, hands them on in large pieces.
class TBiff8Workbook::TOut {
public:
    explicit TOut(const TSink* sink) : FSink(sink) {}
    uint64_t Position() const { return FPos; }
    void Record(uint16_t type, const uint8_t* data, size_t size)
    {
        const uint8_t head[4] = {uint8_t(type), uint8_t(type >> 8), uint8_t(size), uint8_t(size >> 8)};
        Put(head, sizeof head);
        Put(data, size);
    }
    void Record(uint16_t type, const std::vector<uint8_t>& data) { Record(type, data.data(), data.size()); }
    void Record(uint16_t type, const TBytes& data) { Record(type, data.b); }
    void Flush()
    {
        if (FSink && !FBuf.empty())
            (*FSink)(FBuf.data(), FBuf.size());
        FBuf.clear();
    }

private:
    static constexpr size_t kBufferSize = 65536;
    void Put(const uint8_t* p, size_t n)
    {
        FPos += n;
        if (!FSink)
            return;
        if (FBuf.size() + n > kBufferSize)
            Flush();
        FBuf.insert(FBuf.end(), p, p + n);
    }
    const TSink* FSink;
    std::vector<uint8_t> FBuf;
    uint64_t FPos = 0;
};

TBiff8Workbook::TBiff8Workbook(std::string sheetName) : FSheetName(std::move(sheetName))
{
    if (FSheetName.empty() || Utf16Length(FSheetName) > 31)
        throw ELumo("A sheet name has 1 to 31 characters");
}

uint32_t TBiff8Workbook::TextCell(std::string_view text)
{
    if (!IsValidUtf8(text)) {
        FScratch = SanitizeUtf8(text);
        text = FScratch;
    }
    text = CutToCellLimit(text);
    if (text.empty())
        return kNoCell;
    auto it = FIndex.find(text);
    if (it == FIndex.end()) {
        it = FIndex.emplace(std::string(text), uint32_t(FStrings.size())).first;
        FStrings.push_back(&it->first);
    }
    ++FSstRefs;
    return it->second;
}

void TBiff8Workbook::NoteCell(uint32_t row, size_t c)
{
    ++FCellCount;
    FFirstRow = std::min(FFirstRow, row);
    FLastRow = row;
    FFirstCol = std::min(FFirstCol, uint32_t(c));
    FLastCol = std::max(FLastCol, uint32_t(c));
}

void TBiff8Workbook::CheckRowFits(size_t columns) const
{
    if (RowCount() >= MaxRows)
        throw ELumo("An XLS sheet holds at most 65,536 rows");
    if (int64_t(columns) > MaxColumns)
        throw ELumo("An XLS sheet holds at most 256 columns");
}

void TBiff8Workbook::AddRow(const std::vector<std::string_view>& cells)
{
    CheckRowFits(cells.size());
    const uint32_t row = uint32_t(FRowEnd.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        const uint32_t cell = TextCell(cells[c]);
        FCells.push_back(cell);
        if (cell != kNoCell)
            NoteCell(row, c);
    }
    FRowEnd.push_back(uint32_t(FCells.size()));
}

void TBiff8Workbook::AddTypedRow(const std::vector<TSheetCell>& cells)
{
    CheckRowFits(cells.size());
    const uint32_t row = uint32_t(FRowEnd.size());
    for (size_t c = 0; c < cells.size(); ++c) {
        const TSheetCell& in = cells[c];
        uint32_t cell = kNoCell;
        if (in.Kind == TSheetCell::skText) {
            cell = TextCell(in.Text);
        } else if (in.Kind == TSheetCell::skNumber || in.Kind == TSheetCell::skDate) {
            cell = uint32_t(FNumbers.size()) | (in.Kind == TSheetCell::skDate ? kDateTag : kNumberTag);
            FNumbers.push_back(in.Number);
            FNumberXf.push_back(FormatXf(in.Format, in.Kind == TSheetCell::skDate));
        }
        FCells.push_back(cell);
        if (cell != kNoCell)
            NoteCell(row, c);
    }
    FRowEnd.push_back(uint32_t(FCells.size()));
}

uint16_t TBiff8Workbook::FormatXf(std::string_view format, bool date)
{
    const uint16_t fallback = date ? kDateCellXf : kNumberCellXf;
    if (format.empty())
        return fallback;
    if (const auto it = FFormatXf.find(format); it != FFormatXf.end())
        return it->second;
    if (FFormats.size() >= MaxFormats)
        return fallback;
    FFormats.emplace_back(format);
    const uint16_t xf = uint16_t(kDateCellXf + FFormats.size());
    FFormatXf.emplace(FFormats.back(), xf);
    return xf;
}

void TBiff8Workbook::Write(const TSink& sink) const
{
    // BOUNDSHEET holds the sheet's stream position, which follows the whole shared string table:
    // a first pass only counts the bytes.
    TOut counter(nullptr);
    WriteGlobals(counter, 0);
    if (counter.Position() > UINT32_MAX)
        throw ELumo("The table's texts are too long for an XLS file (its limit is 4 GB)");
    const uint32_t sheetPos = uint32_t(counter.Position());

    TOut out(&sink);
    WriteGlobals(out, sheetPos);
    WriteSheet(out);
    out.Flush();
}

void TBiff8Workbook::WriteGlobals(TOut& out, uint32_t sheetPos) const
{
    out.Record(rtBof, Bof(0x0005));
    out.Record(rtCodePage, TBytes().U16(1200)); // UTF-16
    // Window position and size in twips; horizontal and vertical scroll bars and sheet tabs shown;
    // first sheet active and selected; tab bar takes 60% of the width.
    out.Record(rtWindow1,
               TBytes().U16(0).U16(0).U16(0x4000).U16(0x2000).U16(0x0038).U16(0).U16(0).U16(1).U16(600));
    out.Record(rtDateMode, TBytes().U16(0)); // 1900 date system
    // Excel expects font indexes 0 to 3 to exist (index 4 is never used): four times Arial 10.
    for (int i = 0; i < 4; ++i)
        out.Record(rtFont, TBytes().U16(200).U16(0).U16(0x7FFF).U16(400).U16(0).U8(0).U8(0).U8(0).U8(0).ShortString(u"Arial"));
    auto format = [&out](uint16_t index, std::u16string_view fmt) {
        TBytes f;
        const bool wide = std::any_of(fmt.begin(), fmt.end(), [](char16_t c) { return c > 0xFF; });
        f.U16(index).U16(unsigned(fmt.size())).U8(wide ? 1 : 0);
        for (char16_t ch : fmt)
            wide ? f.U16(ch) : f.U8(ch);
        out.Record(rtFormat, f);
    };
    format(kDateFormat, u"dd/mm/yyyy");
    for (size_t i = 0; i < FFormats.size(); ++i)
        format(uint16_t(kDateFormat + 1 + i), Utf8ToUtf16(FFormats[i]));
    out.Record(rtXf, Xf(0xFFF5, 0, 0x00)); // the Normal style
    for (int i = 1; i < 15; ++i)
        out.Record(rtXf, Xf(0xFFF5, 0, 0xF4)); // placeholder styles: their attributes are ignored
    out.Record(rtXf, Xf(0x0001, kTextFormat, 0x04)); // the cells: Normal style with the text format
    out.Record(rtXf, Xf(0x0001, 0, 0x04));           // number cells: General
    out.Record(rtXf, Xf(0x0001, kDateFormat, 0x04)); // date cells: dd/mm/yyyy
    for (size_t i = 0; i < FFormats.size(); ++i)
        out.Record(rtXf, Xf(0x0001, uint16_t(kDateFormat + 1 + i), 0x04)); // cells of the table's own formats
    out.Record(rtStyle, TBytes().U16(0x8000).U8(0).U8(0xFF)); // built-in Normal on XF 0

    TBytes sheet;
    sheet.U32(sheetPos).U8(0).U8(0).ShortString(Utf8ToUtf16(FSheetName)); // visible worksheet
    out.Record(rtBoundSheet, sheet);

    // Excel's bucket size: at most 128 buckets, at least 8 strings each.
    const uint32_t perBucket = std::max<uint32_t>(8, uint32_t(FStrings.size() / 128 + 1));
    std::vector<TBucket> buckets;
    WriteSst(out, buckets, perBucket);
    TBytes ext;
    ext.U16(perBucket);
    for (const TBucket& b : buckets)
        ext.U32(b.StreamPos).U16(b.RecordOffset).U16(0);
    out.Record(rtExtSst, ext);
    out.Record(rtEof, TBytes());
}

void TBiff8Workbook::WriteSst(TOut& out, std::vector<TBucket>& buckets, uint32_t perBucket) const
{
    std::vector<uint8_t> rec;
    rec.reserve(MaxRecordData);
    uint16_t type = rtSst;
    auto put16 = [&](unsigned v) {
        rec.push_back(uint8_t(v));
        rec.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto flush = [&] {
        out.Record(type, rec);
        rec.clear();
        type = rtContinue;
    };
    put32(FSstRefs);
    put32(uint32_t(FStrings.size()));

    std::u16string text;
    for (size_t i = 0; i < FStrings.size(); ++i) {
        text = Utf8ToUtf16(*FStrings[i]);
        const bool wide = std::any_of(text.begin(), text.end(), [](char16_t c) { return c > 0xFF; });
        const size_t unit = wide ? 2 : 1;
        // A string's header and its first character are never split from each other.
        const size_t firstChar = text.empty() ? 0 : unit * (wide && IsHighSurrogate(text[0]) ? 2 : 1);
        if (rec.size() + 3 + firstChar > MaxRecordData)
            flush();
        if (i % perBucket == 0)
            buckets.push_back({uint32_t(out.Position() + 4 + rec.size()), uint16_t(4 + rec.size())});
        put16(unsigned(text.size()));
        rec.push_back(wide ? 1 : 0);
        size_t pos = 0;
        for (;;) {
            size_t n = std::min((MaxRecordData - rec.size()) / unit, text.size() - pos);
            // Readers decode each piece on its own: a surrogate pair stays in one piece.
            if (wide && n > 0 && pos + n < text.size() && IsHighSurrogate(text[pos + n - 1]))
                --n;
            for (size_t k = pos; k < pos + n; ++k) {
                rec.push_back(uint8_t(text[k]));
                if (wide)
                    rec.push_back(uint8_t(text[k] >> 8));
            }
            pos += n;
            if (pos == text.size())
                break;
            // The rest goes on in a CONTINUE record that starts with the string's flags again.
            flush();
            rec.push_back(wide ? 1 : 0);
        }
    }
    flush();
}

void TBiff8Workbook::WriteSheet(TOut& out) const
{
    out.Record(rtBof, Bof(0x0010));
    TBytes dim;
    if (FCellCount == 0)
        dim.U32(0).U32(0).U16(0).U16(0).U16(0);
    else
        dim.U32(FFirstRow).U32(FLastRow + 1).U16(FFirstCol).U16(FLastCol + 1).U16(0);
    out.Record(rtDimensions, dim);

    const uint32_t rows = uint32_t(FRowEnd.size());
    auto rowBegin = [&](uint32_t r) { return r == 0 ? 0u : FRowEnd[r - 1]; };
    for (uint32_t block = 0; block < rows; block += kRowBlock) {
        const uint32_t blockEnd = std::min(rows, block + kRowBlock);
        for (uint32_t r = block; r < blockEnd; ++r) {
            uint32_t first = UINT32_MAX, last = 0;
            for (uint32_t i = rowBegin(r); i < FRowEnd[r]; ++i) {
                if (FCells[i] != kNoCell) {
                    first = std::min(first, i - rowBegin(r));
                    last = i - rowBegin(r);
                }
            }
            if (first == UINT32_MAX)
                continue;
            // Default height (255 twips), no outline, default format (bit 8 is always set).
            out.Record(rtRow, TBytes().U16(r).U16(first).U16(last + 1).U16(0x00FF).U16(0).U16(0).U16(0x0100).U16(kTextCellXf));
        }
        for (uint32_t r = block; r < blockEnd; ++r) {
            for (uint32_t i = rowBegin(r); i < FRowEnd[r]; ++i) {
                if (FCells[i] == kNoCell)
                    continue;
                const uint32_t col = i - rowBegin(r), sst = FCells[i];
                if ((sst & kTagMask) == kNumberTag || (sst & kTagMask) == kDateTag) {
                    const uint16_t xf = FNumberXf[sst & ~kTagMask];
                    const double value = FNumbers[sst & ~kTagMask];
                    uint64_t bits;
                    std::memcpy(&bits, &value, sizeof bits);
                    TBytes num;
                    num.U16(r).U16(col).U16(xf).U32(uint32_t(bits)).U32(uint32_t(bits >> 32));
                    out.Record(rtNumber, num);
                    continue;
                }
                const uint8_t cell[10] = {uint8_t(r),   uint8_t(r >> 8),   uint8_t(col),       uint8_t(col >> 8),
                                          kTextCellXf,  0,                 uint8_t(sst),       uint8_t(sst >> 8),
                                          uint8_t(sst >> 16), uint8_t(sst >> 24)};
                out.Record(rtLabelSst, cell, sizeof cell);
            }
        }
    }
    // Grid lines, headers, zeros, automatic grid colour, outline symbols; the sheet is selected and shown.
    out.Record(rtWindow2, TBytes().U16(0x06B6).U16(0).U16(0).U16(0x40).U16(0).U16(0).U16(0).U32(0));
    out.Record(rtEof, TBytes());
}

} // namespace lumo
