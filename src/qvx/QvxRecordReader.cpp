// Reading QVX records: every field value decoded into its display text.
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFileReader.h"
#include "foundation/moxtools.h"
#include "qvx/QvxLib.h"
#include "qvx/QvxValueText.h"

namespace lumo {

namespace {
std::string WidthError(const TQwField& f)
{
    return "Unsupported ByteWidth " + std::to_string(f.ByteWidth) + " of " + QvxFieldTypeText(f.FieldType) +
           " field \"" + f.FieldName + "\"";
}

uint64_t Unpack(const uint8_t* p, size_t n, bool bigEndian)
{
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= uint64_t(p[bigEndian ? n - 1 - i : i]) << (8 * i);
    return v;
}

template <typename T>
void AppendInteger(std::string& out, T v)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

bool IsDateFormat(TqvFieldAttrType t) { return t == qvFAT_DATE || t == qvFAT_TIME || t == qvFAT_TIMESTAMP; }

void DualNumberText(const TQwField& f, double v, std::string& out)
{
    DateTimeParts parts;
    if (IsDateFormat(f.FType) && DecodeDateTime(v, parts))
        out = FormatDateTime(ShowDateFormat, v);
    else
        out = FloatToStr(v);
}

double DoubleOfBits(uint64_t bits)
{
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

void SetNumber(TTrValue& out, double v)
{
    out.IsNumber = true;
    out.Number = v;
}

// The number of a decimal text this reader made (in the locale's notation); none for a text
// that is no finite number.
void SetNumberOfText(TTrValue& out)
{
    double v;
    if (TryStrToFloat(out.StrValue, v) && std::isfinite(v))
        SetNumber(out, v);
}

void StripTrailingZeroUnits(std::string& s, unsigned unit)
{
    while (s.size() >= unit && s.size() % unit == 0) {
        bool zero = true;
        for (size_t k = s.size() - unit; k < s.size(); ++k)
            zero = zero && s[k] == '\0';
        if (!zero)
            break;
        s.resize(s.size() - unit);
    }
}
} // namespace

int64_t TQVXFile::Remaining() const { return FFileSize - FReadImportFile->GetPosition(); }

void TQVXFile::ReadExact(void* dest, int64_t count)
{
    if (count > 0 && FReadImportFile->Read(dest, count) != count)
        throw EReader("Read error");
}

void TQVXFile::ReadBytes(int64_t count, std::string& out)
{
    // Checked before allocating: a damaged count must not reserve what the file cannot hold.
    if (count > Remaining())
        throw EReader("Read error");
    out.resize(size_t(count));
    ReadExact(out.data(), count);
}

uint64_t TQVXFile::ReadUnsigned(int32_t width, bool bigEndian)
{
    uint8_t b[8];
    ReadExact(b, width);
    return Unpack(b, size_t(width), bigEndian);
}

// Bytes up to the next terminator unit (consumed). Without separator bytes the end of the file
// also ends the text; with them a record continues up to the next separator, so a file ending
// in a text was cut inside a record.
void TQVXFile::ReadZeroTerminated(unsigned unit, std::string& out)
{
    TmoxFileReader& r = *FReadImportFile;
    out.clear();
    if (unit == 1) {
        TByteSet zero;
        zero.set(0);
        const int32_t at = r.LocateL(zero);
        if (at < 0) {
            if (UsesSeparatorByte)
                throw EReader("Read error");
            out = r.GetToEOF();
            return;
        }
        out.resize(size_t(at));
        ReadExact(out.data(), at);
        r.Skip(1);
        return;
    }
    while (!r.Eof()) {
        char u[4];
        const int64_t got = r.Read(u, unit);
        if (got == int64_t(unit) && std::memcmp(u, "\0\0\0\0", unit) == 0)
            return;
        out.append(u, size_t(got));
    }
    if (UsesSeparatorByte)
        throw EReader("Read error");
}

bool TQVXFile::ReadRecord(TTrValues& data)
{
    ++FCurrentRecordNo;
    // No fields: every record would read nothing, so there is nothing to read.
    if (!FReadImportFile || Fields.empty() || FReachedEnd)
        return false;
    TmoxFileReader& r = *FReadImportFile;
    const int64_t start = r.GetPosition();
    if (UsesSeparatorByte) {
        // Bytes 0 pad a block of records up to the next block boundary.
        if (!r.Eof() && r.PeekByte() == 0) {
            TByteSet zero;
            zero.set(0);
            const int32_t next = r.LocateL(zero, true);
            if (next >= 0)
                r.Skip(next);
            else
                r.SetPosition(FFileSize);
        }
        // Such a file ends with its end-of-file byte. Some writers leave it out after the last
        // complete record; the file may then also have been cut short there, which the caller
        // tells the user (a file that ends inside a record fails while that record is read).
        if (r.Eof()) {
            if (!FHeaderEnded)
                throw EFormatError("the file ends inside its header (no 0x00 after it)", r.GetPosition());
            FReachedEnd = true;
            FEndMarkMissing = true;
            return false;
        }
        const uint8_t b = r.PeekByte();
        if (b == FEndOfFile) {
            FReachedEnd = true;
            return false;
        }
        if (b != FStartOfRecord)
            throw EFormatError("QVX record separator expected", start);
        r.Skip(1);
    } else if (r.Eof()) {
        return false;
    }
    if (data.size() < Fields.size())
        data.resize(Fields.size());
    for (size_t i = 0; i < Fields.size(); ++i)
        ReadFieldValue(Fields[i], data[i]);
    // A record that took no bytes would come back for ever.
    return r.GetPosition() != start;
}

void TQVXFile::ReadDualValue(TQwField& f, TTrValue& out)
{
    TmoxFileReader& r = *FReadImportFile;
    const uint8_t marker = r.ReadByte();
    uint8_t b[8];
    if (marker == qdmNull) {
        out.StrValue.clear();
        out.ValueIsNull = true;
    } else if (marker == qdmDouble) {
        ReadExact(b, 8);
        const double d = DoubleOfBits(Unpack(b, 8, false));
        DualNumberText(f, d, out.StrValue);
        if (std::isfinite(d))
            SetNumber(out, d);
    } else if (marker == qdmInteger) {
        ReadExact(b, 4);
        const auto i = static_cast<int32_t>(Unpack(b, 4, false));
        DualNumberText(f, i, out.StrValue);
        SetNumber(out, i);
    } else {
        // A number with a text of its own shows the text.
        if (marker == f.FNumericMarker) {
            ReadExact(b, 8);
            const double d = DoubleOfBits(Unpack(b, 8, false));
            if (std::isfinite(d))
                SetNumber(out, d);
        } else if (marker == qdmIntegerText) {
            ReadExact(b, 4);
            SetNumber(out, static_cast<int32_t>(Unpack(b, 4, false)));
        }
        ReadZeroTerminated(1, out.StrValue);
        if (!IsValidUtf8(out.StrValue))
            out.StrValue = SanitizeUtf8(out.StrValue);
    }
}

void TQVXFile::ReadFieldValue(TQwField& f, TTrValue& out)
{
    out.ValueIsNull = false;
    out.IsNumber = false;
    if (f.FieldType == qvQVX_QV_DUAL) {
        ReadDualValue(f, out); // its marker 0 is its null: never a flag byte
        return;
    }
    if (!ReadValueBytes(f, FValueBytes)) {
        out.StrValue.clear();
        out.ValueIsNull = true;
        return;
    }
    DecodeValue(f, FValueBytes, out);
}

bool TQVXFile::ReadValueBytes(TQwField& f, std::string& bytes)
{
    TmoxFileReader& r = *FReadImportFile;
    bool isNull = false;
    if (f.NullRepresentation == qvQVX_NULL_FLAG_WITH_UNDEFINED_DATA ||
        f.NullRepresentation == qvQVX_NULL_FLAG_SUPPRESS_DATA) {
        // The flag comes before the value and before any length prefix.
        isNull = r.ReadByte() == 1;
        if (isNull && f.NullRepresentation == qvQVX_NULL_FLAG_SUPPRESS_DATA)
            return false;
    }

    const bool big = f.BigEndian;
    switch (f.FieldType) {
    case qvQVX_SIGNED_INTEGER:
    case qvQVX_UNSIGNED_INTEGER:
        if (f.ByteWidth < 1 || f.ByteWidth > 8)
            throw EFormatError(WidthError(f));
        ReadBytes(f.ByteWidth, bytes);
        break;
    case qvQVX_IEEE_REAL:
        if (f.ByteWidth != 4 && f.ByteWidth != 8)
            throw EFormatError(WidthError(f));
        ReadBytes(f.ByteWidth, bytes);
        break;
    case qvQVX_PACKED_BCD:
        if (f.ByteWidth < 0)
            throw EFormatError(WidthError(f));
        ReadBytes(f.ByteWidth, bytes);
        break;
    default: // texts and blobs
        if (f.Extent == qvQVX_COUNTED) {
            if (f.ByteWidth < 0 || f.ByteWidth > 8)
                throw EFormatError(WidthError(f));
            const uint64_t n = f.ByteWidth == 0 ? 0 : ReadUnsigned(f.ByteWidth, big);
            if (n > uint64_t(Remaining()))
                throw EReader("Read error");
            ReadBytes(int64_t(n), bytes);
            if (n == 0 && f.NullRepresentation == qvQVX_NULL_ZERO_LENGTH)
                isNull = true;
        } else if (f.Extent == qvQVX_ZERO_TERMINATED) {
            ReadZeroTerminated(f.FieldType == qvQVX_TEXT ? Decoder(f.CodePage).UnitSize() : 1, bytes);
        } else {
            if (f.ByteWidth < 0)
                throw EFormatError(WidthError(f));
            ReadBytes(f.ByteWidth, bytes);
        }
        break;
    }
    return !isNull; // with undefined data the value's bytes are read and dropped
}

void TQVXFile::DecodeValue(TQwField& f, std::string& bytes, TTrValue& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t n = bytes.size();
    const bool big = f.BigEndian;
    std::string& out = value.StrValue;
    out.clear();
    switch (f.FieldType) {
    case qvQVX_SIGNED_INTEGER: {
        uint64_t u = Unpack(p, n, big);
        if (n < 8 && (u >> (8 * n - 1)) & 1)
            u |= ~uint64_t(0) << (8 * n); // sign extension
        const int64_t v = static_cast<int64_t>(u);
        if (f.FixPointDecimals == 0) {
            AppendInteger(out, v);
            SetNumber(value, double(v));
        } else {
            std::string digits;
            AppendInteger(digits, v < 0 ? 0 - u : u);
            out = QvxScaledDecimalText(digits, v < 0, f.FixPointDecimals);
            SetNumberOfText(value);
        }
        return;
    }
    case qvQVX_UNSIGNED_INTEGER: {
        const uint64_t v = Unpack(p, n, big);
        AppendInteger(out, v);
        if (f.FixPointDecimals != 0)
            out = QvxScaledDecimalText(out, false, f.FixPointDecimals);
        if (f.FixPointDecimals == 0)
            SetNumber(value, double(v));
        else
            SetNumberOfText(value);
        return;
    }
    case qvQVX_IEEE_REAL:
        if (n == 4) {
            const uint32_t bits = static_cast<uint32_t>(Unpack(p, 4, big));
            float r;
            std::memcpy(&r, &bits, 4);
            out = FloatToStr(double(r));
            if (std::isfinite(r))
                SetNumber(value, double(r));
        } else {
            const double r = DoubleOfBits(Unpack(p, 8, big));
            out = FloatToStr(r);
            if (std::isfinite(r))
                SetNumber(value, r);
        }
        return;
    case qvQVX_PACKED_BCD:
        out = QvxPackedBcdText(bytes, f.FixPointDecimals);
        SetNumberOfText(value);
        return;
    case qvQVX_BLOB:
        out = QvxHexText(bytes);
        return;
    default: {
        TQvxTextDecoder& dec = Decoder(f.CodePage);
        if (f.Extent != qvQVX_COUNTED && f.Extent != qvQVX_ZERO_TERMINATED)
            StripTrailingZeroUnits(bytes, dec.UnitSize());
        dec.Decode(bytes, out);
        return;
    }
    }
}

} // namespace lumo
