#pragma once
// QVX files: a UTF-8 XML table header, one byte 0x00, then the records, each field value laid out
// as its field header describes. With separator bytes every record starts with 0x1E and the file
// ends with 0x1C.
//
// Reading:  TQVXFile q; q.FileName = name; q.ReadHeader();
//           TTrValues row(q.NumberOfFields()); while (q.ReadRecord(row)) { ... row[i].StrValue ... }
// Writing:  q.FileName = name; q.TableName = ...; q.SetNumberOfFields(n); q.Fields[i].FieldName = ...;
//           q.SetDualType(true); q.WriteHeader(); q.WriteRecord(texts) per row; q.FinishWriting();
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MoxTypes.h"
#include "qvx/QvxValueText.h"

namespace lumo {

class TmoxFileReader;
class TMoxFileWriter;

// Storage type of a field.
enum TqvFieldType : uint8_t {
    qvQVX_SIGNED_INTEGER = 0,
    qvQVX_UNSIGNED_INTEGER = 1,
    qvQVX_IEEE_REAL = 2,
    qvQVX_PACKED_BCD = 3,
    qvQVX_BLOB = 4,
    qvQVX_TEXT = 5,
    qvQVX_QV_DUAL = 6,
};

// How the length of a value is known.
enum TqvFieldExtent : uint8_t {
    qvQVX_FIX = 0,
    qvQVX_COUNTED = 1,
    qvQVX_ZERO_TERMINATED = 2,
    qvQVX_QV_SPECIAL = 3,
};

enum TqvFieldNullRepresentation : uint8_t {
    qvQVX_NULL_NEVER = 0,
    qvQVX_NULL_ZERO_LENGTH = 1,
    qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA = 2,
    qvQVX_NULL_FLAG_SUPPRESS_DATA = 3,
};

// The byte that opens each value of a QV dual field and says what follows it.
enum TqvDualMarker : uint8_t {
    qdmNull = 0,
    qdmInteger = 1,     // 32-bit integer
    qdmDouble = 2,      // 64-bit double
    qdmText = 4,        // text ending in a zero byte
    qdmIntegerText = 5, // 32-bit integer, then text
    qdmDoubleText = 6,  // 64-bit double, then text
};

// Display format type of a field's FieldFormat.
enum TqvFieldAttrType : uint8_t {
    qvFAT_UNKNOWN = 0,
    qvFAT_ASCII = 1,
    qvFAT_INTEGER = 2,
    qvFAT_REAL = 3,
    qvFAT_FIX = 4,
    qvFAT_MONEY = 5,
    qvFAT_DATE = 6,
    qvFAT_TIME = 7,
    qvFAT_TIMESTAMP = 8,
    qvFAT_INTERVAL = 9,
};

// Header texts of the enumerations ("QVX_TEXT", "QVX_COUNTED", "QVX_NULL_NEVER", "TIMESTAMP", ...).
const char* QvxFieldTypeText(TqvFieldType v);
const char* QvxFieldExtentText(TqvFieldExtent v);
const char* QvxNullRepresentationText(TqvFieldNullRepresentation v);
const char* QvxFieldAttrTypeText(TqvFieldAttrType v);
// Exact (case-sensitive) lookups; false leaves out unchanged.
bool TryQvxFieldTypeFromText(std::string_view s, TqvFieldType& out);
bool TryQvxFieldExtentFromText(std::string_view s, TqvFieldExtent& out);
bool TryQvxNullRepresentationFromText(std::string_view s, TqvFieldNullRepresentation& out);
bool TryQvxFieldAttrTypeFromText(std::string_view s, TqvFieldAttrType& out);

// One field description with the value slots its last value passed through.
struct TQwField {
    std::string FieldName;
    TqvFieldType FieldType = qvQVX_TEXT;
    TqvFieldExtent Extent = qvQVX_COUNTED;
    TqvFieldNullRepresentation NullRepresentation = qvQVX_NULL_NEVER;
    bool LittleEndian = false;
    int32_t CodePage = 65001;
    int32_t ByteWidth = 2;
    int32_t FixPointDecimals = 0;
    TqvFieldAttrType FType = qvFAT_UNKNOWN;
    std::string FTypeName;
    int32_t nDec = 0;
    int32_t UseThou = 0;
    std::string Fmt;
    std::string Dec;
    std::string Thou;
    bool BigEndian = false;
    bool HasFieldFormat = false; // the header gave the field a FieldFormat

    std::string QVX_TEXTUTF8; // the text the writer writes for this field

