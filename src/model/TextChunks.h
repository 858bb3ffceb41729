#pragma once
// A piece of a text table read on a thread of its own: the distinct values of each column in the
// order the piece meets them (each typed once) and its cells as numbers into those lists. The
// pieces are joined in file order, so every field's dictionary gets its values in the order a
// reading from the top would add them.
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MoxTypes.h"
#include "model/TypedIndex.h"
#include "model/TextTable.h"
#include "qvd/QVDLib.h"

namespace lumo {

struct TFormatSettings;

// How a piece types its values: a JSON number's text as Format writes it, dates also in Dates'
// form.
struct TCellTyping {
    const TFormatSettings& Format;
    const TDateForm& Dates;
};

// A cell of a piece that is Null.
inline constexpr uint32_t LocalNull = UINT32_MAX;

// How a value is to become a symbol: a delimited cell typed from its text, a text kept as it is,
// or a JSON number (its text is the number's plain form).
enum TLocalClass : uint8_t { lcTyped, lcText, lcNumber };

struct TLocalValue {
    std::string_view Key;  // the cell's text (a JSON number's own), into the file or Copies
    std::string_view Text; // the value's text: the key, or a JSON number's plain form
    double Number = 0;
    TLocalClass Class = lcTyped;
    TTextCellType Type = tcText;
};

// The distinct values of one column of a piece, found by class and text.
class TLocalDictionary {
public:
    // The value's number in this piece (number: a JSON number's value). The key is copied unless
    // it lies in [keepFrom, keepTo), the file's text, which outlives the piece.
    uint32_t Add(std::string_view key, TLocalClass cls, double number, const char* keepFrom, const char* keepTo,
                 const TCellTyping& typing);
    const std::vector<TLocalValue>& Values() const { return FValues; }
    bool HasNull = false;
    void Clear();

private:
    void Grow();
    uint32_t NewValue(std::string_view key, TLocalClass cls, double number, const char* keepFrom, const char* keepTo,
                      const TCellTyping& typing);
    // A column whose first cells are mostly distinct stops looking values up: each cell is a new
    // value (the field's dictionary joins repeated ones).
    static constexpr uint32_t AppendOnlyAfter = 4096;
    bool FAppendOnly = false;
    uint32_t FCells = 0;
    std::vector<TLocalValue> FValues;
    std::vector<uint64_t> FHashes;
    std::vector<uint64_t> FSlots; // the hash's high half, 1 + the value's number; 0: a free slot
    std::deque<std::string> FCopies;
};

// One piece: the rows that start in [From, Limit) of the text.
struct TTextChunk {
    size_t From = 0, Limit = 0;
    size_t Start = 0;   // where its first row starts, empty lines skipped
    size_t End = 0;     // where the next piece's first row must start
    int64_t Rows = 0;
    int64_t Lines = 0;  // line ends from Start to End
    std::vector<TLocalDictionary> Columns;
    std::vector<uint32_t> Cells; // Rows x the width, numbers into Columns
    bool Failed = false;         // bad input at FailedAt (the start of its row or line)
    size_t FailedAt = 0;
    int64_t FailedLine = 0;      // its line, counted from 1 at Start
    int64_t Padded = 0;          // short rows filled with Nulls, the first on line FirstPadded
    int64_t FirstPadded = 0;

    void Reset(size_t width);
};

class TColumnStore;
class TDatArray;

// The field store and table built from the pieces: each piece's values go into the fields'
// dictionaries (a field a thread) and its cells become rows of symbols, packed at once as a
// QVD's records with the bit widths the dictionaries have then; at the end the rows are packed
// again with the final widths. Four bytes a cell until the end would cost more than the table.
class TTextStore {
public:
    TTextStore(TColumnStore& fields, TDatArray& dd) : FFields(fields), FDD(dd) {}
    void SetFields(const std::vector<std::string>& names);
    size_t Width() const { return FColumns.size(); }
    // Takes the pieces' values and rows, in order; their cells are used up. share: how much of
    // the text the rows up to these hold.
    void Join(std::vector<TTextChunk>& chunks, size_t count, double share);
    int64_t Rows() const { return FRows; }
    // A column of dates (and no other numbers) becomes a date field; the rows are packed.
    void Finish();

private:
    struct TColumn {
        bool dates = false, numbers = false, times = false;
        bool typed = true;          // every value so far typed from its text
        double highest = -HUGE_VAL; // the highest number so far
    };
    // Rows of a window packed with the layout its dictionaries had: FirstRow on, Rows of them,
    // at Offset in segment Segment.
    struct TPackedWindow {
        std::vector<TQvdBitLayout> Layout;
        int64_t RecordBytes = 0, FirstRow = 0, Rows = 0;
        size_t Segment = 0, Offset = 0;
    };
    uint32_t SymbolOf(size_t c, const TLocalValue& lv, TTrValue& v, TColumn& flags, TTypedIndex& index);
    uint8_t* PlaceWindow(TPackedWindow& w);
    void ReserveFor(double share, int64_t rows);
    void PackRows();
    TColumnStore& FFields;
    TDatArray& FDD;
    std::vector<TColumn> FColumns;
    std::vector<TTypedIndex> FTyped; // while every value of a column is typed from its text
    std::vector<TPackedWindow> FWindows;
    // Segments large enough to be mappings of their own, handed back as soon as they are
    // packed again; small blocks would stay with the allocator.
    std::vector<TCArray> FSegments;
    int64_t FRows = 0;
};

} // namespace lumo
