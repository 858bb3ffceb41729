#pragma once
// Splitting, trimming, letter case and searching of UTF-8 texts; case is ASCII unless a name says UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

void SplitText(std::string_view source, std::string_view delimiter, std::vector<std::string>& parts);
// One letter a-z upper-cased (A-Z lower-cased); every other byte as it is.
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
std::string UpperCaseAscii(std::string_view s);
std::string LowerCaseAscii(std::string_view s);
// Equal when the ASCII letters are compared without regard to case.
bool SameTextAscii(std::string_view a, std::string_view b);
std::string UpperCaseUtf8(std::string_view s);
// Unicode simple case folding to upper case (the upper case of the lower case, so that "ſ", "s"
// and "S" or "K" (Kelvin) and "k" fold alike), into out; ASCII texts take the ASCII path.
void FoldCaseUtf8(std::string_view s, std::string& out);
// One code point folded as FoldCaseUtf8 folds it.
char32_t FoldCase(char32_t cp);
// A letter that has another case.
bool HasCase(char32_t cp);
// Position of needle in hay ignoring ASCII letter case; npos when absent.
size_t FindNoCase(std::string_view hay, std::string_view needle, size_t from = 0);
// Replaces every occurrence of from (ASCII case ignored) by to.
std::string ReplaceAllNoCase(std::string_view s, std::string_view from, std::string_view to);
std::string Trim(std::string_view s);

} // namespace lumo
