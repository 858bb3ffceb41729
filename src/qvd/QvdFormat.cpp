// A field's number format and tags: kept as the file had them, or chosen as Qlik chooses them
// for the values the field holds.
#include <cmath>
#include <cstring>

#include "foundation/MoxDateTime.h"
#include "foundation/moxtools.h"
#include "qvd/QVDLib.h"

namespace lumo {

// Copies what describes the field and leaves its dictionary, bit layout, symbol counts and file
// offsets alone. FormatFromFile travels with the format members because SavedNumberFormat uses it
// to decide whether those members or the values themselves determine what is saved.
void TQvdField::CopyDescription(const TQvdField& src)
{
    FieldName = src.FieldName;
    Comment = src.Comment;
    Kinds.IsDate = src.Kinds.IsDate;
    FType = src.FType;
    FTypeName = src.FTypeName;
    nDec = src.nDec;
    UseThou = src.UseThou;
    Fmt = src.Fmt;
    Dec = src.Dec;
    Thou = src.Thou;
    Tags = src.Tags;
    TagList = src.TagList;
    FormatFromFile = src.FormatFromFile;
    ValFieldType = src.ValFieldType;
}

namespace {
// An empty text counts as ASCII. The cast matters where char is signed: there bytes from 0x80 up
// would compare as negative numbers and pass.
bool IsAscii(std::string_view s)
{
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// What the field's values are, as the writer will store them.
struct TValueKinds {
    // The flags integral and ascii start true and are cleared by the first counterexample, so they
    // mean something only once number or text is set.
    bool text = false, number = false, integral = true, ascii = true;
};

// Makes one pass over the dictionary, which must exist. Entries with a typed record in the raw
// buffer are judged by their type byte, the others by the field's value type.
TValueKinds KindsOf(const TQvdField& f, const TFormatSettings& fs)
{
    TValueKinds k;
    const TMoxBinaryTree& dict = *f.Values;
    const TCArray& raw = dict.ValuesBuffer();
    std::string scratch;
    // 3.0 leaves integral set and 2.5 clears it; infinities and NaN clear it too.
    auto number = [&k](double d) {
        k.number = true;
        k.integral = k.integral && std::isfinite(d) && d == std::floor(d);
    };
    for (int32_t j = 0; j < dict.Count(); ++j) {
        if (!f.SavedSymbols.empty() && f.SavedSymbols[size_t(j)] == NullSymbol)
            continue; // not written
        const int32_t rec = dict.RecordId(j);
        // A record id that is negative or beyond the buffer has no type byte to look at, so the
        // entry falls through to the text handling below.
        if (rec >= 0 && size_t(rec) < raw.size()) {
            const uint8_t t = raw[size_t(rec)];
            if (t == qstText) {
                k.text = true;
                k.ascii = k.ascii && IsAscii(dict.StrView(j, scratch));
            } else if (t == qstInteger || t == qstIntegerText) {
                // An integer cannot break integral, so only the number flag changes.
                k.number = true;
            } else if (size_t(rec) + 9 <= raw.size()) {
                // The test for 9 bytes covers the type byte and the 8-byte double behind it. The
                // copy avoids reading a double from an unaligned address.
                double d;
                std::memcpy(&d, raw.data() + rec + 1, 8);
                number(d);
            }
            continue;
        }
        // A text without bytes: the writer stores it by the field's value type.
        const std::string_view text = dict.StrView(j, scratch);
        double d = 0;
        if (f.ValFieldType == dftFloat) {
            // A text that does not parse counts as 0, which is a whole number and so leaves
            // integral as it was.
            number(TryStrToFloat(text, d, fs) ? d : 0);
        } else if (f.ValFieldType == dftDate) {
            if (!TryStrToDateTimeFmt(text, ParseDateFormat, d, fs) && !TryStrToFloat(text, d, fs))
                d = 0;
            number(d);
        } else {
            k.text = true;
            k.ascii = k.ascii && IsAscii(text);
        }
    }
    return k;
}
} // namespace

bool QvdSymbolNumber(const TMoxBinaryTree& dict, uint32_t symbol, double& value)
{
    if (symbol >= uint32_t(dict.Count()))
        return false;
    const int32_t rec = dict.RecordId(int32_t(symbol));
    const TCArray& raw = dict.ValuesBuffer();
    if (rec < 0 || size_t(rec) >= raw.size())
        return false;
    const uint8_t t = raw[size_t(rec)];
    if (!QvdSymbolIsNumeric(t) || size_t(rec) + QvdSymbolFixedSize(t) > raw.size())
        return false;
    if (t == qstInteger || t == qstIntegerText) {
        int32_t i;
        std::memcpy(&i, raw.data() + rec + 1, 4);
        value = i;
    } else {
        std::memcpy(&value, raw.data() + rec + 1, 8);
    }
    return true;
}

TQvdNumberFormat QlikNumberFormat(const TQvdField& f, const TFormatSettings& fs)
{
    TQvdNumberFormat out;
    const TValueKinds k = KindsOf(f, fs);
    // A column mixing texts and numbers, or one without any written value, matches neither branch
    // and gets the default format with no tags.
    if (k.text && !k.number) {
        if (k.ascii)
            out.Tags.push_back("$ascii");
        out.Tags.push_back("$text");
    } else if (k.number && !k.text) {
        if (f.Kinds.IsDate || f.ValFieldType == dftDate) {
            // Qlik leaves the separators of dates empty and the pattern to the document's default.
            out.Type = k.integral ? "DATE" : "TIMESTAMP";
            out.Tags = k.integral ? std::vector<std::string>{"$numeric", "$integer", "$timestamp", "$date"}
                                  : std::vector<std::string>{"$numeric", "$timestamp"};
        } else {
            out.Type = k.integral ? "INTEGER" : "REAL";
            out.Dec = fs.DecimalSeparator;
            out.Thou = fs.ThousandSeparator;
            out.Tags = k.integral ? std::vector<std::string>{"$numeric", "$integer"}
                                  : std::vector<std::string>{"$numeric"};
        }
    }
    return out;
}

TQvdNumberFormat SavedNumberFormat(const TQvdField& f, const TFormatSettings& fs)
{
    if (!f.FormatFromFile)
        return QlikNumberFormat(f, fs);
    TQvdNumberFormat out;
    // The type goes out as the text read from the file, so a name that matches no known type is
    // still written back unchanged.
    out.Type = f.FTypeName;
    out.nDec = f.nDec;
    out.UseThou = f.UseThou;
    out.Fmt = f.Fmt;
    out.Dec = f.Dec;
    out.Thou = f.Thou;
    out.Tags = f.TagList;
    return out;
}

} // namespace lumo