    bool DualType = false;
    uint8_t FNumericMarker = qdmDoubleText;
    uint8_t FTextMarker = qdmText;
    uint8_t FZeroTerminator = 0;
    TMoxFieldType ValFieldType = dftUnknown;
};

class TQVXFile final {
public:
    TQVXFile();
    ~TQVXFile();
    TQVXFile(const TQVXFile&) = delete;
    TQVXFile& operator=(const TQVXFile&) = delete;

    // ---- header ----
    // Opens FileName, parses its header and stands on the first record. A missing file does nothing.
    void ReadHeader();
    // The header text generated from the object (CR LF lines).
    std::string XmlHeader() const;
    // Parses a header text into the object. Elements a writer left out keep their defaults; a
    // value that decides how records are read and cannot be read raises EFormatError naming it.
    void SetXmlHeader(std::string_view text);

    int32_t NumberOfFields() const { return FNumberOfFields; }
    // Resizes Fields and resets every field to the defaults.
    void SetNumberOfFields(int32_t count);
    bool DualType() const { return FDualType; }
    // True declares every field as QV dual text, the form this program writes.
    void SetDualType(bool value);

    // ---- records ----
    // Reads one record into data: per field its text, whether it is Null (then the text is empty)
    // and, for a numeric value, its number.
    // False at the end of the data. Raises EReader / EFormatError on damaged data.
    bool ReadRecord(TTrValues& data);
    // ReadRecord calls since ReadHeader, the one that returned false included.
    int32_t CurrentRecordNo() const { return FCurrentRecordNo; }
    // The records with separator bytes ended with the file, after a complete record, without the
    // end-of-file byte: all records were read, but the file may have been cut short.
    bool EndMarkMissing() const { return FEndMarkMissing; }
    // Where the reader stands in the file and the file's size: the progress of a load.
    int64_t ReadPosition() const;
    int64_t FileSize() const { return FFileSize; }

    // ---- writing ----
    // Starts the output: a temporary file beside FileName receives the header.
    void WriteHeader();
    // One record from each field's QVX_TEXTUTF8.
    void WriteRecord();
    // One record from the texts (missing texts are empty).
    void WriteRecord(const std::vector<std::string>& texts);
    // One record of QV dual values: a number with its text (marker 6), a text (4) or Null (0).
    void WriteRecord(const TTrValues& values);
    // Ends the output and puts the complete file in place of FileName.
    void FinishWriting();
    // Releases the reader and any unfinished output (whose temporary file is removed).
    void CloseStreams();

    std::string MajorVersion;
    std::string MinorVersion;
    double CreateUtcTime = 0;
    std::string TableName;
    bool UsesSeparatorByte = true;
    int32_t BlockSize = 0;
    std::string FileName;
    std::vector<TQwField> Fields;
    std::string FileXmlHeader; // the header text as read from the file

private:
    void ParseField(std::string_view text, TQwField& f);
    void ReadFieldValue(TQwField& f, TTrValue& out);
    // The bytes of one value as its field lays them out; false for a null.
    bool ReadValueBytes(TQwField& f, std::string& bytes);
    // The display text of a value's bytes (trailing zero units of fixed-size text are dropped from bytes).
    void DecodeValue(TQwField& f, std::string& bytes, TTrValue& out);
    void ReadDualValue(TQwField& f, TTrValue& out);
    void ReadExact(void* dest, int64_t count);
    void ReadBytes(int64_t count, std::string& out);
    void ReadZeroTerminated(unsigned unit, std::string& out);
    uint64_t ReadUnsigned(int32_t width, bool bigEndian);
    int64_t Remaining() const;
    TQvxTextDecoder& Decoder(int32_t codePage);
    void WriteFieldValue(int32_t index, TMoxFileWriter& out);
    static void WriteText(std::string_view text, TMoxFileWriter& out);

    std::string FWriteHeaderStream;               // the encoded header and its end byte
    std::unique_ptr<TMoxFileWriter> FWriteFileStream; // buffered output into a temporary file
    const uint8_t FStartOfRecord = 30;
    const uint8_t FEndOfFile = 28;
    const uint8_t FEndOfHeader = 0;
    std::unique_ptr<TmoxFileReader> FReadImportFile;
    bool FDualType = false;
    int32_t FNumberOfFields = 0;
    int32_t FCurrentRecordNo = 0;

    int64_t FFileSize = 0;     // size of the file being read, taken by ReadHeader
    bool FReachedEnd = false;  // the end-of-file byte was read
    bool FEndMarkMissing = false;
    bool FHeaderEnded = true;  // the header's 0x00 was found
    std::string FValueBytes;   // raw bytes of the value being decoded
    std::map<int32_t, std::unique_ptr<TQvxTextDecoder>> FDecoders;
};

} // namespace lumo
