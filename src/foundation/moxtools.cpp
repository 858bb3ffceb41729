/*
 * Helpers for text, numbers and files that the rest of the program builds on. The text part works
 * on UTF-8 bytes: case-insensitive search and comparison fold ASCII only, while the conversions go
 * through DecodeUtf8 and AppendUtf8 and replace invalid input with U+FFFD instead of failing.
 * Numbers are formatted and parsed with to_chars and from_chars plus the caller's separators, so
 * the process's C locale has no influence. The Try functions report bad input by their result;
 * their counterparts wrap them and raise EConvertError. File functions raise EInOutError with the
 * system's reason.
 */
#include "foundation/moxtools.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <fstream>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MoxErrors.h"

namespace lumo {

namespace {
// Leaves bytes from 0x80 up alone, so the parts of a multi-byte UTF-8 character are not altered.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Writes one to four bytes by the size of cp. It checks nothing: callers must keep out surrogates
// and values above 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Decodes one code point at s[i]; returns its byte length, or 0 for an invalid sequence.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    // The smallest code point that needs this many bytes. A lower result is an overlong form: C0
    // 80 decodes to 0, below 0x80, and is refused.
    char32_t min;
    if ((c & 0xE0) == 0xC0) {
        n = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}
} // namespace

// ---------------------------------------------------------------- XML element texts

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from)
{
    if (needle.empty())
        return from <= hay.size() ? from : std::string_view::npos;
    // Without this check the unsigned subtraction for last would wrap around and the loop would
    // read past the end.
    if (hay.size() < needle.size())
        return std::string_view::npos;
    const char first = LowerAscii(needle[0]);
    const size_t last = hay.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
        // Comparing the first character alone skips most positions cheaply. A hit is returned as
        // an index into hay, not relative to from.
        if (LowerAscii(hay[i]) != first)
            continue;
        size_t k = 1;
        while (k < needle.size() && LowerAscii(hay[i + k]) == LowerAscii(needle[k]))
            ++k;
        if (k == needle.size())
            return i;
    }
    return std::string_view::npos;
}

std::string GetXmlTagValue(std::string_view source, std::string_view name)
{
    std::string close = "</";
    close.append(name).append(">");
    std::string open = "<";
    open.append(name).append(">");
    // The source is cut at the first closing tag, then the opening tag is looked for in what
    // remains. In "<A>x</A>" the cut leaves "<A>x" and the value starts at 3. Without a closing
    // tag the value runs to the end of the source. An opening tag with attributes does not match,
    // and entities stay undecoded.
    size_t c = FindNoCase(source, close);
    if (c != std::string_view::npos)
        source = source.substr(0, c);
    size_t o = FindNoCase(source, open);
    if (o == std::string_view::npos)
        return {};
    return std::string(source.substr(o + open.size()));
}

