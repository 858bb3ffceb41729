#pragma once
// The outputs a table is exported to besides QVD and QVX: tab-separated text, XML, an SQL
// INSERT script, and XLS / XLSX workbooks. Each writes to a temporary file beside the target
// and puts it in place on Close(); a writer destroyed without Close() leaves the target alone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

enum TExportKind : int32_t {
    ekText = 0,
    ekXml = 1,
    ekSql = 2,
    ekQvx = 3,
    ekQvd = 4,
    ekSpreadsheet = 5,
    ekCsv = 6,
    ekJsonLines = 7, // one object per line (.jsonl, .ndjson)
    ekJson = 8,      // the same objects as one array
    ekSqlite = 9,
    ekParquet = 10,
};

// What the typed outputs (JSON, SQLite, Parquet) make of a column: numbers stay numbers, dates
// and timestamps become dates, everything else (texts, and fields that mix numbers and texts)
// the display text.
enum TColumnType : uint8_t { ctText, ctInteger, ctDouble, ctDate, ctTimestamp };

// One cell for a typed output. Text is the display text of every cell but a Null one.
struct TTypedCell {
    enum TKind : uint8_t { tcNull, tcInteger, tcDouble, tcDate, tcTimestamp, tcText };
    TKind Kind = tcNull;
    // tcInteger: the value; tcDate: days since 1970-01-01; tcTimestamp: milliseconds since then.
    int64_t Integer = 0;
    double Number = 0; // tcDouble
    std::string_view Text;
    uint32_t Symbol = 0xFFFFFFFFu; // the cell's symbol in its field's dictionary (none for Null)
};

// A field's own dictionary, for writers that store a cell as its symbol: the number of symbols
// and the typed value of each (TTypedCell::Symbol of a cell indexes it).
struct TFieldDictionary {
    int64_t Count = 0;
    std::function<TTypedCell(uint32_t symbol, std::string& scratch)> Value;
};

// Choices for the outputs that have any.
struct TExportOptions {
    std::string TableName = "Table"; // SQL and SQLite
    char Delimiter = ',';            // CSV
    enum TCompression : uint8_t { cmZstd, cmSnappy, cmNone };
    TCompression Compression = cmZstd; // Parquet
    int64_t Rows = 0, Columns = 0;     // the table's size: spreadsheets refuse what they cannot hold
};

// The kind of output a file name asks for (by its extension, any letter case; anything else is QVD).
TExportKind ExportKindOf(std::string_view fileName);

class TExportWriter {
public:
    virtual ~TExportWriter() = default;
    // The field names, in display order (called once, before the rows).
    virtual void WriteHeader(const std::vector<std::string>& fieldNames) = 0;
    // One row: the cells' texts in display order; a Null cell is the empty text.
    virtual void WriteRow(const std::vector<std::string_view>& cells) = 0;
    // Completes the file and puts it in place of the target.
    virtual void Close() = 0;

    // Writers of plain bytes can have rows formatted elsewhere (on several threads at once, a
    // repeated value once): a row's bytes are RowStart(), each cell's FormatCell bytes with
    // CellSeparator() between them, then RowEnd() -- exactly what WriteRow would write.
    // WriteFormatted writes such bytes.
    virtual bool CanFormatRows() const { return false; }
    virtual void FormatCell(size_t /*column*/, std::string_view /*text*/, std::string& /*out*/) const {}
    virtual std::string_view RowStart() const { return {}; }
    virtual std::string_view CellSeparator() const { return {}; }
    virtual std::string_view RowEnd() const { return {}; }
    virtual void WriteFormatted(std::string_view /*bytes*/) {}

    // Typed outputs take each column's type before the header, then typed cells: byte writers
    // (CanFormatRows) through FormatTypedCell, the others row by row through WriteTypedRow.
    virtual bool TypedCells() const { return false; }
    virtual void SetColumnTypes(const std::vector<TColumnType>& /*types*/) {}
    virtual void FormatTypedCell(size_t /*column*/, const TTypedCell& /*cell*/, std::string& /*out*/) const {}
    virtual void WriteTypedRow(const std::vector<TTypedCell>& /*cells*/) {}
    // Row-by-row typed writers may take the fields' dictionaries after the types (used only
    // during the call).
    virtual void SetDictionaries(const std::vector<TFieldDictionary>& /*dictionaries*/) {}
};

