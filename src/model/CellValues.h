#pragma once
// The cells of a table as typed values, for the outputs that keep numbers and dates as such
// (JSON, SQLite, Parquet). A column's type follows its values: integers, other numbers, dates (whole
// days) or timestamps of a date field, or else the display texts. A cell is typed from its symbol: a
// number (a dual's number too), a date of a date field, or its text. Texts a QVX load stored
// count as numbers only when every text of the column is one.
#include <cstdint>
#include <string_view>
#include <vector>

#include "export/ExportWriter.h"
#include "model/DatArray.h"

namespace lumo {

class TCellValues {
public:
    // Looks at every value of every output column (OutputFields) once. The table must not change while this
    // is in use; Cell may be called on several threads at once.
    explicit TCellValues(const TDatArray& dd);

    const std::vector<TColumnType>& Types() const { return FTypes; }
    // Whether Cell needs the display text of a cell of display column col: a text column, or
    // one whose numbers are stored texts.
    bool NeedsText(size_t col) const { return FTypes[col] == ctText || FColumns[col].StoredTextsAreNumbers; }
    // The cell of display column col holding symbol (NullSymbol for Null); text is its display
    // text, kept in the cell as it is.
    TTypedCell Cell(size_t col, uint32_t symbol, std::string_view text) const;

private:
    struct TColumn {
        const TMoxBinaryTree* Values = nullptr;
        bool DateField = false;
        bool StoredTextsAreNumbers = false;
    };
    std::vector<TColumn> FColumns;
    std::vector<TColumnType> FTypes;
};

// A stored text as a number: a plain decimal integer that fits 64 bits, or a plain decimal
// fraction ("-12.50"); nothing else (no exponent, no blanks, no leading zeros before digits).
bool ParsePlainInteger(std::string_view text, int64_t& out);
bool ParsePlainNumber(std::string_view text, double& out);

} // namespace lumo
