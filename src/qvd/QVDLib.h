#pragma once
// QVD files: the XML table header, one symbol table per column and a bit-packed index table
// with one fixed-size record per row.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteScan.h"
#include "foundation/FileMapping.h"
#include "foundation/MoxBinaryTree.h"
#include "foundation/MoxFileReader.h"
#include "foundation/MoxFormatSettings.h"
#include "foundation/MoxTypes.h"

namespace lumo {

class TColumnStore;
class TSequentialWriter;
class TXmlWriter;

enum TqvdFieldAttrType : uint8_t {
    qvdFAT_UNKNOWN = 0,
    qvdFAT_ASCII = 1,
    qvdFAT_INTEGER = 2,
    qvdFAT_REAL = 3,
    qvdFAT_FIX = 4,
    qvdFAT_MONEY = 5,
    qvdFAT_DATE = 6,
    qvdFAT_TIME = 7,
    qvdFAT_TIMESTAMP = 8,
    qvdFAT_INTERVAL = 9,
};

// Widest symbol index a column may store: symbol numbers are 32-bit.
inline constexpr int32_t MaxQvdBitWidth = 32;

// The byte that opens every symbol of a symbol table and says what follows it. Any other byte
// is read as a double, as other readers do.
enum TQvdSymbolType : uint8_t {
    qstInteger = 1,     // 32-bit integer
    qstDouble = 2,      // 64-bit double
    qstText = 4,        // UTF-8 text ending in a zero byte
    qstIntegerText = 5, // 32-bit integer, then text
    qstDoubleText = 6,  // 64-bit double, then text
};

// Bytes of a symbol before its text: the type byte and the number, if any.
inline constexpr size_t QvdSymbolFixedSize(uint8_t type)
{
    switch (type) {
    case qstInteger:
    case qstIntegerText: return 1 + sizeof(int32_t);
    case qstText: return 1;
    default: return 1 + sizeof(double);
    }
}
inline constexpr bool QvdSymbolHasText(uint8_t type)
{
    return type == qstText || type == qstIntegerText || type == qstDoubleText;
}
inline constexpr bool QvdSymbolIsNumeric(uint8_t type)
{
    return type == qstInteger || type == qstDouble || type == qstIntegerText || type == qstDoubleText;
}

// Byte length of the raw symbol at offset p of a symbol table, or 0 when it runs past the end.
inline size_t QvdSymbolExtent(const uint8_t* buffer, size_t size, size_t p)
{
    if (p >= size)
        return 0;
    const uint8_t type = buffer[p];
    const size_t fixed = QvdSymbolFixedSize(type);
    if (p + fixed > size)
        return 0;
    if (!QvdSymbolHasText(type))
        return fixed;
    const size_t n = size - p - fixed;
    const size_t nul = FindZeroByte(buffer + p + fixed, n);
    return nul == n ? 0 : fixed + nul + 1;
}

// Bias of a column that can hold Null: raw indexes 0 and 1 read as Null and symbol s is stored
// as s + 2. A column without Nulls has bias 0.
inline constexpr int32_t QvdNullBias = -2;

// A column's bit width as a QVD lays it out: the fewest bits for its symbols, two more (bits,
// not values: saved files keep this width) where it holds Nulls; none without symbols.
inline int32_t QvdSymbolBits(int32_t symbols, bool nulls)
{
    int32_t w = 0;
    if (symbols <= 0)
        return 0;
    while (w < 32 && (uint64_t(1) << w) < uint64_t(symbols))
        ++w;
    return nulls ? w + 2 : w;
}

// EditFieldValue's old value for a column of no symbols yet: the new text becomes its first.
inline constexpr int32_t QvdNewSymbolMarker = -2;

// Where a column's index sits in a packed record, and the bias that turns it into a symbol number.
struct TQvdBitLayout {
    int32_t BitOffset = 0;
    int32_t BitWidth = 0;
    int32_t Bias = 0;
    // Set by Place: the byte the column's bits start in and the shifts that take them out of the
    // 32-bit word there (ShiftLeft < 0: they span more than four bytes).
    int32_t StartByteNo = 0;
    int32_t ShiftLeft = 0;
    int32_t ShiftRight = 0;

