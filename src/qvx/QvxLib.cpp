/*
 * Converts QVX field enums to and from their header texts, and manages the field list and open
 * streams of a TQVXFile. SetXmlHeader sizes the list here, then parses each field block through
 * the TryQvx functions, while XmlHeader writes the same texts back. The reader and the decoder
 * cache share one lifetime: ReadHeader and CloseStreams drop both.
 */
#include "qvx/QvxLib.h"

#include <iterator>

#include "foundation/EnumText.h"
#include "foundation/MoxDateTime.h"
#include "foundation/MoxFileReader.h"
#include "foundation/MoxFileWriter.h"
#include "foundation/NumberFormat.h"
#include "qvx/QvxValueText.h"

namespace lumo {

namespace {
// The array is all TEnumTexts receives, so a name's position is its only link to an enumerator;
// keep the order in step with the enum.
constexpr const char* FieldTypeNames[] = {"QVX_SIGNED_INTEGER", "QVX_UNSIGNED_INTEGER", "QVX_IEEE_REAL",
                                          "QVX_PACKED_BCD",     "QVX_BLOB",             "QVX_TEXT",
                                          "QVX_QV_DUAL"};
constexpr const char* ExtentNames[] = {"QVX_FIX", "QVX_COUNTED", "QVX_ZERO_TERMINATED", "QVX_QV_SPECIAL"};
constexpr const char* NullNames[] = {"QVX_NULL_NEVER", "QVX_NULL_ZERO_LENGTH", "QVX_NULL_FLAG_WITH_UNDEFINED_DATA",
                                     "QVX_NULL_FLAG_SUPPRESS_DATA"};
constexpr TEnumTexts<TqvFieldType, std::size(FieldTypeNames)> FieldTypeTexts(FieldTypeNames);
constexpr TEnumTexts<TqvFieldExtent, std::size(ExtentNames)> ExtentTexts(ExtentNames);
constexpr TEnumTexts<TqvFieldNullRepresentation, std::size(NullNames)> NullTexts(NullNames);
constexpr TEnumTexts<TqvFieldAttrType, std::size(NumberFormatTypeTexts)> AttrTypeTexts(NumberFormatTypeTexts);
} // namespace

const char* QvxFieldTypeText(TqvFieldType v) { return FieldTypeTexts.Text(v); }
const char* QvxFieldExtentText(TqvFieldExtent v) { return ExtentTexts.Text(v); }
const char* QvxNullRepresentationText(TqvFieldNullRepresentation v) { return NullTexts.Text(v); }
const char* QvxFieldAttrTypeText(TqvFieldAttrType v) { return AttrTypeTexts.Text(v); }
bool TryQvxFieldTypeFromText(std::string_view s, TqvFieldType& out) { return FieldTypeTexts.TryValue(s, out); }
bool TryQvxFieldExtentFromText(std::string_view s, TqvFieldExtent& out) { return ExtentTexts.TryValue(s, out); }
bool TryQvxNullRepresentationFromText(std::string_view s, TqvFieldNullRepresentation& out)
{
    return NullTexts.TryValue(s, out);
}
bool TryQvxFieldAttrTypeFromText(std::string_view s, TqvFieldAttrType& out) { return AttrTypeTexts.TryValue(s, out); }

// The creation time set here stays when a parsed header has no readable CreateUtcTime.
TQVXFile::TQVXFile() : MajorVersion("1"), MinorVersion("0"), CreateUtcTime(NowDateTime()) {}

TQVXFile::~TQVXFile() { CloseStreams(); }

// Replaces the whole list, even when the count is unchanged, so earlier field settings are lost; a
// negative count gives an empty list.
void TQVXFile::SetNumberOfFields(int32_t count)
{
    if (count < 0)
        count = 0;
    Fields.assign(size_t(count), TQwField{});
    FNumberOfFields = count;
}

// Reaches only fields that exist now, so size the list first. Passing false clears the flags but
// does not bring back the layout that true overwrote.
void TQVXFile::SetDualType(bool value)
{
    FDualType = value;
    for (TQwField& f : Fields) {
        f.DualType = value;
        if (!value)
            continue;
        f.FieldType = qvQVX_QV_DUAL;
        f.Extent = qvQVX_QV_SPECIAL;
        f.NullRepresentation = qvQVX_NULL_NEVER;
        f.LittleEndian = false;
        // Code page 65001 is UTF-8.
        f.CodePage = 65001;
        f.ByteWidth = 0;
        f.FixPointDecimals = 0;
        f.FType = qvFAT_UNKNOWN;
        f.nDec = 0;
        f.UseThou = 0;
        f.Fmt.clear();
        f.Dec.clear();
        f.Thou.clear();
        f.BigEndian = true;
    }
}

void TQVXFile::CloseStreams()
{
    FWriteHeaderStream.clear();
    // An output not ended by FinishWriting is dropped: its temporary file goes, the target stays.
    FWriteFileStream.reset();
    FReadImportFile.reset();
    FDecoders.clear();
}

// Builds one decoder per code page on first use. The reference stays valid while others are added,
// since the map holds pointers, but ends when FDecoders is cleared.
TQvxTextDecoder& TQVXFile::Decoder(int32_t codePage)
{
    auto it = FDecoders.find(codePage);
    if (it == FDecoders.end())
        it = FDecoders.emplace(codePage, std::make_unique<TQvxTextDecoder>(codePage)).first;
    return *it->second;
}

int64_t TQVXFile::ReadPosition() const { return FReadImportFile ? FReadImportFile->GetPosition() : 0; }

} // namespace lumo
