#pragma once
// The values of one field of two tables numbered alike, so that a comparison reads rows as
// tuples of small integers: equal values get one number, the smallest entry of the value, where
// A's symbols are entries 0.. and B's follow them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "model/FieldValues.h"
#include "qvd/QVDLib.h"

namespace lumo {

inline constexpr uint32_t NullId = 0xFFFFFFFFu;

// Ids of symbols 0.. that mostly follow on from one another (B's symbols as A's, in A's order,
// with a few of their own): runs that each number the symbols from their start up to the next
// run's as base, base + 1, ... A few thousand runs stand for a column of millions of ids.
class TIdRuns {
public:
    // Runs cost 8 bytes each and a search where symbols do not follow on; a column, 4 bytes a
    // symbol: runs pay up to one every sixteen symbols.
    static bool Pay(size_t runs, size_t symbols) { return runs <= symbols / 16 + 16; }
    bool Empty() const { return FRuns.empty(); }
    size_t Runs() const { return FRuns.size(); }
    // Symbols numbered so far; the next one added is this one.
    uint32_t Count() const { return FCount; }
    // n symbols from Count() on, numbered id, id + 1, ...
    void Add(uint32_t id, uint32_t n = 1)
    {
        if (id != FNext || FRuns.empty()) {
            if (n == 0)
                return;
            FRuns.push_back({FCount, id});
        }
        FCount += n;
        FNext = id + n;
    }
    // Another's symbols after these.
    void Append(const TIdRuns& o)
    {
        for (size_t r = 0; r < o.FRuns.size(); ++r)
            Add(o.FRuns[r].base, (r + 1 < o.FRuns.size() ? o.FRuns[r + 1].from : o.FCount) - o.FRuns[r].from);
    }
    uint32_t At(uint32_t s) const
    {
        size_t hint = 0;
        return At(s, hint);
    }
    // hint: the run of the symbol before, kept by the caller: symbols that follow on are found
    // without a search.
    uint32_t At(uint32_t s, size_t& hint) const
    {
        if (!Within(hint, s))
            hint = Within(hint + 1, s) ? hint + 1 : Find(s);
        return FRuns[hint].base + (s - FRuns[hint].from);
    }
    // The ids of n symbols (NullSymbol as NullId): without a branch where the runs are few
    // (symbols that come from any run would mispredict every look), else with the current run's
    // bounds kept at hand.
    void Map(const uint32_t* symbols, size_t n, uint32_t* out) const
    {
        if (FRuns.size() <= FewRuns) {
            MapFew(symbols, n, out);
            return;
        }
        size_t hint = 0;
        uint32_t from = 1, size = 0, base = 0; // no run yet
        for (size_t j = 0; j < n; ++j) {
            const uint32_t s = symbols[j];
            if (s - from >= size) {
                if (s == 0xFFFFFFFFu) {
                    out[j] = s;
                    continue;
                }
                At(s, hint);
                from = FRuns[hint].from;
                size = (hint + 1 < FRuns.size() ? FRuns[hint + 1].from : FCount) - from;
                base = FRuns[hint].base;
            }
            out[j] = base + (s - from);
        }
    }
    std::vector<uint32_t> Dense() const
    {
        std::vector<uint32_t> d(FCount);
        for (size_t r = 0; r < FRuns.size(); ++r)
            for (uint32_t s = FRuns[r].from, end = r + 1 < FRuns.size() ? FRuns[r + 1].from : FCount; s < end; ++s)
                d[s] = FRuns[r].base + (s - FRuns[r].from);
        return d;
    }

private:
    static constexpr size_t FewRuns = 8;
    void MapFew(const uint32_t* symbols, size_t n, uint32_t* out) const;
    struct TRun {
        uint32_t from, base;
    };
    bool Within(size_t r, uint32_t s) const
    {
        return r < FRuns.size() && FRuns[r].from <= s && (r + 1 == FRuns.size() || s < FRuns[r + 1].from);
    }
    size_t Find(uint32_t s) const
    {
        const auto after = std::upper_bound(FRuns.begin(), FRuns.end(), s, [](uint32_t x, const TRun& r) { return x < r.from; });
        return size_t(after - FRuns.begin()) - 1;
    }
    std::vector<TRun> FRuns;
    uint32_t FCount = 0;
    uint32_t FNext = 0; // the id that follows on from the last run
};

struct TFieldMap {
    std::string name;
    int32_t colA = 0, colB = 0;
    std::vector<uint32_t> a; // empty: A's symbols are their own numbers
    std::vector<uint32_t> b;  // B's ids, unless they are kept as runs
    TIdRuns bRuns;             // B's ids where they mostly follow on (then b is empty)
    bool bAsA = false;  // B has A's dictionary: its symbols are numbered as A's
    bool apart = false; // A's equal values were left apart: a symbol may have a smaller equal one
    // Not numbered: the key of a merge, its values plain numbers on both sides, equal where their
    // numbers are (KeyByNumber). No ids are read for it.
    bool byNumber = false;
    std::unordered_map<uint32_t, uint32_t> moved; // symbols of A numbered as a smaller equal one
    uint32_t Moved(uint32_t id) const
    {
        if (moved.empty())
            return id;
        const auto it = moved.find(id);
        return it == moved.end() ? id : it->second;
    }
    uint32_t IdA(uint32_t s) const { return s == NullSymbol ? NullId : a.empty() ? Moved(s) : a[s]; }
    // B's id of symbol s before A's equal values were numbered alike (moved).
    uint32_t BaseIdB(uint32_t s) const { return bRuns.Empty() ? b[s] : bRuns.At(s); }
    uint32_t IdB(uint32_t s) const { return s == NullSymbol ? NullId : bAsA ? IdA(s) : Moved(BaseIdB(s)); }
    // The ids of n symbols of side A or B (a column of a block of rows) into out.
    void Ids(bool sideA, const uint32_t* symbols, size_t n, uint32_t* out) const;
    // The same as a column: the symbols themselves where they are their own ids, else scratch.
    const uint32_t* IdsOf(bool sideA, const uint32_t* symbols, size_t n, std::vector<uint32_t>& scratch) const
    {
        if (moved.empty() && a.empty() && (sideA || bAsA))
            return symbols;
        scratch.resize(n);
        Ids(sideA, symbols, n, scratch.data());
        return scratch.data();
    }
    // B's ids as runs where they are few, else as a column.
    void SetB(TIdRuns&& runs);
};

// Walks B's items beside A's, both in their order: each item of B is matched to the first equal
// item of A at or after the walk's place, found(j, k) called for each match. A few items ahead
// are tried first. An item of B's own (a changed or added value) is told by the next items
// going on where the walk is; otherwise up to 65,536 items ahead are searched (a gap of items
// that B left out). Those searches are spent from a budget of a few steps an item, and one that
// fails waits longer before the next, so that no B costs much more than one pass. The walk
// gives up once more than `unmatched` items of B are left without a partner; it returns how
// many were matched. A part of the walk takes B's items [from, to) from A's item `at` on.
// extend(j, k, most), after a match, may tell how many of the next items pair off alike one after
// another from B's j and A's k (at most `most`), all at once; a found that takes three
// arguments, found(j, k, n), is then told of them in one call.
struct TNoRuns {
    size_t operator()(size_t, size_t, size_t) const { return 0; }
};
template <class Equal, class Found, class Extend = TNoRuns>
size_t WalkBeside(size_t na, size_t nb, size_t unmatched, const Equal& equal, const Found& found, size_t from = 0,
                  size_t to = SIZE_MAX, size_t at = 0, const Extend& extend = Extend{})
{
    size_t matched = 0;
    constexpr size_t Near = 8, Far = 65536, Next = 2;
    size_t i = at, quietUntil = from, wait = 16;
    to = std::min(to, nb);
    int64_t budget = from == 0 && to == nb ? 4 * int64_t(na + nb) : 8 * int64_t(to - from);
    auto nearFrom = [&](size_t j, size_t from, size_t end) {
        for (size_t k = from; k < end; ++k)
            if (equal(j, k))
                return k;
        return end;
    };
    for (size_t j = from; j < to && i < na && j - from - matched <= unmatched; ++j) {
        const size_t nearEnd = std::min(na, i + Near);
        size_t k = nearFrom(j, i, nearEnd);
        bool hit = k < nearEnd;
        bool own = false;
        for (size_t d = 1; !hit && !own && d <= Next && j + d < nb; ++d)
            own = nearFrom(j + d, i, nearEnd) < nearEnd;
        if (!hit && !own && j >= quietUntil && budget > 0) {
            const size_t end = std::min(na, i + Far);
            k = nearFrom(j, nearEnd, end);
            hit = k < end;
            budget -= int64_t(k - nearEnd);
            if (!hit) {
                quietUntil = j + wait;
                wait = std::min<size_t>(wait * 2, size_t(1) << 20);
            }
        }
        if (hit) {
            wait = 16;
            found(j, k);
            ++matched;
            i = k + 1;
            const size_t more = j + 1 < to && i < na ? extend(j + 1, i, std::min(to - j - 1, na - i)) : 0;
            if constexpr (std::is_invocable_v<const Found&, size_t, size_t, size_t>) {
                if (more > 0)
                    found(j + 1, i, more);
            } else {
                for (size_t t = 0; t < more; ++t)
                    found(j + 1 + t, i + t);
            }
            matched += more;
            j += more;
            i += more;
        }
    }
    return matched;
}

// Values of two fields are told apart by their texts alone where a side keeps no raw symbols
// (a QVX's texts).
inline bool ComparedAsTexts(const TQvdField& fa, const TQvdField& fb)
{
    return !TFieldValues::HasSymbols(fa) || !TFieldValues::HasSymbols(fb);
}

// The values of a map's two fields where A's equal values were left apart (TFieldMap::apart):
// tells whether symbols whose ids differ are one value all the same.
class TApartValues {
public:
    TApartValues(const TQvdField& fa, const TQvdField& fb)
        : FA(fa, ComparedAsTexts(fa, fb)), FB(fb, ComparedAsTexts(fa, fb))
    {
    }
    bool Same(uint32_t sa, uint32_t sb, std::string& scratchA, std::string& scratchB) const
    {
        return sa != NullSymbol && sb != NullSymbol && TFieldValues::Same(FA, int32_t(sa), FB, int32_t(sb), scratchA, scratchB);
    }

private:
    TFieldValues FA, FB;
};

// The values of both fields are plain numbers of one type, shown alike: two are equal where
// their numbers are.
bool ByNumbers(const TQvdField& fa, const TQvdField& fb);

// Numbers the values of fa (A's field) and fb (B's) into m.a and m.b, on all cores. With
// groupA false, A's own equal values may be left apart (m.apart): rows that then come out
// equal are equal, and GroupSymbolsOfA numbers the symbols of the rest alike afterwards.
void MapField(const TQvdField& fa, const TQvdField& fb, TFieldMap& m, bool groupA = true);

// For a map left apart: each of A's symbols in `symbols` (sorted, distinct) numbered as the
// smallest symbol of A of the same value (m.moved), one read of A on all cores.
void GroupSymbolsOfA(const TQvdField& fa, const std::vector<uint32_t>& symbols, TFieldMap& m);

} // namespace lumo