    // The bits of the 32-bit word at p that are left once shifted left, then right (a column
    // that lies within four bytes, ShiftLeft >= 0).
    static uint32_t WordBits(const uint8_t* p, unsigned left, unsigned right)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        return (w << left) >> right;
    }

    // Sets BitOffset and BitWidth and what follows from them: the first byte and the shifts.
    void Place(int32_t bitOffset, int32_t bitWidth)
    {
        BitOffset = bitOffset;
        BitWidth = bitWidth;
        StartByteNo = BitOffset / 8;
        ShiftLeft = 32 - (BitOffset - 8 * StartByteNo + BitWidth);
        ShiftRight = 32 - BitWidth;
    }

    // The raw index: the bits BitOffset .. BitOffset + BitWidth - 1 of the record. The record must
    // be followed by at least 8 readable bytes (row buffers are padded), so the last record
    // needs no special case.
    uint32_t RawIndex(const uint8_t* record) const
    {
        if (BitWidth == 0)
            return 0;
        if (ShiftLeft >= 0)
            return WordBits(record + StartByteNo, unsigned(ShiftLeft), unsigned(ShiftRight));
        // The column straddles more than four bytes: a 64-bit window holds it.
        uint64_t w;
        std::memcpy(&w, record + StartByteNo, 8);
        const unsigned shift = unsigned(BitOffset - 8 * StartByteNo);
        return static_cast<uint32_t>((w >> shift) & ((uint64_t(1) << BitWidth) - 1));
    }

    // Symbol number in a dictionary of `count` entries, or -1 for Null.
    int32_t Symbol(const uint8_t* record, int32_t count) const
    {
        const int64_t s = int64_t(RawIndex(record)) + Bias;
        return (s < 0 || s >= count) ? -1 : static_cast<int32_t>(s);
    }
};

// What a field's symbols are, as the symbol tables read or the values written so far say, and
// whether its numbers show as dates.
struct TQvdValueKinds {
    uint8_t FFieldType = 0;        // TQvdSymbolType of the first symbol
    bool FFieldTypeStable = false; // every symbol is of type FFieldType
    bool IsDate = false;           // its numbers show as dates
    // Which symbol types occur; in a date field integers and doubles set the ...PlusDate flags
    // instead of their own.
    bool HasUTF8String = false;
    bool Has32BitIntegerPlusString = false;
    bool HasDoublePlusString = false;
    bool Has32BitIntegerPlusDate = false;
    bool Has32bitInteger = false;
    bool HasDoublePlusDate = false;
    bool HasDouble = false;

    bool HasNumbers() const
    {
        return Has32bitInteger || HasDouble || HasDoublePlusDate || Has32BitIntegerPlusDate ||
               Has32BitIntegerPlusString || HasDoublePlusString;
    }
};

