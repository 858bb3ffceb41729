#pragma once
// A table cell as a spreadsheet cell: numbers and dates as numbers in a display format that
// shows the text the grid shows, everything else as text.
#include <cstdint>
#include <string>
#include <string_view>

#include "export/ExportWriter.h"
#include "foundation/MoxFormatSettings.h"
#include "qvd/QVDLib.h"

namespace lumo {

// The cell of symbol (NullSymbol for Null) of field f whose grid text is text. A number or date
// cell's format is kept in format (the cell's Format views it).
TSheetCell SheetCellOf(const TQvdField& f, uint32_t symbol, std::string_view text, const TFormatSettings& fs,
                       std::string& format);

} // namespace lumo
