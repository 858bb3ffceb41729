#pragma once
// The cells of a table as the bytes a text output writes for them. A value that repeats is
// formatted the same way every time, so for columns whose values repeat often each value is
// formatted once and its bytes are copied for every cell; the other columns are formatted cell
// by cell. Formatting a date or escaping a text then costs once per value, not once per row.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MoxTypes.h"
#include "model/DatArray.h"

namespace lumo {

class TCellBytes {
public:
    // format(column, text, out) appends the bytes of a cell of output column `column` holding
    // `text` (a Null cell has the empty text). It may be called on several threads at once.
    using TFormatCell = std::function<void(size_t column, std::string_view text, std::string& out)>;

    // The same with the cell's symbol in its column's dictionary (NullSymbol for Null), for
    // outputs that type their cells.
    using TFormatValue = std::function<void(size_t column, uint32_t symbol, std::string_view text, std::string& out)>;

    // The table must not change while this is in use. rows: how many rows will be written
    // (-1: all), against which a column's values are worth formatting ahead.
    TCellBytes(const TDatArray& dd, TFormatCell format, int64_t rows = -1);
    TCellBytes(const TDatArray& dd, TFormatValue format, int64_t rows = -1);

    // What one thread needs to read rows.
    struct TCursor {
        TDataRecord Record;
        std::string Scratch;
    };
    // Appends the bytes of every cell of the row in output order (OutputFields), separator between them.
    void AppendRow(int64_t row, std::string_view separator, std::string& out, TCursor& cursor) const;

    // Whether output column col is served from formatted values (for tests and benchmarks).
    bool Cached(size_t col) const { return !FColumns[col].Offsets.empty(); }

private:
    struct TColumn {
        // Bytes of value s are Bytes[Offsets[s], Offsets[s + 1]); the last entry is the Null cell's.
        std::vector<uint32_t> Offsets;
        std::string Bytes;
    };
    void Prepare(size_t col, int64_t rows);

    const TDatArray& FDD;
    TDatArray::TRowSymbols FRows;
    TFormatValue FFormat;
    std::vector<TColumn> FColumns;
};

} // namespace lumo
