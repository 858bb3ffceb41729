#pragma once
// UTF-8 texts: their lengths in UTF-16 units, cutting, conversion to and from UTF-16 and UTF-32,
// validation.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo {

// Appends a code point's UTF-8 bytes.
void AppendUtf8(std::string& out, char32_t cp);
// Decodes the code point at utf8[i]; its byte length, or 0 for an invalid or cut sequence.
size_t DecodeUtf8(std::string_view utf8, size_t i, char32_t& cp);
// Bytes of the sequence a lead byte opens (1 for a byte that opens none).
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

// Converts in through an open iconv descriptor (to UTF-8), appending to out and growing it as
// needed. Returns 0 at the end, or at a byte sequence it cannot convert EILSEQ (invalid) or
// EINVAL (cut off by the end), with in left at that sequence, for the caller to mark or refuse.
int IconvAppend(void* cd, std::string_view& in, std::string& out);

} // namespace lumo
