#pragma once
// Matching of search texts against a column's distinct values: a search tests each value once
// (in parallel on large dictionaries) and marks the matching ones, so that finding the cells
// is a read of each cell's mark.
#include <string>
#include <string_view>

namespace lumo {

class TMoxBinaryTree;

struct TSearchPattern {
    std::string Text;      // case-folded (FoldCaseUtf8) when the search ignores case
    bool CaseSensitive = false;
    bool Wildcards = false; // "*" any run of characters, "?" one character
    bool Fold = false;      // texts are case-folded before they are compared
};

// Raises ELumo "Search string cannot be blank" for an empty text.
TSearchPattern MakeSearchPattern(std::string_view text, bool caseSensitive);

// The whole text matches the pattern ("*" also matches nothing; "?" one UTF-8 character).
// foldCase compares text case-folded (FoldCaseUtf8) with a pattern folded the same way.
bool WildcardMatch(std::string_view text, std::string_view pattern, bool foldCase = false);

// Whether a value's display text matches.
bool MatchesValue(std::string_view text, const TSearchPattern& p);

// Marks the dictionary's matching values. The exact case-sensitive search is one lookup and
// only adds a mark; the others set every value's mark anew. True when a value was marked.
// The dictionary's lookup index must be up to date for the exact search.
// numberChars, when given, holds every character the display text of a plain number symbol can
// contain: a pattern needing another character then skips such values without formatting them.
bool MarkMatchingValues(TMoxBinaryTree& dict, const TSearchPattern& p, std::string_view numberChars = {});

} // namespace lumo
