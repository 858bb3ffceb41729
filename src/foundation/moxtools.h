#pragma once
// Text, number, XML-element and file helpers shared by the file formats, the model and the writers.
// Texts are UTF-8 std::string throughout the engine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MoxFormatSettings.h"

namespace lumo {

// ---- XML element texts (no XML parsing: first closing tag decides, case ignored) ----
std::string GetXmlTagValue(std::string_view source, std::string_view name);
// Decodes the five predefined entities and numeric character references; anything else stays.
std::string XmlDecode(std::string_view text);
// Escapes &, < and > (what element text needs to stay well-formed).
std::string XmlEscape(std::string_view text);
// GetXmlTagValue followed by XmlDecode: an element text as it goes into the model.
inline std::string GetXmlTagText(std::string_view source, std::string_view name)
{
    return XmlDecode(GetXmlTagValue(source, name));
}

// ---- splitting and case ----
void SplitText(std::string_view source, std::string_view delimiter, std::vector<std::string>& parts);
// One letter a-z upper-cased; every other byte as it is.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);
// Equal when the ASCII letters are compared without regard to case.
bool SameTextAscii(std::string_view a, std::string_view b);
std::string UpperCaseUtf8(std::string_view s);
// Position of needle in hay ignoring ASCII letter case; npos when absent.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0);
// Replaces every occurrence of from (ASCII case ignored) by to.
std::string ReplaceAllNoCase(std::string_view s, std::string_view from, std::string_view to);
std::string Trim(std::string_view s);

// ---- UTF-8 ----
size_t Utf8CharLength(unsigned char lead);
// Number of UTF-16 code units the text takes (what the user counts as its length in characters).
size_t Utf16Length(std::string_view utf8);
// The longest start of the text, whole characters only, that takes at most units UTF-16 code
// units: what a field or cell that counts characters the way the user does can hold.
std::string_view CutToUtf16Units(std::string_view utf8, size_t units);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Code points of a text (invalid sequences become U+FFFD), and back.
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view utf32);
// Replaces invalid UTF-8 sequences with U+FFFD so every text the engine hands on is valid UTF-8.
std::string SanitizeUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view bytes);

// ---- numbers ----
// General floating-point form: at most 15 significant digits, shortest text, locale decimal separator.
std::string FloatToStr(double v, const TFormatSettings& fs = ToolsFormatSettings());
void AppendFloatToStr(std::string& out, double v, const TFormatSettings& fs = ToolsFormatSettings());
// Number text in the locale (leading/trailing blanks allowed, optional exponent, no thousands separators).
bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs = ToolsFormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& fs = ToolsFormatSettings());
// A run of digits with the separator between groups of three, counted from the right.
void AppendGroupedDigits(std::string& out, std::string_view digits, std::string_view separator);
// "#,##0" / "#,##0.00" style: thousands separators and a fixed number of decimals.
std::string FormatThousands(double v, int decimals, const TFormatSettings& fs = ToolsFormatSettings());
bool TryStrToInt64(std::string_view s, int64_t& out);
int64_t StrToInt64(std::string_view s);
int32_t StrToInt(std::string_view s);

// ---- files and platform ----
std::string CleanFileName(std::string_view name);
std::string ExpandCommonDocumentsDir(std::string_view text);
// The user's documents folder (XDG); empty when it cannot be found.
std::string GetDocumentsFolderPath();
bool FileExists(const std::string& name);
// True when another process holds an exclusive lock on the existing file.
bool IsFileInUse(const std::string& name);
int64_t FileSizeByName(const std::string& name);
void AppendFileToFile(const std::string& source, const std::string& destination);
const std::string& UserName();
const char* PlatformSuffix();
// The name with its extension replaced (ext with its dot, e.g. ".qvdv").
std::string ChangeFileExt(std::string_view name, std::string_view ext);
// Lower-cased extension with its dot, e.g. ".qvd"; empty when none.
std::string ExtractFileExtLower(std::string_view name);

} // namespace lumo
