#include "qvx/QvxValueText.h"

#include <cerrno>
#include <iconv.h>
#include <string>
#include <vector>

#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
constexpr int32_t MaxScale = 1024;
const iconv_t NoIconv = reinterpret_cast<iconv_t>(-1);

// iconv names to try for a Windows code page number, most specific first.
std::vector<std::string> IconvNames(int32_t cp)
{
    switch (cp) {
    case 20127: return {"ASCII"};
    case 20866: return {"KOI8-R"};
    case 21866: return {"KOI8-U"};
    case 10000: return {"MACINTOSH"};
    case 50220: case 50221: case 50222: return {"ISO-2022-JP"};
    case 51932: case 20932: return {"EUC-JP"};
    case 51936: case 20936: return {"GB2312"};
    case 51949: return {"EUC-KR"};
    case 54936: return {"GB18030"};
    case 65000: return {"UTF-7"};
    case 12000: return {"UTF-32LE"};
    case 12001: return {"UTF-32BE"};
    default: break;
    }
    if (cp >= 28591 && cp <= 28605)
        return {"ISO-8859-" + std::to_string(cp - 28590)};
    const std::string n = std::to_string(cp);
    return {"CP" + n, "WINDOWS-" + n, "IBM" + n};
}

void AppendReplacement(std::string& out) { out += "\xEF\xBF\xBD"; }
} // namespace

std::string QvxScaledDecimalText(std::string_view digits, bool negative, int32_t scale, const TFormatSettings& fs)
{
    size_t first = 0;
    while (first < digits.size() && digits[first] == '0')
        ++first;
    digits.remove_prefix(first);
    if (digits.empty())
        return "0";
    if (scale > MaxScale || scale < -MaxScale)
        throw EFormatError("FixPointDecimals " + std::to_string(scale) + " out of range");
    std::string out;
    if (negative)
        out += '-';
    if (scale <= 0) {
        out.append(digits);
        out.append(size_t(-scale), '0');
        return out;
    }
    const size_t s = size_t(scale);
    std::string frac;
    if (digits.size() > s) {
        out.append(digits.substr(0, digits.size() - s));
        frac = digits.substr(digits.size() - s);
    } else {
        out += '0';
        frac.assign(s - digits.size(), '0');
        frac.append(digits);
    }
    while (!frac.empty() && frac.back() == '0')
        frac.pop_back();
    if (!frac.empty())
        out.append(fs.DecimalSeparator).append(frac);
    return out;
}

std::string QvxPackedBcdText(std::string_view bytes, int32_t fixPointDecimals, const TFormatSettings& fs)
{
    if (bytes.empty())
        return {};
    std::string digits;
    digits.reserve(bytes.size() * 2);
    bool negative = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const unsigned hi = static_cast<unsigned char>(bytes[i]) >> 4;
        const unsigned lo = static_cast<unsigned char>(bytes[i]) & 0x0F;
        if (hi > 9)
            throw EFormatError("Invalid packed decimal digit");
        digits += char('0' + hi);
        if (lo <= 9) {
            digits += char('0' + lo);
        } else if (i + 1 == bytes.size()) {
            negative = lo == 0xB || lo == 0xD;
        } else {
            throw EFormatError("Invalid packed decimal digit");
        }
    }
    return QvxScaledDecimalText(digits, negative, fixPointDecimals, fs);
}

std::string QvxHexText(std::string_view bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += Digits[c >> 4];
        out += Digits[c & 0x0F];
    }
    return out;
}

TQvxTextDecoder::TQvxTextDecoder(int32_t codePage)
{
    switch (codePage) {
    case 0:
    case 65001: return;
    case 1200: FKind = kUtf16LE; FUnit = 2; return;
    case 1201: FKind = kUtf16BE; FUnit = 2; return;
    default: break;
    }
    for (const std::string& name : IconvNames(codePage)) {
        iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd != NoIconv) {
            FIconv = cd;
            FKind = kIconv;
            FUnit = (codePage == 12000 || codePage == 12001) ? 4 : 1;
            return;
        }
    }
}

TQvxTextDecoder::~TQvxTextDecoder()
{
    if (FIconv)
        iconv_close(static_cast<iconv_t>(FIconv));
}

void TQvxTextDecoder::Decode(std::string_view bytes, std::string& out)
{
    out.clear();
    switch (FKind) {
    case kUtf8:
        if (IsValidUtf8(bytes))
            out.assign(bytes);
        else
            out = SanitizeUtf8(bytes);
        return;
    case kUtf16LE:
    case kUtf16BE: {
        std::u16string w;
        w.reserve(bytes.size() / 2);
        const bool le = FKind == kUtf16LE;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
            w += le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        }
        out = Utf16ToUtf8(w);
        if (bytes.size() % 2)
            AppendReplacement(out);
        return;
    }
    case kIconv: {
        iconv_t cd = static_cast<iconv_t>(FIconv);
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        out.clear();
        // An invalid or cut-off sequence: mark it and go on after one byte.
        for (int err; (err = IconvAppend(cd, bytes, out)) != 0;) {
            AppendReplacement(out);
            if (err != EILSEQ)
                break;
            bytes.remove_prefix(1);
        }
        return;
    }
    }
}

} // namespace lumo
