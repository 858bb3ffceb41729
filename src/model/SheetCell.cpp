/*
 * Turns a field's symbol and its grid text into a spreadsheet cell, making it a number or date
 * only when the value, written out again, gives exactly that text. SheetCellOf starts from a text
 * cell and tries the date form, then fixed decimals through DecimalFormat, then FloatToStr; the
 * first match wins and otherwise the cell stays text. The caller's format string backs the cell's
 * Format, so it has to outlive the cell and stay unchanged while the cell is used.
 */
#include "model/SheetCell.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/MoxDateTime.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// When text is v written with a fixed number of decimals (and maybe thousands groups or leading
// zeros), the spreadsheet format that writes v so: "0", "0.00", "#,##0.0", "000".
bool DecimalFormat(std::string_view text, double v, const TFormatSettings& fs, std::string& format)
{
    if (!std::isfinite(v) || std::fabs(v) >= 1e15 || text.empty())
        return false;
    std::string_view rest = text;
    // The sign is dropped here and comes back from v when the expected text is built, so a sign
    // that disagrees with the value fails the comparison.
    if (rest.front() == '-')
        rest.remove_prefix(1);
    const std::string& dec = fs.DecimalSeparator;
    const std::string& thou = fs.ThousandSeparator;
    const size_t decAt = dec.empty() ? std::string_view::npos : rest.find(dec);
    std::string_view whole = rest.substr(0, decAt);
    const std::string_view frac = decAt == std::string_view::npos ? std::string_view() : rest.substr(decAt + dec.size());
    // A separator with no decimals after it, as in "5.", is refused: the format built below would
    // leave the separator out.
    if (decAt != std::string_view::npos && frac.empty())
        return false;
    for (char c : frac)
        if (!IsDigit(c))
            return false;
    std::string digits;
    bool grouped = false;
    for (size_t i = 0; i < whole.size();) {
        if (IsDigit(whole[i])) {
            digits += whole[i++];
        } else if (!thou.empty() && whole.substr(i, thou.size()) == thou) {
            // The position of a separator isn't checked here; the comparison at the end decides
            // whether the grouping is right.
            grouped = true;
            i += thou.size();
        } else {
            return false;
        }
    }
    if (digits.empty() || frac.size() > 15)
        return false;
    // A lone zero before the decimals isn't padding: "0.50" gives "0.00", while "007" gives "000".
    const bool padded = !grouped && digits.size() > 1 && digits[0] == '0';
    format = grouped ? "#,##0" : padded ? std::string(digits.size(), '0') : "0";
    if (!frac.empty())
        format += "." + std::string(frac.size(), '0');

    // What the spreadsheet shows with that format must be the text.
    char buf[64];
    // Fits the buffer: at most 16 whole digits after rounding, a point and 15 decimals.
    std::snprintf(buf, sizeof buf, "%.*f", int(frac.size()), std::fabs(v));
    std::string_view shown(buf);
    const size_t point = shown.find('.');
    std::string shownWhole(shown.substr(0, point));
    if (padded && shownWhole.size() < digits.size())
        shownWhole.insert(0, digits.size() - shownWhole.size(), '0');
    std::string expected = v < 0 ? "-" : "";
    if (grouped)
        AppendGroupedDigits(expected, shownWhole, thou);
    else
        expected += shownWhole;
    if (point != std::string_view::npos)
        expected += dec + std::string(shown.substr(point + 1));
    // On a mismatch format still holds the refused guess, so it counts only when the result is
    // true.
    return expected == text;
}
} // namespace

TSheetCell SheetCellOf(const TQvdField& f, uint32_t symbol, std::string_view text, const TFormatSettings& fs,
                       std::string& format)
{
    TSheetCell cell;
    if (symbol == NullSymbol || text.empty())
        return cell;
    cell.Kind = TSheetCell::skText;
    cell.Text = text;
    double v;
    if (!QvdSymbolNumber(f, symbol, v) || !std::isfinite(v))
        return cell;
    // The format below has literal colons, hence the test of the time separator.
    if (f.Kinds.IsDate && fs.TimeSeparator == ":" && text == FormatDateTime(ShowDateFormat, v, fs)) {
        cell.Kind = TSheetCell::skDate;
        cell.Number = v;
        format = "yyyy-mm-dd hh:mm:ss.000";
        cell.Format = format;
        return cell;
    }
    if (DecimalFormat(text, v, fs, format)) {
        cell.Kind = TSheetCell::skNumber;
        cell.Number = v;
        cell.Format = format;
    } else if (text == FloatToStr(v, fs)) {
        cell.Kind = TSheetCell::skNumber; // a number too large or small for fixed decimals: General
        cell.Number = v;
    }
    return cell;
}

} // namespace lumo