// Works in one pass and never looks at its own output, so "&amp;lt;" becomes "&lt;" and not "<".
// Anything that is not a known entity is kept as it stands.
std::string XmlDecode(std::string_view text)
{
    size_t amp = text.find('&');
    if (amp == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, amp));
    out.reserve(text.size());
    size_t i = amp;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        size_t semi = text.find(';', i + 1);
        // No semicolon within 12 bytes means a plain ampersand; it is copied and the scan goes on
        // with the next byte.
        if (semi == std::string_view::npos || semi - i > 12) {
            out += c;
            ++i;
            continue;
        }
        std::string_view ent = text.substr(i + 1, semi - i - 1);
        bool done = true;
        if (ent == "amp")
            out += '&';
        else if (ent == "lt")
            out += '<';
        else if (ent == "gt")
            out += '>';
        else if (ent == "apos")
            out += '\'';
        else if (ent == "quot")
            out += '"';
        else if (ent.size() >= 2 && ent[0] == '#') {
            uint32_t cp = 0;
            std::from_chars_result r{};
            if (ent[1] == 'x' || ent[1] == 'X')
                r = std::from_chars(ent.data() + 2, ent.data() + ent.size(), cp, 16);
            else
                r = std::from_chars(ent.data() + 1, ent.data() + ent.size(), cp, 10);
            // The number must use up the whole entity and name a real character: zero, surrogates
            // and values above 0x10FFFF are left as text. "&#x41;" is parsed from behind the x as
            // 65 and gives "A".
            if (r.ec == std::errc() && r.ptr == ent.data() + ent.size() && cp > 0 && cp <= 0x10FFFF &&
                !(cp >= 0xD800 && cp <= 0xDFFF) && ent.size() > (ent[1] == 'x' || ent[1] == 'X' ? 2u : 1u))
                AppendUtf8(out, cp);
            else
                done = false;
        } else {
            done = false;
        }
        if (done) {
            i = semi + 1;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Quotes pass unchanged, so the result suits element text but not attribute values.
std::string XmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// ---------------------------------------------------------------- splitting and case

void SplitText(std::string_view source, std::string_view delimiter, std::vector<std::string>& parts)
{
    // source must not point into parts, whose strings are destroyed here. An empty delimiter
    // leaves the list empty.
    parts.clear();
    if (delimiter.empty())
        return;
    size_t start = 0;
    while (true) {
        size_t p = source.find(delimiter, start);
        if (p == std::string_view::npos) {
            // The rest after the last delimiter is a part even when empty: "a,,b," split at ","
            // gives "a", "", "b" and "", and an empty source gives one empty part.
            parts.emplace_back(source.substr(start));
            return;
        }
        parts.emplace_back(source.substr(start, p - start));
        start = p + delimiter.size();
    }
}

std::string UpperCaseAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = UpperAscii(c);
    return out;
}

std::string LowerCaseAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    // Equal lengths are required first, which also keeps the index below valid for both texts.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

std::string UpperCaseUtf8(std::string_view s)
{
    // Created once and kept for the life of the process. When the system lacks this locale the
    // handle is null and only ASCII letters change.
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        // An invalid byte is copied as it is, so text in another encoding survives.
        if (n == 0) {
            out += s[i++];
            continue;
        }
        if (cp < 0x80)
            cp = static_cast<char32_t>(UpperAscii(char(cp)));
        else if (utf8)
            cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
        // The capital may take a different number of bytes, so the result need not be as long as
        // the input.
        AppendUtf8(out, cp);
        i += n;
    }
    return out;
}

std::string ReplaceAllNoCase(std::string_view s, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(s);
    std::string out;
    out.reserve(s.size());
    size_t start = 0;
    while (true) {
        // The search resumes behind the match in s, so a replacement that contains from is not
        // replaced again. An empty from would match everywhere without advancing, hence the early
        // return.
        size_t p = FindNoCase(s, from, start);
        if (p == std::string_view::npos)
            break;
        out.append(s.substr(start, p - start)).append(to);
        start = p + from.size();
    }
    out.append(s.substr(start));
    return out;
}

std::string Trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    // Control characters count as blanks too. The cast matters where char is signed: UTF-8 bytes
    // from 0x80 up would be negative and be trimmed.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

// ---------------------------------------------------------------- UTF-8

size_t Utf8CharLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    // A continuation byte or an invalid lead counts as one, so that a loop stepping by this length
    // moves on.
    return 1;
}

size_t Utf16Length(std::string_view s)
{
    size_t n = 0;
    for (unsigned char c : s) {
        // Counts every byte that is not a continuation byte, that is, one for each character. A
        // letter, a euro sign and an emoji give 1 + 1 + 2 = 4. The text is assumed to be valid.
        if ((c & 0xC0) != 0x80)
            ++n;
        if ((c & 0xF8) == 0xF0)
            ++n; // a 4-byte sequence is a surrogate pair
    }
    return n;
}

