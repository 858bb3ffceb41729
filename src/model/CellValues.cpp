#include "model/CellValues.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/MoxDateTime.h"
#include "qvd/QVDLib.h"

namespace lumo {

namespace {
// Day 0 of the files' dates is 1899-12-30; 1970-01-01 is day 25569.
constexpr double UnixEpochDay = 25569.0;
constexpr int64_t MsPerDay = 86400000;
// Dates of a date field are shown as dates from 0001-01-01 up to 3001-01-01 (exclusive); other
// numbers there are shown, and written, as numbers.
constexpr double FirstDayOf3001 = 401769.0;

bool ShownAsDate(double v) { return v >= MinDateTime && v < FirstDayOf3001; }

// A raw symbol: its number, or false for a text symbol (and for bytes cut short).
bool RawNumber(const TCArray& raw, int32_t rec, bool& integer, int64_t& i, double& d)
{
    if (rec < 0 || size_t(rec) >= raw.size())
        return false;
    const uint8_t t = raw[size_t(rec)];
    if (t == qstText || size_t(rec) + QvdSymbolFixedSize(t) > raw.size())
        return false;
    integer = t == qstInteger || t == qstIntegerText;
    if (integer) {
        int32_t v;
        std::memcpy(&v, raw.data() + rec + 1, 4);
        i = v;
        d = v;
    } else {
        std::memcpy(&d, raw.data() + rec + 1, 8);
    }
    return true;
}
} // namespace

bool ParsePlainInteger(std::string_view s, int64_t& out)
{
    const size_t digits = s.size() - (!s.empty() && s[0] == '-');
    if (digits == 0 || (digits > 1 && s[s.size() - digits] == '0') || s == "-0")
        return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool ParsePlainNumber(std::string_view s, double& out)
{
    size_t p = !s.empty() && s[0] == '-';
    const size_t wholeStart = p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9')
        ++p;
    const size_t wholeDigits = p - wholeStart;
    if (wholeDigits == 0 || (wholeDigits > 1 && s[wholeStart] == '0'))
        return false;
    if (p < s.size()) {
        if (s[p] != '.' || p + 1 == s.size())
            return false;
        for (++p; p < s.size(); ++p)
            if (s[p] < '0' || s[p] > '9')
                return false;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

TCellValues::TCellValues(const TDatArray& dd)
    : FColumns(dd.OutputFields().size()), FTypes(dd.OutputFields().size(), ctText)
{
    std::string scratch;
    for (size_t c = 0; c < FColumns.size(); ++c) {
        const TQvdField& f = *dd.OutputFields()[c];
        const TMoxBinaryTree& values = *f.Values;
        const TCArray& raw = values.ValuesBuffer();
        TColumn& col = FColumns[c];
        col.Values = &values;
        col.DateField = f.Kinds.IsDate;
        bool texts = false, stored = false, storedInts = true, storedNumbers = true, ints = true, dates = true,
             wholeDays = true;
        const int32_t count = values.Count();
        for (int32_t s = 0; s < count && !texts; ++s) {
            bool integer = false;
            int64_t i = 0;
            double d = 0;
            if (RawNumber(raw, values.RecordId(s), integer, i, d)) {
                ints = ints && integer;
                dates = dates && ShownAsDate(d);
                wholeDays = wholeDays && d == std::floor(d);
            } else if (values.RecordId(s) >= 0 && size_t(values.RecordId(s)) < raw.size()) {
                texts = true; // a text symbol
            } else {
                stored = true;
                const std::string_view text = values.StrView(s, scratch);
                storedInts = storedInts && ParsePlainInteger(text, i);
                storedNumbers = storedNumbers && (storedInts || ParsePlainNumber(text, d));
                texts = !storedNumbers;
            }
        }
        col.StoredTextsAreNumbers = stored && storedNumbers && !texts;
        if (texts || count == 0)
            FTypes[c] = ctText;
        else if (f.Kinds.IsDate && !stored && dates)
            FTypes[c] = wholeDays ? ctDate : ctTimestamp; // by the values: QVD writers mark dates TIMESTAMP too
        else if (ints && (!stored || storedInts))
            FTypes[c] = ctInteger;
        else
            FTypes[c] = ctDouble;
    }
}

TTypedCell TCellValues::Cell(size_t c, uint32_t symbol, std::string_view text) const
{
    TTypedCell cell;
    const TColumn& col = FColumns[c];
    if (symbol == NullSymbol || symbol >= uint32_t(col.Values->Count()))
        return cell;
    cell.Text = text;
    cell.Kind = TTypedCell::tcText;
    cell.Symbol = symbol;
    const int32_t s = int32_t(symbol);
    bool integer = false;
    int64_t i = 0;
    double d = 0;
    if (RawNumber(col.Values->ValuesBuffer(), col.Values->RecordId(s), integer, i, d)) {
        if (col.DateField && ShownAsDate(d)) {
            const bool day = FTypes[c] == ctDate || (FTypes[c] != ctTimestamp && d == std::floor(d));
            cell.Kind = day ? TTypedCell::tcDate : TTypedCell::tcTimestamp;
            // Milliseconds, as the display rounds them.
            cell.Integer = day ? int64_t(d) - int64_t(UnixEpochDay) : std::llround(d * double(MsPerDay)) -
                                                                          int64_t(UnixEpochDay) * MsPerDay;
            cell.Number = d;
            return cell;
        }
        cell.Kind = integer ? TTypedCell::tcInteger : TTypedCell::tcDouble;
        cell.Integer = i;
        cell.Number = d;
        return cell;
    }
    if (col.StoredTextsAreNumbers && col.Values->RecordId(s) < 0) {
        if (ParsePlainInteger(text, i)) {
            cell.Kind = TTypedCell::tcInteger;
            cell.Integer = i;
            cell.Number = double(i);
        } else if (ParsePlainNumber(text, d)) {
            cell.Kind = TTypedCell::tcDouble;
            cell.Number = d;
        }
    }
    return cell;
}

} // namespace lumo
