#include "foundation/MoxText.h"

#include <clocale>
#include <cwctype>

#include "foundation/MoxUtf8.h"

namespace lumo {

void SplitText(std::string_view source, std::string_view delimiter, std::vector<std::string>& parts)
{
    parts.clear();
    if (delimiter.empty())
        return;
    size_t start = 0;
    while (true) {
        size_t p = source.find(delimiter, start);
        if (p == std::string_view::npos) {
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
        c = LowerAscii(c);
    return out;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i]))
            return false;
    return true;
}

namespace {
// The case tables of Unicode, whatever the user's locale.
locale_t Utf8Locale()
{
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return utf8;
}
} // namespace

char32_t FoldCase(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<char32_t>(UpperAscii(char(cp)));
    const locale_t utf8 = Utf8Locale();
    if (!utf8)
        return cp;
    return static_cast<char32_t>(towupper_l(towlower_l(static_cast<wint_t>(cp), utf8), utf8));
}

bool HasCase(char32_t cp)
{
    if (cp < 0x80)
        return UpperAscii(char(cp)) != char(cp) || LowerAscii(char(cp)) != char(cp);
    const locale_t utf8 = Utf8Locale();
    return utf8 && (towlower_l(static_cast<wint_t>(cp), utf8) != cp || towupper_l(static_cast<wint_t>(cp), utf8) != cp);
}

void FoldCaseUtf8(std::string_view s, std::string& out)
{
    out.resize(s.size());
    size_t i = 0;
    // Most texts are ASCII: byte by byte until the first other byte.
    for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i)
        out[i] = UpperAscii(s[i]);
    if (i == s.size())
        return;
    out.resize(i);
    while (i < s.size()) {
        char32_t cp;
        const size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            out += s[i++]; // a stray byte stays, and matches only itself
            continue;
        }
        AppendUtf8(out, FoldCase(cp));
        i += n;
    }
}

std::string UpperCaseUtf8(std::string_view s)
{
    const locale_t utf8 = Utf8Locale();
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            out += s[i++];
            continue;
        }
        if (cp < 0x80)
            cp = static_cast<char32_t>(UpperAscii(char(cp)));
        else if (utf8)
            cp = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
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
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from)
{
    if (needle.empty())
        return from <= hay.size() ? from : std::string_view::npos;
    if (hay.size() < needle.size())
        return std::string_view::npos;
    const char first = LowerAscii(needle[0]);
    const size_t last = hay.size() - needle.size();
    for (size_t i = from; i <= last; ++i) {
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

} // namespace lumo
