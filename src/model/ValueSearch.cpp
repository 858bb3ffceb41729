#include "model/ValueSearch.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "foundation/MoxBinaryTree.h"
#include "foundation/OrderedChunks.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {

// Length of the UTF-8 character starting at s[i] (1 for a stray byte).
size_t CharLength(std::string_view s, size_t i)
{
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - i);
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return k;
    return n;
}

// Every mark was just written: a dictionary without one drops its marks, so that the walk
// does not read the cells of a column that cannot hold a match.
bool Finish(TMoxBinaryTree& dict, bool found)
{
    if (!found)
        dict.UnMark();
    return found;
}

// Below this many values a second thread costs more than it saves.
constexpr int32_t ParallelFrom = 16384;
} // namespace

TSearchPattern MakeSearchPattern(std::string_view text, bool caseSensitive)
{
    if (text.empty())
        throw ELumo("Search string cannot be blank");
    TSearchPattern p;
    p.CaseSensitive = caseSensitive;
    p.Wildcards = text.find_first_of("*?") != std::string_view::npos;
    if (caseSensitive) {
        p.Text.assign(text);
        return p;
    }
    FoldCaseUtf8(text, p.Text);
    // Folding changes only letters: a pattern without any compares the same either way.
    for (size_t i = 0; i < text.size() && !p.Fold;) {
        char32_t cp;
        const size_t n = DecodeUtf8(text, i, cp);
        p.Fold = n > 0 && HasCase(cp);
        i += std::max<size_t>(n, 1);
    }
    return p;
}

namespace {
// Backtracking match of a pattern on case-exact texts (folding done by the caller).
bool GeneralMatch(std::string_view text, std::string_view pattern)
{
    // Greedy with one back-track point: the last "*" seen takes one more character on a mismatch.
    size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t += CharLength(text, t);
        } else if (p < pattern.size() && text[t] == pattern[p]) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            starT += CharLength(text, starT);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Matches a segment without "*" at text[at], "?" taking one character; the bytes used, or npos.
size_t SegmentAt(std::string_view text, size_t at, std::string_view seg)
{
    size_t t = at;
    for (char c : seg) {
        if (t >= text.size())
            return std::string_view::npos;
        if (c == '?') {
            t += CharLength(text, t);
        } else if (text[t] == c) {
            ++t;
        } else {
            return std::string_view::npos;
        }
    }
    return t - at;
}

// The first place at or after `from` where the segment matches; npos when none.
size_t FindSegment(std::string_view text, size_t from, std::string_view seg, size_t& used)
{
    const size_t q = seg.find('?');
    if (q == std::string_view::npos) {
        used = seg.size();
        return text.find(seg, from); // memchr and memcmp: the common case is fast
    }
    // Look for the literal run before the first "?" and try the whole segment there.
    const std::string_view lead = seg.substr(0, q);
    for (size_t at = from; at <= text.size(); ++at) {
        if (!lead.empty()) {
            at = text.find(lead, at);
            if (at == std::string_view::npos)
                return std::string_view::npos;
        }
        used = SegmentAt(text, at, seg);
        if (used != std::string_view::npos)
            return at;
    }
    return std::string_view::npos;
}

// Patterns are runs of literal text and "?" between stars: the first run must start the text,
// the middle ones are found leftmost in order (a star takes what lies between), and the rest is
// matched against the end.
bool SegmentMatch(std::string_view text, std::string_view pattern)
{
    const size_t firstStar = pattern.find('*');
    if (firstStar == std::string_view::npos)
        return SegmentAt(text, 0, pattern) == text.size();
    const size_t head = SegmentAt(text, 0, pattern.substr(0, firstStar));
    if (head == std::string_view::npos)
        return false;
    size_t t = head, p = firstStar;
    while (true) {
        while (p < pattern.size() && pattern[p] == '*')
            ++p;
        const size_t next = pattern.find('*', p);
        if (next == std::string_view::npos)
            break; // pattern[p..] is the tail
        size_t used = 0;
        const size_t at = FindSegment(text, t, pattern.substr(p, next - p), used);
        if (at == std::string_view::npos)
            return false;
        t = at + used;
        p = next;
    }
    const std::string_view tail = pattern.substr(p);
    if (tail.find('?') == std::string_view::npos)
        return text.size() - t >= tail.size() && text.substr(text.size() - tail.size()) == tail;
    // "?" counts characters, not bytes: leave the tail to the general matcher behind one star.
    return GeneralMatch(text.substr(t), std::string("*").append(tail));
}
} // namespace

bool WildcardMatch(std::string_view text, std::string_view pattern, bool foldCase)
{
    if (!foldCase)
        return SegmentMatch(text, pattern);
    thread_local std::string folded;
    FoldCaseUtf8(text, folded);
    return SegmentMatch(folded, pattern);
}

bool MatchesValue(std::string_view text, const TSearchPattern& p)
{
    if (p.Wildcards)
        return WildcardMatch(text, p.Text, p.Fold);
    if (p.CaseSensitive)
        return text == p.Text;
    thread_local std::string folded;
    FoldCaseUtf8(text, folded);
    return folded == p.Text;
}

bool MarkMatchingValues(TMoxBinaryTree& dict, const TSearchPattern& p, std::string_view numberChars)
{
    const int32_t count = dict.Count();
    if (p.CaseSensitive && !p.Wildcards) {
        const int32_t id = dict.IndexOf(p.Text);
        if (id < 0)
            return false;
        dict.SetSelected(id, true);
        return true;
    }
    if (count == 0)
        return false;
    dict.PrepareMarks(); // sized once, so that the threads only write their own entries
    // Numbers need formatting before they can be matched; a pattern asking for a character no
    // number shows skips them.
    bool numbersMayMatch = numberChars.empty();
    if (!numbersMayMatch) {
        numbersMayMatch = true;
        for (char c : p.Text)
            if (c != '*' && c != '?' && numberChars.find(c) == std::string_view::npos)
                numbersMayMatch = false;
    }
    std::atomic<bool> found{false};
    auto run = [&](int32_t from, int32_t to) {
        std::string scratch;
        bool any = false;
        for (int32_t i = from; i < to; ++i) {
            if (!numbersMayMatch && dict.ShowsNumber(i)) {
                dict.SetSelected(i, false);
                continue;
            }
            const bool m = MatchesValue(dict.StrView(i, scratch), p);
            dict.SetSelected(i, m);
            any = any || m;
        }
        if (any)
            found = true;
    };
    const unsigned threads = count < ParallelFrom ? 1 : WorkerThreads();
    const int32_t step = count / int32_t(threads) + 1;
    RunOnThreads(
        threads, [&](int64_t k) { run(std::min(count, int32_t(k) * step), std::min(count, int32_t(k + 1) * step)); },
        threads);
    return Finish(dict, found);
}

} // namespace lumo