// The writer of every output kind but QVD and QVX (which the document writes itself).
std::unique_ptr<TExportWriter> CreateExport(TExportKind kind, const std::string& fileName,
                                            const TExportOptions& options);
// CSV: RFC 4180, the delimiter one of , ; tab |.
std::unique_ptr<TExportWriter> CreateCsvExport(const std::string& fileName, char delimiter);
// JSON lines, or one JSON array of the same objects.
std::unique_ptr<TExportWriter> CreateJsonExport(const std::string& fileName, bool array);
// An SQLite database with one table; an existing file is replaced, never added to.
std::unique_ptr<TExportWriter> CreateSqliteExport(const std::string& fileName, const std::string& tableName);
// An Apache Parquet file; rows is the table's row count (whether a field's dictionary pays).
std::unique_ptr<TExportWriter> CreateParquetExport(const std::string& fileName, TExportOptions::TCompression compression,
                                                   int64_t rows);
// A JSON string literal of the text as valid UTF-8 (invalid bytes replaced): quote, backslash
// and control characters escaped.
void AppendJsonString(std::string& out, std::string_view text);
// Calendar texts of typed cells: "YYYY-MM-DD" and "YYYY-MM-DDTHH:MM:SS[.fff]".
void AppendIsoDate(std::string& out, int64_t daysSince1970);
void AppendIsoTimestamp(std::string& out, int64_t msSince1970);

// One cell of a typed sheet: a text, a number, or a date-time number shown as a date.
struct TSheetCell {
    enum TKind : uint8_t { skEmpty, skText, skNumber, skDate };
    TKind Kind = skEmpty;
    std::string_view Text;
    // Numbers and dates (days since 30 December 1899, the time of day as the fraction).
    double Number = 0;
    // The display format of a number or date cell, in the spreadsheet's notation ("0.00",
    // "yyyy-mm-dd"); empty: General for numbers, "dd/mm/yyyy" for dates.
    std::string_view Format;
};

// A workbook of typed cells: numbers stay numbers, dates are numbers shown as dates.
class TSheetWriter {
public:
    virtual ~TSheetWriter() = default;
    // The next row (the first call is row 1).
    virtual void WriteRow(const std::vector<TSheetCell>& cells) = 0;
    virtual void Close() = 0;
};

// Text, XML and SQL outputs. tableName is used by the SQL output.
std::unique_ptr<TExportWriter> CreateTextExport(TExportKind kind, const std::string& fileName,
                                                const std::string& tableName);
// Spreadsheet outputs: ".xls" (Excel 97-2003) or ".xlsx". rows and columns are the table's size
// (without the header row): beyond the format's limits this raises before anything is written.
std::unique_ptr<TExportWriter> CreateSpreadsheetExport(const std::string& fileName, int64_t rows, int64_t columns);
// A typed workbook, XLSX or XLS as asked, with one sheet "Data"; written on Close().
std::unique_ptr<TSheetWriter> CreateTypedSpreadsheet(const std::string& fileName, bool xlsx, int64_t rows,
                                                     int64_t columns);

// A field name as an XML element name: one leading '[' and one trailing ']' removed; then every
// character not allowed in an XML name written as _xHHHH_ (and a literal "_x" as _x005F_x).
std::string XmlElementName(std::string_view fieldName);

// The spreadsheet's name of column n (1-based): "A" to "Z", then "AA" to "ZZ" (702); empty
// outside 1..702, where two letters no longer suffice.
std::string SpreadsheetColumnName(int n);
// A name as an SQL identifier: kept as it stands when it is a plain identifier, else a
// double-quoted identifier with inner double quotes doubled.
std::string SqlIdentifier(std::string_view name);
// The name in double quotes, inner quotes doubled: an SQL identifier whatever it holds.
std::string QuoteSqlIdentifier(std::string_view name);
// One leading '[' and one trailing ']' removed.
std::string StripBrackets(std::string_view name);

} // namespace lumo
