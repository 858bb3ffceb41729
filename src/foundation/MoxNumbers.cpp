#include "foundation/MoxNumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/MoxErrors.h"
#include "foundation/MoxUtf8.h"

namespace lumo {

namespace {
// The common case of up to four decimals: when k / 10^4 gives back v, v is the double nearest
// to that decimal, and at no more than 15 digits that decimal is its text.
bool FourDecimals(double v, int64_t& k)
{
    if (!(std::fabs(v) >= 0.0001 && std::fabs(v) < 1e11))
        return false;
    // Rounded to the nearest whole number, ties to even, as nearbyint does in the default
    // mode: below 2^51 in size, adding and taking away 1.5 * 2^52 leaves no fraction. A libm
    // call per value cost more than the rest of a profile's measure.
    constexpr double Round = 6755399441055744.0;
    const double scaled = (v * 10000.0 + Round) - Round;
    if (scaled / 10000.0 != v)
        return false;
    k = static_cast<int64_t>(scaled);
    return true;
}

// Digits of a fraction of four decimals (1..9999) without its trailing zeros.
size_t FractionDigits(int64_t frac)
{
    size_t n = 4;
    for (; frac % 10 == 0; frac /= 10)
        --n;
    return n;
}

bool WholeBelow1e15(double v) { return std::fabs(v) < 1e15 && v == double(int64_t(v)); }

// The 15 significant digits of a number of 1e-5 to 1e15 in size, correctly rounded, as a whole
// number of 15 digits and the power of ten of its first one. False where the rounding is too
// close to call in doubles, or the number is outside those sizes.
bool FifteenDigits(double a, int64_t& digits, int& exp)
{
    static constexpr double Pow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
    // The nearest doubles of 10^-5 .. 10^15.
    static constexpr double Bound[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5,
                                       1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (!(a >= 1e-5 && a < 1e15))
        return false;
    // The power of ten from the binary exponent (log10(2) ~ 1233 / 4096), then put right; no
    // double lies between a power of ten and its nearest double, so the bounds tell it exactly.
    uint64_t bits;
    std::memcpy(&bits, &a, 8);
    const int binary = int((bits >> 52) & 0x7ff) - 1023;
    int e = std::clamp((binary * 1233) >> 12, -5, 14);
    while (e > -5 && a < Bound[e + 5])
        --e;
    while (e < 14 && a >= Bound[e + 6])
        ++e;
    // a * 10^(14-e) is one rounding away from the exact product (the power is exact), so its
    // fraction is known to within p * 2^-53; the doubt allows twice that.
    const double p = a * Pow10[14 - e];
    const double whole = double(int64_t(p));
    const double frac = p - whole;
    if (std::fabs(frac - 0.5) <= p * 0x1p-52)
        return false;
    digits = int64_t(whole) + (frac > 0.5 ? 1 : 0);
    exp = e;
    if (digits >= 1000000000000000) { // rounded up to the next power of ten
        digits /= 10;
        ++exp;
    }
    return digits >= 100000000000000 && exp < 15;
}
} // namespace

size_t IntegerTextLength(int64_t v)
{
    const uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
    size_t digits = 1;
    for (uint64_t bound = 10; digits < 20 && u >= bound; bound *= 10)
        ++digits;
    return digits + (v < 0 ? 1 : 0);
}

size_t FloatTextUnits(double v, const TFormatSettings& fs)
{
    if (std::isfinite(v) && v != 0) {
        if (WholeBelow1e15(v))
            return IntegerTextLength(static_cast<int64_t>(v));
        const size_t sign = v < 0 ? 1 : 0;
        int64_t k;
        if (FourDecimals(v, k)) {
            const int64_t frac = (k < 0 ? -k : k) % 10000;
            return sign + IntegerTextLength((k < 0 ? -k : k) / 10000) +
                   (frac ? Utf16Length(fs.DecimalSeparator) + FractionDigits(frac) : 0);
        }
        int64_t digits;
        int exp;
        if (FifteenDigits(std::fabs(v), digits, exp)) {
            int shown = 15;
            for (; digits % 10 == 0; digits /= 10)
                --shown;
            const size_t sep = Utf16Length(fs.DecimalSeparator);
            if (exp < 0)
                return sign + 1 + sep + size_t(-exp - 1 + shown);
            return sign + size_t(shown <= exp + 1 ? exp + 1 : shown) + (shown <= exp + 1 ? 0 : sep);
        }
    }
    std::string text;
    AppendFloatToStr(text, v, fs);
    return Utf16Length(text);
}

void AppendFloatToStr(std::string& out, double v, const TFormatSettings& fs)
{
    if (std::isnan(v)) {
        out += "NAN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-INF" : "INF";
        return;
    }
    char buf[48];
    if (v == 0) {
        out += '0';
        return;
    }
    if (WholeBelow1e15(v)) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
        out.append(buf, r.ptr);
        return;
    }
    int64_t k;
    if (FourDecimals(v, k)) {
        if (k < 0) {
            out += '-';
            k = -k;
        }
        int64_t whole = k / 10000, frac = k % 10000;
        auto r = std::to_chars(buf, buf + sizeof buf, whole);
        out.append(buf, r.ptr);
        if (frac) {
            char d[4] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                         char('0' + frac % 10)};
            out += fs.DecimalSeparator;
            out.append(d, FractionDigits(frac));
        }
        return;
    }
    // 15 significant digits, correctly rounded: d.dddddddddddddde±XX
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    const char* p = buf;
    bool neg = false;
    if (*p == '-') {
        neg = true;
        ++p;
    }
    char digits[16];
    int nd = 0;
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits[nd++] = *p;
    int exp = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;
    if (neg)
        out += '-';
    if (exp >= -5 && exp < 15) {
        if (exp < 0) {
            out += '0';
            out += fs.DecimalSeparator;
            out.append(size_t(-exp - 1), '0');
            out.append(digits, nd);
        } else {
            int intDigits = exp + 1;
            if (nd <= intDigits) {
                out.append(digits, nd);
                out.append(size_t(intDigits - nd), '0');
            } else {
                out.append(digits, intDigits);
                out += fs.DecimalSeparator;
                out.append(digits + intDigits, nd - intDigits);
            }
        }
    } else {
        out += digits[0];
        if (nd > 1) {
            out += fs.DecimalSeparator;
            out.append(digits + 1, nd - 1);
        }
        out += 'E';
        if (exp < 0)
            out += '-';
        char eb[8];
        auto er = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
        out.append(eb, er.ptr);
    }
}

