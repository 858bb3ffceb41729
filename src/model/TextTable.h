#pragma once
// Delimited text (.csv .tsv .txt) and JSON lines (.jsonl .ndjson) read into the field store and
// table, typed as a text load types them: integers and numbers as numbers (a text that is not
// the number's plain form stays the value's text), ISO dates and timestamps, and those of a
// chosen form (the locale's), as date values, anything else as text, an empty cell as Null.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/TextDates.h"

namespace lumo {

class TColumnStore;
class TDatArray;

enum TTextKind : uint8_t { tkDelimited, tkJsonLines };

// The text kind a file name says (.csv .tsv .txt, .jsonl .ndjson; any letter case); false for
// any other name.
bool TextKindOfName(const std::string& name, TTextKind& kind);

struct TTextOpenOptions {
    char Delimiter = 0;         // 0: found from the first lines (tab for .tsv)
    std::string Encoding;       // a code page iconv knows; empty: UTF-8 (a UTF-16 BOM is followed)
    bool EmptyAsText = false;   // an empty cell is an empty text rather than Null
    bool PadShortRows = false;  // a row with fewer cells than the header gets Nulls (said in a warning)
    bool TypeJsonStrings = false; // JSON strings typed as delimited cells are, not kept as texts
    std::string DateFormat;     // dates in this form besides ISO (see TDateForm); empty: ISO only
};

// What a cell's text is as a value.
enum TTextCellType : uint8_t { tcText, tcNumber, tcDate, tcTimestamp };
// Types one non-empty cell: numbers of the plain decimal forms ("12", "-0.5", "1.50", "007",
// "1e3"), dates "YYYY-MM-DD" and timestamps "YYYY-MM-DD hh:mm[:ss[.fff]]" (or with T), and dates
// and timestamps of dates (when given), as their day numbers; value is set unless tcText.
TTextCellType TypeCellText(std::string_view text, double& value, const TDateForm* dates = nullptr);

// The delimiter the first lines use most consistently (comma, semicolon, tab, pipe); comma when
// they use none.
char SniffDelimiter(std::string_view text);

struct TTextLoadResult {
    int64_t Rows = 0;
    bool MoreRows = false; // stopped at maxRows with rows left in the file
    std::string Warning;   // what the user should know (padded rows), or empty
};

// Reads the file into q (one field per column or key, its dictionary) and dd (one row per
// record); at most maxRows rows when maxRows >= 0. Bad input (a row of another cell count than
// the header, invalid UTF-8, an unclosed quote, a line that is not a JSON object) raises
// EFormatError naming the line; nothing read is kept then. progress(bytesDone, bytesTotal) is
// called now and then and may raise to stop the load.
TTextLoadResult ReadTextTable(const std::string& fileName, TTextKind kind, const TTextOpenOptions& o, TColumnStore& q,
                              TDatArray& dd, int64_t maxRows,
                              const std::function<void(int64_t, int64_t)>& progress = {});

} // namespace lumo