std::string_view CutToUtf16Units(std::string_view s, size_t units)
{
    if (s.size() <= units) // a code unit takes at least one byte
        return s;
    size_t used = 0, i = 0;
    while (i < s.size()) {
        const size_t n = Utf8CharLength(static_cast<unsigned char>(s[i]));
        const size_t u = n == 4 ? 2 : 1; // beyond the BMP: a surrogate pair
        // A character is taken whole or not at all: a letter and an emoji cut to 2 units leave
        // just the letter, since the pair would make 3.
        if (used + u > units)
            break;
        used += u;
        i += n;
    }
    // A sequence broken off at the end can push i past the text, hence the minimum. The result
    // points into s and lives no longer than its bytes.
    return s.substr(0, std::min(i, s.size()));
}

std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // The 20 bits left are split over the pair: U+1F600 gives 0xF600, whose upper part
            // 0x3D makes D83D and whose lower part 0x200 makes DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += n;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        // A high surrogate counts only together with a low one right after it, which is then
        // skipped. One standing alone, high or low, becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::u32string Utf8ToUtf32(std::string_view s)
{
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        const size_t n = DecodeUtf8(s, i, cp);
        out += n ? cp : char32_t(0xFFFD);
        // An invalid sequence advances by one byte only, so a valid character right behind a bad
        // byte is still found.
        i += n ? n : 1;
    }
    return out;
}

