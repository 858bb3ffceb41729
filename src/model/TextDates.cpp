/*
 * Turns cell text into day numbers by a date pattern and finds the pattern the environment's
 * locale uses. The TDateForm constructor compiles a pattern once into an ordered list of digit
 * parts and literals, and Parse walks that list over each text with a single advancing position. A
 * time after the date goes to ReadTimeOfDay, whose fraction is added to the day number.
 * LocaleDatePattern takes the C library's strftime format through DatePatternOfStrftime, which
 * tests its result by constructing a TDateForm, so both sides accept the same patterns.
 */
#include "model/TextDates.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"

namespace lumo {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads between min and max digits at text[at]; the digits taken are added to at.
bool ReadNumber(std::string_view text, size_t& at, int min, int max, int& value)
{
    int n = 0;
    value = 0;
    while (n < max && at < text.size() && IsDigit(text[at])) {
        value = value * 10 + (text[at++] - '0');
        ++n;
    }
    return n >= min;
}

} // namespace

bool ReadTimeOfDay(std::string_view text, int hourDigits, double& dayFraction)
{
    size_t at = 0;
    int h, n, s = 0;
    // The size test comes before text[at++], so a text ending after the hour is refused without
    // reading past its end.
    if (!ReadNumber(text, at, hourDigits, 2, h) || h > 23 || at >= text.size() || text[at++] != ':' ||
        !ReadNumber(text, at, 2, 2, n) || n > 59)
        return false;
    double fraction = 0;
    if (at < text.size()) {
        if (text[at++] != ':' || !ReadNumber(text, at, 2, 2, s) || s > 59)
            return false;
        if (at < text.size()) {
            // A point needs one to nine digits after it, so "6:30:00." is no time.
            if (text[at++] != '.' || at == text.size() || text.size() - at > 9)
                return false;
            double scale = 0.1;
            for (; at < text.size(); ++at, scale /= 10) {
                if (!IsDigit(text[at]))
                    return false;
                fraction += (text[at] - '0') * scale;
            }
        }
    }
    // "6:30" gives 390 minutes, 23400 seconds, and so 0.2708 of a day. The result is written only
    // on success.
    dayFraction = ((h * 60.0 + n) * 60.0 + s + fraction) / 86400.0;
    return true;
}

TDateForm::TDateForm(std::string_view pattern) : FPattern(pattern)
{
    // Only builds the exception; each caller throws it.
    auto bad = [&](const std::string& why) {
        return EConvertError("'" + std::string(pattern) + "' is not a date pattern: " + why);
    };
    int seen[3] = {0, 0, 0}; // D, M, Y
    for (size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == 'D' || c == 'M' || c == 'Y') {
            size_t n = 1;
            while (i + n < pattern.size() && pattern[i + n] == c)
                ++n;
            TPart p;
            p.Field = c;
            if (c == 'Y' && (n == 4 || n == 2))
                p.MinDigits = p.MaxDigits = int(n);
            else if (c != 'Y' && n <= 2)
                p.MinDigits = 1, p.MaxDigits = 2;
            else
                throw bad("use " + std::string(c == 'Y' ? "YYYY or YY" : std::string(2, c) + " or " + c));
            ++seen[c == 'D' ? 0 : c == 'M' ? 1 : 2];
            FParts.push_back(p);
            i += n;
        } else {
            // A digit as literal text could be swallowed by the number read before it.
            if (IsDigit(c))
                throw bad("digits are no separator");
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
                throw bad("it holds letters other than D, M and Y");
            if (FParts.empty())
                throw bad("it must start with the day, the month or the year"); // as cells typed by it do
            // Consecutive literal characters gather in one part, so ". " is compared as a whole.
            if (FParts.empty() || FParts.back().Field)
                FParts.push_back(TPart{});
            FParts.back().Text += c;
            ++i;
        }
    }
    if (seen[0] != 1 || seen[1] != 1 || seen[2] != 1)
        throw bad("it needs the day, the month and the year once each");
    // Parts that touch cannot share out their digits: each takes two. A YY year standing apart
    // also reads four digits: a locale's short form says YY, its files often say 2024.
    for (size_t i = 0; i < FParts.size(); ++i) {
        // With "DDM.YYYY", "112.2024" could be 11 February or 1 December; two digits for both
        // parts refuse it.
        const bool touches = (i > 0 && FParts[i - 1].Field) || (i + 1 < FParts.size() && FParts[i + 1].Field);
        if (FParts[i].Field != 'Y' && touches)
            FParts[i].MinDigits = 2;
        else if (FParts[i].Field == 'Y' && FParts[i].MaxDigits == 2 && !touches)
            FParts[i].MaxDigits = 4;
    }
}

