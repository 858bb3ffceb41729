#include "model/ValueSearch.h"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "foundation/MoxBinaryTree.h"
#include "foundation/MoxErrors.h"

namespace lumo {

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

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
    p.Text.assign(text);
    if (!caseSensitive)
        for (char& c : p.Text)
            c = Upper(c);
    return p;
}

bool WildcardMatch(std::string_view text, std::string_view pattern, bool foldCase)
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
        } else if (p < pattern.size() && (foldCase ? Upper(text[t]) : text[t]) == pattern[p]) {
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

bool MatchesValue(std::string_view text, const TSearchPattern& p)
{
    if (p.Wildcards)
        return WildcardMatch(text, p.Text, !p.CaseSensitive);
    if (p.CaseSensitive)
        return text == p.Text;
    if (text.size() != p.Text.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Upper(text[i]) != p.Text[i])
            return false;
    return true;
}

bool MarkMatchingValues(TMoxBinaryTree& dict, const TSearchPattern& p)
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
    std::atomic<bool> found{false};
    auto run = [&](int32_t from, int32_t to) {
        std::string scratch;
        bool any = false;
        for (int32_t i = from; i < to; ++i) {
            const bool m = MatchesValue(dict.StrView(i, scratch), p);
            dict.SetSelected(i, m);
            any = any || m;
        }
        if (any)
            found = true;
    };
    const unsigned threads = count < ParallelFrom ? 1 : std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    if (threads == 1) {
        run(0, count);
        return found;
    }
    std::vector<std::thread> pool;
    const int32_t step = count / int32_t(threads) + 1;
    try {
        for (unsigned k = 1; k < threads; ++k)
            pool.emplace_back(run, std::min(count, int32_t(k) * step), std::min(count, int32_t(k + 1) * step));
    } catch (const std::system_error&) {
        // No more threads: this one does the rest.
        for (auto& t : pool)
            t.join();
        run(0, count);
        return found;
    }
    run(0, std::min(count, step));
    for (auto& t : pool)
        t.join();
    return found;
}

} // namespace lumo