std::string Utf32ToUtf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    // AppendUtf8 does not check its argument, so surrogates and values out of range are replaced
    // before the call.
    for (char32_t cp : s)
        AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t(0xFFFD) : cp);
    return out;
}

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string SanitizeUtf8(std::string_view s)
{
    // Valid text, the usual case, is returned as a plain copy. Otherwise each undecodable byte
    // turns into a three-byte U+FFFD, so the result can be longer than the input.
    if (IsValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// ---------------------------------------------------------------- numbers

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
    // Catches negative zero as well, which is written without a sign.
    if (v == 0) {
        out += '0';
        return;
    }
    // Below 1e15 a whole number has at most 15 digits and fits int64_t exactly, so the cast loses
    // nothing.
    if (std::fabs(v) < 1e15 && v == std::trunc(v)) {
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(v));
        out.append(buf, r.ptr);
        return;
    }
    // Fast path for the common case of up to four decimals: when k / 10^4 gives back v, v is the
    // double nearest to that decimal, and at no more than 15 digits that decimal is its text.
    if (std::fabs(v) >= 0.0001 && std::fabs(v) < 1e11) {
        const double scaled = std::nearbyint(v * 10000.0);
        if (scaled / 10000.0 == v) {
            int64_t k = static_cast<int64_t>(scaled);
            // The sign is written separately because the whole part may be 0 and could not carry
            // it, as in -0.5.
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
                int n = 4;
                // Stops at the latest at the first digit, since frac is not zero. For 12.5, k is
                // 125000, whole 12 and frac 5000, which shrinks to "5".
                while (d[n - 1] == '0')
                    --n;
                out += fs.DecimalSeparator;
                out.append(d, size_t(n));
            }
            return;
        }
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
    // from_chars accepts a minus but no plus, so the plus is stepped over.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;
    if (neg)
        out += '-';
    // Exponents from -5 to 14 are written out in full, others with an E.
    if (exp >= -5 && exp < 15) {
        if (exp < 0) {
            out += '0';
            out += fs.DecimalSeparator;
            // 0.000012345 has exponent -5 and digits 12345: four zeros follow the separator, then
            // the digits.
            out.append(size_t(-exp - 1), '0');
            out.append(digits, nd);
        } else {
            int intDigits = exp + 1;
            // The digits may not reach beyond the point after rounding: 123456789012345.6 becomes
            // 123456789012346 with no fraction. Any places left are filled with zeros.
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
        // The exponent has neither a plus sign nor leading zeros: 1.5E20, 2.5E-7.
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

// Rewrites the text into the form from_chars expects, with a point for the caller's separator, and
// parses that. With a comma as separator, " -1,5E3 " becomes "1.5e3" and yields -1500. Spaces are
// allowed only at the ends, and out is set only on success.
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
    // At least one digit is required before an exponent, which also refuses words such as "inf" or
    // "nan" that from_chars would take.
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
    // Anything left over, such as a second separator or a unit, makes the text invalid.
    if (i != e)
        return false;
    double v = 0;
    auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
    if (r.ptr != norm.data() + norm.size())
        return false;
    // A well-formed number outside the range of a double is refused too.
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
        // A separator goes where the number of digits still to come is a multiple of three: in
        // "1234567" before the 2 and the 5. The digits must come without a sign.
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
    // The sign depends on the rounded digits: -0.001 with two decimals gives "0.00", not "-0.00".
    if (v < 0 && (digits.find_first_not_of('0') != std::string::npos || frac.find_first_not_of('0') != std::string::npos))
        out += '-';
    AppendGroupedDigits(out, digits, fs.ThousandSeparator);
    if (decimals > 0)
        out += fs.DecimalSeparator + frac;
    return out;
}

// Accepts leading spaces, a sign, then decimal digits or hexadecimal ones after "$" or "0x", so
// "-$10" is -16. Trailing spaces are refused, and out is set only on success.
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
    // The magnitude is parsed unsigned, as that of INT64_MIN does not fit int64_t. from_chars
    // takes no sign for an unsigned type, so "--5" fails.
    uint64_t v = 0;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), v, base);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        return false;
    if (neg) {
        // The negative side reaches one further than the positive: for 2^63 the subtraction from 0
        // gives 2^63 again, which converts to INT64_MIN.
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
    // The parse comes first in the condition, so v is compared only once it has been set.
    if (!TryStrToInt64(s, v) || v < INT32_MIN || v > INT32_MAX)
        throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
    return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- files and platform

std::string GetDocumentsFolderPath()
{
    const char* home = std::getenv("HOME");
    std::string homeDir = home ? home : "";
    std::string config;
    // An empty XDG_CONFIG_HOME counts as unset, and ~/.config is used instead.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        config = x;
    else if (!homeDir.empty())
        config = homeDir + "/.config";
    std::ifstream dirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        if (line.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
            continue;
        // 18 is the length of "XDG_DOCUMENTS_DIR=". The value is usually quoted and starts with
        // $HOME: "$HOME/Documents" becomes the home folder followed by "/Documents".
        std::string v = line.substr(18);
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
            v = v.substr(1, v.size() - 2);
        if (v.rfind("$HOME", 0) == 0)
            v = homeDir + v.substr(5);
        // A lone "/" is kept, as it names the root folder.
        while (v.size() > 1 && v.back() == '/')
            v.pop_back();
        // The first entry found decides and is returned without checking that the folder exists;
        // only the fallback below is checked.
        return v;
    }
    if (!homeDir.empty()) {
        struct stat st{};
        std::string d = homeDir + "/Documents";
        if (stat(d.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return d;
    }
    return {};
}

std::string ExpandCommonDocumentsDir(std::string_view text)
{
    static constexpr std::string_view token = "<CommonDocumentsDir>";
    size_t p = text.find(token);
    if (p == std::string_view::npos)
        return std::string(text);
    // Looked up only once the token has been found, because it reads the environment and a file.
    const std::string dir = GetDocumentsFolderPath();
    std::string out;
    size_t start = 0;
    while (p != std::string_view::npos) {
        out.append(text.substr(start, p - start)).append(dir);
        start = p + token.size();
        p = text.find(token, start);
    }
    out.append(text.substr(start));
    return out;
}

std::string CleanFileName(std::string_view name)
{
    if (!name.empty() && name.back() == '"')
        name.remove_suffix(1);
    // Tested for emptiness again, as the name may have been a single quote that is now gone.
    // Either quote is removed even without its partner.
    if (!name.empty() && name.front() == '"')
        name.remove_prefix(1);
    return ExpandCommonDocumentsDir(name);
}

bool FileExists(const std::string& name)
{
    struct stat st{};
    // stat follows symbolic links, so a link that leads nowhere does not exist here. Whatever is
    // not a folder counts, devices included.
    return stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Looks for locks held by others, not for mere open descriptors. The answer holds only for the
// moment: a lock may come or go right after.
bool IsFileInUse(const std::string& name)
{
    if (!FileExists(name))
        return false;
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false; // unreadable, not locked: the write itself will report why
    bool inUse = false;
    // A shared lock that must not wait fails with EWOULDBLOCK while somebody holds an exclusive
    // one. Other failures do not count as in use.
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
        inUse = errno == EWOULDBLOCK;
    } else {
        flock(fd, LOCK_UN);
        struct flock fl{};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        // flock and record locks may be unaware of each other, so both are asked. With start and
        // length zero the query covers the whole file, and F_UNLCK comes back when nothing would
        // conflict with reading.
        if (fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            inUse = true;
    }
    close(fd);
    return inUse;
}

int64_t FileSizeByName(const std::string& name)
{
    struct stat st{};
    if (stat(name.c_str(), &st) != 0)
        throw EInOutError("Cannot open file \"" + name + "\": " + std::strerror(errno));
    return static_cast<int64_t>(st.st_size);
}

void AppendFileToFile(const std::string& source, const std::string& destination)
{
    const std::string src = CleanFileName(source), dst = CleanFileName(destination);
    // The destination is opened first, so it is created even when the source turns out to be
    // missing, which is not an error.
    int out = open(dst.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (out < 0)
        throw EInOutError("Cannot create file \"" + dst + "\": " + std::strerror(errno));
    int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // Kept before close, which may change errno.
        int err = errno;
        close(out);
        if (err == ENOENT)
            return;
        throw EInOutError("Cannot open file \"" + src + "\": " + std::strerror(err));
    }
    std::vector<char> buf(1 << 20);
    // Errors are collected here instead of raised at once, so that both descriptors are closed
    // first. What was appended before a failure stays in the destination.
    std::string error;
    while (true) {
        ssize_t n = read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "Cannot read file \"" + src + "\": " + std::strerror(errno);
            break;
        }
        if (n == 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(out, buf.data() + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = "Cannot write file \"" + dst + "\": " + std::strerror(errno);
                break;
            }
            off += w;
        }
        // The break above leaves only the inner loop; this one ends the copying.
        if (!error.empty())
            break;
    }
    close(in);
    // Some file systems report a failed write only at close. An earlier error takes precedence.
    if (close(out) != 0 && error.empty())
        error = "Cannot write file \"" + dst + "\": " + std::strerror(errno);
    if (!error.empty())
        throw EInOutError(error);
}

const std::string& UserName()
{
    // Determined once, on the first call, and copied because getpwuid returns storage that later
    // calls overwrite. The effective user's account comes before the USER variable.
    static const std::string name = [] {
        if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
            return std::string(pw->pw_name);
        if (const char* u = std::getenv("USER"); u && *u)
            return std::string(u);
        return std::string("Unknown");
    }();
    return name;
}

const char* PlatformSuffix() { return sizeof(void*) == 8 ? " (64bit)" : " (32bit)"; }

std::string ChangeFileExt(std::string_view name, std::string_view ext)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" with ".x" becomes "a.b/c.x". ext
    // brings its own dot, and an empty one removes the extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::string(name) + std::string(ext);
    return std::string(name.substr(0, dot)) + std::string(ext);
}

std::string ExtractFileExtLower(std::string_view name)
{
    size_t slash = name.find_last_of('/');
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    // The dot is part of the result: "A.B/C.TXT" gives ".txt". A name without an extension gives
    // an empty text.
    std::string e(name.substr(dot));
    for (char& c : e)
        c = LowerAscii(c);
    return e;
}

} // namespace lumo