std::string FloatToStr(double v, const TFormatSettings& fs)
{
    std::string s;
    AppendFloatToStr(s, v, fs);
    return s;
}

bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs)
{
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    if (b == e)
        return false;
    std::string norm;
    norm.reserve(e - b);
    size_t i = b;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') {
        neg = s[i] == '-';
        ++i;
    }
    bool digits = false, point = false;
    while (i < e) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            norm += c;
            digits = true;
            ++i;
        } else if (!point && !fs.DecimalSeparator.empty() && s.substr(i, fs.DecimalSeparator.size()) == fs.DecimalSeparator) {
            norm += '.';
            point = true;
            i += fs.DecimalSeparator.size();
        } else {
            break;
        }
    }
    if (!digits)
        return false;
    if (i < e && (s[i] == 'e' || s[i] == 'E')) {
        norm += 'e';
        ++i;
        if (i < e && (s[i] == '+' || s[i] == '-'))
            norm += s[i++];
        bool expDigits = false;
        while (i < e && s[i] >= '0' && s[i] <= '9') {
            norm += s[i++];
            expDigits = true;
        }
        if (!expDigits)
            return false;
    }
    if (i != e)
        return false;
    double v = 0;
    auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    if (r.ptr != norm.data() + norm.size())
        return false;
    if (r.ec != std::errc())
        return false;
    out = neg ? -v : v;
    return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs)
{
    double v;
    if (!TryStrToFloat(s, v, fs))
        throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
    return v;
}

void AppendGroupedDigits(std::string& out, std::string_view digits, std::string_view separator)
{
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += separator;
        out += digits[i];
    }
}

std::string FormatThousands(double v, int decimals, const TFormatSettings& fs)
{
    if (!std::isfinite(v))
        return FloatToStr(v, fs);
    char buf[400];
    // to_chars, not printf: the process's C locale may use another decimal point.
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, decimals);
    std::string digits(buf, r.ptr), frac;
    if (const size_t dot = digits.find('.'); dot != std::string::npos) {
        frac = digits.substr(dot + 1);
        digits.resize(dot);
    }
    std::string out;
    if (v < 0 && (digits.find_first_not_of('0') != std::string::npos || frac.find_first_not_of('0') != std::string::npos))
        out += '-';
    AppendGroupedDigits(out, digits, fs.ThousandSeparator);
    if (decimals > 0)
        out += fs.DecimalSeparator + frac;
    return out;
}

bool TryStrToInt64(std::string_view s, int64_t& out)
{
    size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= s.size())
        return false;
    uint64_t v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    if (neg) {
        if (v > uint64_t(INT64_MAX) + 1)
            return false;
        out = static_cast<int64_t>(0 - v);
    } else {
        if (v > uint64_t(INT64_MAX))
            return false;
        out = static_cast<int64_t>(v);
    }
    return true;
}

int64_t StrToInt64(std::string_view s)
{
    int64_t v;
    if (!TryStrToInt64(s, v))
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return v;
}

int32_t StrToInt(std::string_view s)
{
    int64_t v;
    if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return static_cast<int32_t>(v);
}

} // namespace lumo
