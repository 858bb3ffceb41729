// The column store: fields, their dictionaries, and new values becoming symbols.
#include "qvd/ColumnStore.h"

#include <climits>
#include <cmath>

#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"

namespace lumo {

TColumnStore::TColumnStore() : FormatSettings(ToolsFormatSettings()) {}

void TColumnStore::SetNumberOfFields(int32_t n)
{
    if (n < 0)
        n = 0;
    Fields.resize(size_t(n));
    for (TQvdField& f : Fields) {
        f.Values = std::make_unique<TMoxBinaryTree>();
        f.InstallDecoder(FormatSettings);
    }
}

int32_t TColumnStore::AppendField()
{
    Fields.emplace_back();
    TQvdField& f = Fields.back();
    f.Values = std::make_unique<TMoxBinaryTree>();
    f.Values->OwnsData = true;
    f.InstallDecoder(FormatSettings);
    return int32_t(Fields.size()) - 1;
}

uint32_t TColumnStore::AssignFieldValueString(int32_t field, std::string_view value)
{
    TQvdField& f = Fields[size_t(field)];
    TMoxBinaryTree& dict = *f.Values;
    dict.RebuildTree(); // only indexes what was appended since the last look-up
    int32_t idx = dict.IndexOf(value);
    if (!value.empty()) {
        if (idx < 0)
            idx = dict.AddStringToTree(value);
    } else if (idx < 0) {
        f.Layout.Bias = QvdNullBias; // no empty-text symbol: the value is Null
    }
    return static_cast<uint32_t>(idx);
}

namespace {
// What the symbols read so far say about the field, as the symbol table reader notes it.
void NoteSymbolType(TQvdField& f, uint8_t t, bool first)
{
    if (first) {
        f.Kinds.FFieldType = t;
        f.Kinds.FFieldTypeStable = true;
        f.ValFieldType = f.Kinds.IsDate ? dftDate : t == qstText ? dftString : dftFloat;
    } else if (t != f.Kinds.FFieldType) {
        f.Kinds.FFieldTypeStable = false;
        if (t == qstText)
            f.ValFieldType = dftString;
    }
    switch (t) {
    case qstInteger: (f.Kinds.IsDate ? f.Kinds.Has32BitIntegerPlusDate : f.Kinds.Has32bitInteger) = true; break;
    case qstDouble: (f.Kinds.IsDate ? f.Kinds.HasDoublePlusDate : f.Kinds.HasDouble) = true; break;
    case qstIntegerText: f.Kinds.Has32BitIntegerPlusString = true; break;
    case qstDoubleText: f.Kinds.HasDoublePlusString = true; break;
    default: f.Kinds.HasUTF8String = true;
    }
}
} // namespace

namespace {
// The text a value is looked up by: a symbol's text ends at its zero byte, so a zero character
// cannot be kept.
std::string_view KeptText(std::string_view text, std::string& stripped)
{
    if (text.find('\0') == std::string_view::npos)
        return text;
    stripped.clear();
    for (char c : text)
        if (c != '\0')
            stripped += c;
    return stripped;
}
} // namespace

uint32_t TColumnStore::AssignFieldValue(int32_t field, const TTrValue& v)
{
    TQvdField& f = Fields[size_t(field)];
    if (v.ValueIsNull) {
        f.Layout.Bias = QvdNullBias;
        return NullSymbol;
    }
    std::string stripped;
    const std::string_view text = KeptText(v.StrValue, stripped);
    TMoxBinaryTree& dict = *f.Values;
    dict.RebuildTree(); // only indexes what was appended since the last look-up
    const uint32_t hash = dict.HashOf(text);
    const int32_t idx = dict.IndexOf(text, hash);
    if (idx >= 0)
        return uint32_t(idx);
    const int32_t id = AppendSymbol(f, v, text);
    dict.IndexNew(id, hash); // its text is the one looked up: no need to show it again
    return uint32_t(id);
}

uint32_t TColumnStore::AppendNewFieldValue(int32_t field, const TTrValue& v)
{
    std::string stripped;
    return uint32_t(AppendSymbol(Fields[size_t(field)], v, KeptText(v.StrValue, stripped)));
}

int32_t TColumnStore::AppendSymbol(TQvdField& f, const TTrValue& v, std::string_view text)
{
    TMoxBinaryTree& dict = *f.Values;
    std::string bytes;
    if (v.IsNumber) {
        const double d = v.Number;
        if (d == std::floor(d) && d >= INT32_MIN && d <= INT32_MAX) {
            const int32_t i = static_cast<int32_t>(d);
            bytes.assign(1, char(qstInteger)).append(reinterpret_cast<const char*>(&i), 4);
        } else {
            bytes.assign(1, char(qstDouble)).append(reinterpret_cast<const char*>(&d), 8);
        }
        // The field shows the plain number so: any other text makes the symbol a dual one.
        std::string scratch;
        const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
        if (!dict.Decoder() || dict.Decoder()->Text(b, bytes.size(), 0, scratch) != text) {
            bytes[0] = char(bytes[0] == char(qstInteger) ? qstIntegerText : qstDoubleText);
            bytes.append(text).push_back('\0');
        }
    } else {
        bytes.assign(1, char(qstText)).append(text).push_back('\0');
    }
    TCArray& buf = dict.ValuesBuffer();
    if (buf.size() + bytes.size() > size_t(INT32_MAX))
        throw EFormatError("The symbol table of field '" + f.FieldName + "' cannot grow past 2 GB");
    const int32_t p = static_cast<int32_t>(buf.size());
    buf.insert(buf.end(), bytes.begin(), bytes.end());
    NoteSymbolType(f, uint8_t(bytes[0]), dict.Count() == 0);
    return dict.AddRawEntry(p, int32_t(bytes.size()));
}

} // namespace lumo