struct TQvdField {
    std::string FieldName;
    // Where the column's index sits in a record: read from the header, or fixed by the writer as it
    // lays out the fields. The writer reads Bias beforehand as "the column stores Nulls".
    TQvdBitLayout Layout;
    int32_t NoOfSymbols = 0;
    int64_t Offset = 0;
    int32_t FieldLength = 0;
    std::string Comment;
    std::string Tags;
    TQvdValueKinds Kinds;
    TqvdFieldAttrType FType = qvdFAT_UNKNOWN;
    std::string FTypeName;
    int32_t NumberOfNulls = 0;
    int32_t NumberOfUnusedValues = 0;
    int32_t FieldMaxLength = 0;
    int32_t nDec = 0;
    int32_t UseThou = 0;
    std::string Fmt;
    std::string Dec;
    std::string Thou;
    // The number format (FTypeName, nDec, UseThou, Fmt, Dec, Thou) and TagList came with the field
    // from its file: a save writes them as they are while the field's values keep their kind.
    // Cleared when an edit gives the field values of a kind it did not hold.
    bool FormatFromFile = false;
    std::vector<std::string> TagList; // one entry per <String> of <Tags>, as read
    // Writing: the symbol number each dictionary entry gets in the written file, NullSymbol for an
    // entry no written row uses (left out of the file). Empty: every entry is written as it is.
    std::vector<uint32_t> SavedSymbols;
    int32_t SavedSymbolCount = 0; // entries written when SavedSymbols is not empty
    int32_t WrittenSymbols() const { return SavedSymbols.empty() ? Values->Count() : SavedSymbolCount; }
    // The column's dictionary; its raw symbol bytes are the column's ValuesBuffer.
    std::unique_ptr<TMoxBinaryTree> Values;
    TMoxFieldType ValFieldType = dftUnknown;
    int32_t ID = 0;

    TCArray& ValuesBuffer() { return Values->ValuesBuffer(); }
    const TCArray& ValuesBuffer() const { return Values->ValuesBuffer(); }
    // Installs the decoder that turns this column's raw symbols into display texts.
    void InstallDecoder(const TFormatSettings& fs);
    // Takes the name, comment, number format, tags and value type of another field (a writer's
    // field from the table's).
    void CopyDescription(const TQvdField& src);
};

// One <LineageInfo> of a table header.
struct TQvdLineageInfo {
    std::string Discriminator;
    std::string Statement;
    bool operator==(const TQvdLineageInfo&) const = default;
};

// The number of a numeric symbol (an integer, a double, or one with its own text); false for
// Null, texts and entries without symbol bytes.
bool QvdSymbolNumber(const TMoxBinaryTree& dict, uint32_t symbol, double& value);
inline bool QvdSymbolNumber(const TQvdField& f, uint32_t symbol, double& value)
{
    return QvdSymbolNumber(*f.Values, symbol, value);
}

// A field's number format and tags as a header spells them.
struct TQvdNumberFormat {
    std::string Type = "UNKNOWN";
    int32_t nDec = 0;
    int32_t UseThou = 0;
    std::string Fmt, Dec, Thou;
    std::vector<std::string> Tags;
};
// What Qlik writes for a field of these values: INTEGER, REAL, DATE or TIMESTAMP for numbers
// (with $numeric, $integer, $date, $timestamp), UNKNOWN with $text (and $ascii) for texts,
// UNKNOWN without tags for a mix or no values.
TQvdNumberFormat QlikNumberFormat(const TQvdField& f, const TFormatSettings& fs);
// The format a save writes: the file's while FormatFromFile, else QlikNumberFormat.
TQvdNumberFormat SavedNumberFormat(const TQvdField& f, const TFormatSettings& fs);
using TPQvdField = TQvdField*;
using TFP = std::vector<TPQvdField>;

inline uint32_t QvdRawIndex(const uint8_t* record, const TQvdField& f) { return f.Layout.RawIndex(record); }

// Symbol number of a column in one record, or -1 for Null.
inline int32_t QvdSymbolOf(const uint8_t* record, const TQvdField& f)
{
    return f.Layout.Symbol(record, f.Values->Count());
}

inline constexpr size_t QvdRecordPadding = 8;

// The QVD file format around a column store: the header, reading the symbol tables into the
// store's fields, the records, and writing a store's fields and rows as a file.
class TQvdFile {
public:
    // A file with a store of its own (a header read alone, a writer's table).
    TQvdFile();
    // A file that reads into, and writes from, the given store; the store outlives it.
    explicit TQvdFile(TColumnStore& store);
    ~TQvdFile();
    TQvdFile(const TQvdFile&) = delete;
    TQvdFile& operator=(const TQvdFile&) = delete;

