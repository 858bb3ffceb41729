#pragma once
// The Workbook stream of an Excel 97-2003 (BIFF8) file holding one worksheet of text cells
// (and, for typed sheets, number and date cells).
// This is only the record layer: the caller stores the stream as "Workbook" in a compound file.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "export/ExportWriter.h"

namespace lumo {

// Excel keeps at most this many characters (UTF-16 code units) in a cell, XLS and XLSX alike.
constexpr size_t kSpreadsheetCellMaxChars = 32767;

// The longest prefix of a valid UTF-8 text that fits in a cell, never splitting a character
// (nor a character outside the BMP, which takes two code units).
std::string_view CutToCellLimit(std::string_view utf8);

class TBiff8Workbook {
public:
    static constexpr int64_t MaxRows = 65536;
    static constexpr int64_t MaxColumns = 256;
    // Largest record body; longer contents go on in CONTINUE records.
    static constexpr size_t MaxRecordData = 8224;

    explicit TBiff8Workbook(std::string sheetName);

    // Appends the next row (the first call is row 1). Texts are UTF-8 (invalid bytes become
    // U+FFFD) and cut to the cell limit; an empty text leaves its cell out.
    void AddRow(const std::vector<std::string_view>& cells);
    // Appends a row of typed cells; texts as in AddRow, numbers and dates in their formats.
    void AddTypedRow(const std::vector<TSheetCell>& cells);
    // The workbook's own number formats beyond dd/mm/yyyy; past this many, cells fall back to
    // General (numbers) and dd/mm/yyyy (dates).
    static constexpr size_t MaxFormats = 1000;
    int64_t RowCount() const { return int64_t(FRowEnd.size()); }

    using TSink = std::function<void(const uint8_t* data, size_t size)>;
    // Hands the whole stream to sink, front to back, in pieces.
    void Write(const TSink& sink) const;

private:
    // Raises when one more row of this many cells would not fit an XLS sheet.
    void CheckRowFits(size_t columns) const;
    struct TStrHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    class TOut;
    struct TBucket {
        uint32_t StreamPos;
        uint16_t RecordOffset;
    };

    void WriteGlobals(TOut& out, uint32_t sheetPos) const;
    void WriteSst(TOut& out, std::vector<TBucket>& buckets, uint32_t perBucket) const;
    void WriteSheet(TOut& out) const;
    uint32_t TextCell(std::string_view text);
    void NoteCell(uint32_t row, size_t column);

    std::string FSheetName;
    // The shared strings in order of first use; the pointers are the map's own keys.
    std::unordered_map<std::string, uint32_t, TStrHash, std::equal_to<>> FIndex;
    std::vector<const std::string*> FStrings;
    // Per cell (row after row) the shared string index, or kNoCell, or a tagged index into
    // FNumbers for number and date cells.
    std::vector<uint32_t> FCells;
    std::vector<double> FNumbers;
    std::vector<uint16_t> FNumberXf; // per number the cell XF (its format)
    std::vector<std::string> FFormats; // the number formats of XF 18 on
    std::unordered_map<std::string, uint16_t, TStrHash, std::equal_to<>> FFormatXf;
    uint16_t FormatXf(std::string_view format, bool date);
    uint32_t FSstRefs = 0; // text cells, each a reference into the shared strings
    std::vector<uint32_t> FRowEnd; // end of each row in FCells
    uint32_t FCellCount = 0;
    uint32_t FFirstRow = UINT32_MAX, FLastRow = 0;
    uint32_t FFirstCol = UINT32_MAX, FLastCol = 0;
    std::string FScratch;
};

} // namespace lumo
