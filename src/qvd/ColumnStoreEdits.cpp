// Value edits: a new cell text becomes an existing symbol of its column or a new one whose
// bytes the writer can copy as they are.
#include <cmath>
#include <cstring>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "qvd/ColumnStore.h"

namespace lumo {

namespace {
void AppendBytes(TCArray& buf, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    buf.insert(buf.end(), b, b + n);
}

// A new symbol's binary type follows the symbol it replaces, else what the column holds.
uint8_t NewSymbolType(const TQvdField& f, const TCArray& buf, int32_t oldValue)
{
    if (oldValue >= 0 && size_t(oldValue) < buf.size()) {
        const uint8_t old = buf[size_t(oldValue)];
        if (QvdSymbolIsNumeric(old))
            return old;
    }
    if (f.Kinds.HasDoublePlusString || f.Kinds.Has32BitIntegerPlusString || f.Kinds.Has32BitIntegerPlusDate)
        return qstDoubleText;
    if (f.Kinds.HasDouble || f.Kinds.HasDoublePlusDate)
        return qstDouble;
    if (f.Kinds.Has32bitInteger)
        return qstInteger;
    return qstText;
}

// The bytes of a new symbol of type t for the text; raises when the text does not convert. A
// numeric symbol makes the column a number (or date) column.
TCArray NewSymbolBytes(TQvdField& f, uint8_t t, std::string_view s, const TFormatSettings& fs)
{
    double date = 0;
    if (f.Kinds.IsDate)
        date = DateTimePartsToValue(ParseDateTimeText(s, ParseDateFormat, fs));
    TCArray bytes;
    bytes.push_back(t);
    switch (t) {
    case qstInteger:
    case qstIntegerText: {
        int32_t i = 0;
        if (f.Kinds.IsDate && date == std::floor(date) && date >= INT32_MIN && date <= INT32_MAX)
            i = static_cast<int32_t>(date);
        else if (f.Kinds.IsDate && t == qstInteger)
            t = bytes[0] = qstDouble; // a date with a time of day does not fit an integer symbol
        else
            i = StrToInt(s);
        if (t == qstDouble) {
            AppendBytes(bytes, &date, 8);
        } else {
            AppendBytes(bytes, &i, 4);
            if (t == qstIntegerText) {
                AppendBytes(bytes, s.data(), s.size());
                bytes.push_back(0);
            }
        }
        break;
    }
    case qstDouble:
    case qstDoubleText: {
        const double d = f.Kinds.IsDate ? date : StrToFloat(s, fs);
        AppendBytes(bytes, &d, 8);
        if (t == qstDoubleText) {
            AppendBytes(bytes, s.data(), s.size());
            bytes.push_back(0);
        }
        f.ValFieldType = f.Kinds.IsDate ? dftDate : dftFloat;
        break;
    }
    default:
        AppendBytes(bytes, s.data(), s.size());
        bytes.push_back(0);
    }
    if (t == qstInteger || t == qstIntegerText)
        f.ValFieldType = f.Kinds.IsDate ? dftDate : dftFloat;
    return bytes;
}

// A value of a kind the field did not hold (a text among numbers, a fraction among integers)
// makes the file's number format wrong for it: the save then chooses one for the values.
void NoteKind(TQvdField& f, const TCArray& bytes)
{
    const uint8_t t = bytes[0];
    const bool hadNumbers = f.Kinds.HasNumbers();
    bool changed = t == qstText ? !f.Kinds.HasUTF8String && hadNumbers : !hadNumbers && f.Kinds.HasUTF8String;
    if ((t == qstDouble || t == qstDoubleText) && f.FType == qvdFAT_INTEGER) {
        double d;
        std::memcpy(&d, bytes.data() + 1, 8);
        changed = changed || d != std::floor(d);
    }
    if (changed)
        f.FormatFromFile = false;
}
} // namespace

uint32_t TColumnStore::EditFieldValue(int32_t fieldNo, int32_t oldValue, std::string_view s)
{
    TQvdField& f = Fields[size_t(fieldNo)];
    if (s.empty()) {
        f.Layout.Bias = QvdNullBias;
        return NullSymbol;
    }
    TMoxBinaryTree& dict = *f.Values;
    int32_t current = -1;
    if (oldValue == QvdNewSymbolMarker)
        current = dict.AddStringToTree(s);
    dict.RebuildTree();
    if (oldValue != QvdNewSymbolMarker) {
        current = dict.IndexOf(s);
        if (current != -1) {
            if (f.NumberOfUnusedValues > 0 && dict.EntryCount(current) == 0)
                --f.NumberOfUnusedValues;
            dict.SetEntryCount(current, dict.EntryCount(current) + 1);
            return static_cast<uint32_t>(current);
        }
    }

    // Bytes first: a text that does not convert leaves the column untouched.
    TCArray& buf = dict.ValuesBuffer();
    const TCArray bytes = NewSymbolBytes(f, NewSymbolType(f, buf, oldValue), s, FormatSettings);
    if (buf.size() + bytes.size() > size_t(INT32_MAX))
        throw EFormatError("The symbol table of field '" + f.FieldName + "' cannot grow past 2 GB");
    NoteKind(f, bytes);
    const int32_t p = static_cast<int32_t>(buf.size());
    AppendBytes(buf, bytes.data(), bytes.size());
    if (oldValue != QvdNewSymbolMarker)
        current = dict.AddStringToTree(s);
    dict.SetRecordId(current, p);
    dict.SetEntryCount(current, 1);
    return static_cast<uint32_t>(current);
}

} // namespace lumo