    TColumnStore& Store() { return *FStore; }
    const TColumnStore& Store() const { return *FStore; }

    // ---- naming and header ----
    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& name);
    int64_t RecordByteSize() const { return FRecordByteSize; }
    int64_t CurrentRecordNo() const { return FCurrentRecordNo; }
    int64_t DataStart() const { return FDataStart; }
    // Reads and parses the header of FileName into the store's fields; the reader stays open at
    // the data start. A missing file changes nothing.
    void ReadHeader();
    void SetXmlHeader(const std::string& text);
    // Generates the header text; fixes each field's layout and RecordByteSize on the way.
    std::string XmlHeader();
    void CloseStreams();

    // ---- symbol tables and records ----
    bool ReadValuesLUMO(const TCallBackProc& progress = {});
    // A mapped symbol table of at least twice this many bytes is read in parts of about this
    // size, on several threads.
    size_t SymbolPartBytes = size_t(16) << 20;
    // Reads the first n records into buffer (sized by the caller to at least n * RecordByteSize).
    void ReadRecords(TCArray& buffer, int64_t n, const TCallBackProc& progress = {});
    void ReadRecords(uint8_t* buffer, int64_t n, const TCallBackProc& progress = {});
    // The first n records in a buffer of allocBytes that allocate() makes: a mapping of the file
    // where it can be (see FileMapping.h), else the records are read into it. `populate` maps
    // every page at once, for a caller about to read them all.
    void LoadRecords(int64_t n, size_t allocBytes, const std::function<uint8_t*()>& allocate,
                     const TCallBackProc& progress = {}, bool populate = true);

    // ---- writing ----
    // Fills symbols (one per field, NullSymbol for Null) for a row; may be called from several
    // threads at once for different rows, in any order.
    using TRowSource = std::function<void(int64_t row, uint32_t* symbols)>;
    // Writes the file: the store's fields with their dictionaries, and NoOfRecords rows taken
    // from rows.
    void WriteFile(const TRowSource& rows);
    TWriteToLog WriteToLog;

    // ---- header attributes ----
    int32_t QvBuildNo = 0;
    std::string CreatorDoc;
    double SourceCreateUtcTime = 0;
    double SourceFileUtcTime = 0;
    int32_t SourceFileSize = 0;
    double StaleUtcTime = 0;
    double CreateUtcTime = 0;
    std::string TableName;
    std::string Compression;
    int64_t NoOfRecords = 0;
    int64_t Offset = 0;
    int64_t DataLength = 0;
    std::string FileXmlHeader;
    // The table's <Comment> and <Lineage> as read; a header written from a read table keeps them
    // (LineageFromFile), a new table's names the written file.
    std::string Comment;
    std::vector<TQvdLineageInfo> Lineage;
    bool LineageFromFile = false;
    TLogMessage GLM;

private:
    void ParseFieldHeader(int32_t index, const std::string& text);
    // Fixes the field's bit layout (and, for the last field, RecordByteSize), then writes its header.
    void FieldHeaderXml(int32_t index, TXmlWriter& x);
    // Raises EFormatError for a header number the file cannot hold.
    void ValidateAgainstFile(int64_t fileSize) const;
    void Log(const std::string& status, const std::string& message);
    // Measures the symbol tables (out null) or writes them.
    void WriteSymbolTables(TSequentialWriter* out);
    void PackRows(TSequentialWriter& out, const TRowSource& rows);
    void CheckRecordsWanted(int64_t n) const;
    TMapNextAllocation MapRecords(int64_t n, size_t allocBytes, bool populate) const;

    std::unique_ptr<TColumnStore> FOwnStore;
    TColumnStore* FStore;
    std::string FFileName;
    std::unique_ptr<TmoxFileReader> FReadImportFile;
    int64_t FRecordByteSize = 0;
    int64_t FDataStart = 0;
    int64_t FCurrentRecordNo = 0;
    int64_t FFileSize = 0;
};

} // namespace lumo