bool TDateForm::Parse(std::string_view text, double& value, bool& hasTime) const
{
    if (FParts.empty())
        return false;
    int day = 0, month = 0, year = 0;
    size_t at = 0;
    for (const TPart& p : FParts) {
        if (!p.Field) {
            // at never passes the text's end, so substr cannot throw; a text that ends early
            // yields a shorter piece and fails the comparison.
            if (text.substr(at, p.Text.size()) != p.Text)
                return false;
            at += p.Text.size();
            continue;
        }
        int v;
        const size_t from = at;
        if (!ReadNumber(text, at, p.MinDigits, p.MaxDigits, v))
            return false;
        const size_t digits = at - from;
        if (p.Field == 'D')
            day = v;
        else if (p.Field == 'M')
            month = v;
        else if (digits == 2)
            year = v + (v < 69 ? 2000 : 1900);
        else if (digits == 4)
            year = v;
        else
            return false;
    }
    if (!TryEncodeDate(year, month, day, value))
        return false;
    // Set before the time is checked, so callers may use hasTime and value only when the result is
    // true.
    hasTime = at < text.size();
    double time = 0;
    if (hasTime && (text[at] != ' ' || !ReadTimeOfDay(text.substr(at + 1), 1, time)))
        return false;
    value += time;
    return true;
}

std::string DatePatternOfStrftime(std::string_view format)
{
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (++i < format.size() && (format[i] == '-' || format[i] == '_' || format[i] == '0'))
            ++i; // glibc's padding flags: the reading takes one or two digits anyway
        if (i >= format.size())
            return {};
        switch (format[i]) {
        case 'd': out += "DD"; break;
        case 'e': out += "D"; break;
        case 'm': out += "MM"; break;
        case 'Y': out += "YYYY"; break;
        case 'y': out += "YY"; break;
        case 'F': out += "YYYY-MM-DD"; break;
        case 'D': out += "MM/DD/YY"; break;
        case '%': out += '%'; break;
        default: return {}; // names of months or days, eras: not a form of digits
        }
    }
    try {
        // Constructed only for its checks: stray letters, a missing or repeated part and an empty
        // pattern all end here as an empty result.
        TDateForm check(out);
    } catch (const EConvertError&) {
        return {};
    }
    return out;
}

std::string LocaleDatePattern()
{
    std::string name;
    // The order is POSIX precedence, and a variable set to an empty text counts as unset.
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* v = std::getenv(var); v && *v) {
            name = v;
            break;
        }
    // The C locale's "%m/%d/%y" is nobody's choice: it is what a machine says when unset.
    if (name.empty() || name == "C" || name == "POSIX" || name.rfind("C.", 0) == 0)
        return {};
    // A separate locale object leaves the process's own locale, which other threads share,
    // unchanged.
    const locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), locale_t(0));
    if (loc == locale_t(0))
        return {}; // not installed
    // Copied before freelocale, since the returned pointer belongs to the locale's data.
    const std::string format = nl_langinfo_l(D_FMT, loc);
    freelocale(loc);
    return DatePatternOfStrftime(format);
}

} // namespace lumo
