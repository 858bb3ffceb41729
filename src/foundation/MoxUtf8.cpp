#include "foundation/MoxUtf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>

namespace lumo {

// Does not check cp: surrogates and values above 0x10FFFF must be replaced by the caller
// beforehand, as Utf16ToUtf8 and Utf32ToUtf8 do. Example: U+20AC takes the three-byte branch and
// gives E2 82 AC.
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

// Needs i < s.size(). On a return of 0, cp may be untouched or half built, so callers test the
// length before using it.
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& cp)
{
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    size_t n;
    // Smallest value that needs this many bytes, checked below to refuse overlong forms: C0 80
    // would decode to 0, which is less than 0x80.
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
        cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Judges by the lead byte alone, without DecodeUtf8's checks. A stray continuation byte gives 1
// rather than 0, so a loop adding the result always advances.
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
    return 1;
}

size_t Utf16Length(std::string_view s)
{
    size_t n = 0, i = 0;
    // Eight ASCII bytes at a time: most texts are ASCII, and a profile measures millions.
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull)
            break;
        n += 8;
    }
    for (unsigned char c : s.substr(i)) {
        if ((c & 0xC0) != 0x80)
            ++n;
        if ((c & 0xF8) == 0xF0)
            ++n; // a 4-byte sequence is a surrogate pair
    }
    return n;
}

// The result is a view into the same memory as s, so it lives no longer than that text does.
std::string_view CutToUtf16Units(std::string_view s, size_t units)
{
    if (s.size() <= units) // a code unit takes at least one byte
        return s;
    size_t used = 0, i = 0;
    while (i < s.size()) {
        const size_t n = Utf8CharLength(static_cast<unsigned char>(s[i]));
        const size_t u = n == 4 ? 2 : 1; // beyond the BMP: a surrogate pair
        // A pair that would only half fit is left out whole: "a", U+1F600, "b" cut to 2 units
        // gives just "a".
        if (used + u > units)
            break;
        used += u;
        i += n;
    }
    // With a sequence cut off at the end of s, i can have stepped past the size.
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
            // Skipping just one byte lets decoding resume at the next valid lead: E2 82 41 becomes
            // two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // Example: U+1F600 leaves 0xF600, whose upper bits 0x3D give D83D and lower ten bits
            // 0x200 give DE00.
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
        // The bounds test comes before s[i + 1] is read, so a high surrogate at the very end falls
        // to the next branch and becomes U+FFFD, like any other unpaired one.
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
        i += n ? n : 1;
    }
    return out;
}

std::string Utf32ToUtf8(std::u32string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (char32_t cp : s)
        AppendUtf8(out, cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? char32_t(0xFFFD) : cp);
    return out;
}

bool IsValidUtf8(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        // Shortcut for ASCII; DecodeUtf8 would give the same answer.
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
    // Valid text is copied in one go; only damaged text pays for the rebuild below.
    if (IsValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        size_t n = DecodeUtf8(s, i, cp);
        if (n == 0) {
            // U+FFFD in UTF-8. One bad byte becomes three, so the result can outgrow the reserved
            // space.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

int IconvAppend(void* cd, std::string_view& in, std::string& out)
{
    size_t used = out.size();
    // A first guess at the space needed; the loop enlarges it when iconv reports E2BIG.
    out.resize(used + in.size() + in.size() / 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    int error = 0;
    while (srcLeft > 0) {
        // Recomputed on every pass, because the resize may have moved the string's memory.
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t r = iconv(static_cast<iconv_t>(cd), &src, &srcLeft, &dst, &dstLeft);
        // Taken before the result is looked at, since iconv may have written output even when it
        // then fails; that output is kept.
        used = out.size() - dstLeft;
        if (r != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() + std::max<size_t>(srcLeft * 2, 4096)); // at most four bytes for each one read
            continue;
        }
        error = errno;
        break;
    }
    // Drops the unused tail, so out holds its earlier content plus the converted bytes.
    out.resize(used);
    in = std::string_view(src, srcLeft);
    return error;
}

} // namespace lumo
