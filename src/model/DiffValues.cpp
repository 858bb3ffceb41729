#include "model/DiffValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <string_view>

#include "foundation/FileMapping.h"
#include "foundation/OrderedChunks.h"
#include "foundation/VectorClones.h"
#include "model/FieldValues.h"

namespace lumo {

namespace {
// Both fields hold the same symbols in the same order, shown alike (a table compared with
// itself or with a copy that kept the field's values): B's symbols are A's.
bool SameDictionary(const TQvdField& fa, const TQvdField& fb)
{
    const TMoxBinaryTree &da = *fa.Values, &db = *fb.Values;
    if (!TFieldValues::HasSymbols(fa) || !TFieldValues::HasSymbols(fb) || da.Count() != db.Count() ||
        fa.Kinds.IsDate != fb.Kinds.IsDate || fa.ValuesBuffer().size() != fb.ValuesBuffer().size())
        return false;
    // The bytes first: they differ early where the values do, and are compared at memory speed.
    // An empty buffer may have no storage at all: memcmp must not see its null pointer.
    if (fa.ValuesBuffer().size() > 0 &&
        std::memcmp(fa.ValuesBuffer().data(), fb.ValuesBuffer().data(), fa.ValuesBuffer().size()) != 0)
        return false;
    for (int32_t s = 0; s < da.Count(); ++s)
        if (da.RecordId(s) != db.RecordId(s) || da.HasStoredText(s) || db.HasStoredText(s))
            return false;
    return true;
}

// A column of plain numbers: one symbol type and no texts of their own (an edit may give a
// number the text typed, "007"), so its texts are made from the numbers alone.
bool PlainNumbers(const TQvdField& f)
{
    const TQvdValueKinds& k = f.Kinds;
    return TFieldValues::HasSymbols(f) && k.FFieldTypeStable && (k.FFieldType == qstInteger || k.FFieldType == qstDouble) &&
           !f.Values->StoresTexts();
}

// A part's ids as runs while runs pay (TIdRuns::Pay); from the first
// check they fail on, as a column of the part's size: ids that seldom follow on cost 4 bytes
// each, not 8 and then a column besides.
class TPartIds {
public:
    explicit TPartIds(size_t size) : FSize(size) {}
    void Add(uint32_t id)
    {
        if (FDense) {
            FColumn.push_back(id);
            return;
        }
        FRuns.Add(id);
        if ((FRuns.Count() & 4095) == 0 && !TIdRuns::Pay(FRuns.Runs(), FRuns.Count())) {
            FColumn = FRuns.Dense();
            FColumn.reserve(FSize);
            FRuns = {};
            FDense = true;
        }
    }
    bool Dense() const { return FDense; }
    TIdRuns& Runs() { return FRuns; }
    std::vector<uint32_t>& Column() { return FColumn; }

private:
    size_t FSize;
    bool FDense = false;
    TIdRuns FRuns;
    std::vector<uint32_t> FColumn;
};

// The parts' ids, in order, as B's map: runs where every part kept runs, else one column, each
// part freed once it is in.
void JoinParts(std::vector<TPartIds>& parts, TFieldMap& m)
{
    if (std::none_of(parts.begin(), parts.end(), [](const TPartIds& p) { return p.Dense(); })) {
        TIdRuns all;
        for (TPartIds& p : parts) {
            all.Append(p.Runs());
            p.Runs() = {};
        }
        m.SetB(std::move(all));
        return;
    }
    m.bRuns = {};
    m.b.clear();
    for (TPartIds& p : parts) {
        if (p.Dense()) {
            m.b.insert(m.b.end(), p.Column().begin(), p.Column().end());
            std::vector<uint32_t>().swap(p.Column());
        } else {
            const std::vector<uint32_t> d = p.Runs().Dense();
            m.b.insert(m.b.end(), d.begin(), d.end());
            p.Runs() = {};
        }
    }
}

// Plain numbers that rise from symbol to symbol on both sides (ids, dates in load order) have
// no equal values within a side, so one merge of both lists numbers B's values: no join, and
// no memory but B's numbers. Values are equal as the join's plain numbers are (by number).
// False when either side does not rise.
//
// A long list is merged in parts on all cores: each part of B from where its first number
// would stand in A, A's numbers up to where the next part starts. Every number of both sides is
// still checked to rise, within the parts and across their ends.
bool MergeRisingNumbers(const TFieldValues& va, const TFieldValues& vb, TFieldMap& m)
{
    const uint8_t type = va.Field().Kinds.FFieldType;
    auto number = [type](const TFieldValues& v, int32_t s, double& x) {
        return v.Type(s) == type && v.Number(s, x) && !std::isnan(x);
    };
    const int32_t na = va.Count(), nb = vb.Count();
    // B's symbols [j0, j1) against A's [i0, i1), where no number of A before i0 or from i1 on
    // can equal one of them if both sides rise. B's ids as runs: a field that does not rise
    // fails at its first fall having allocated next to nothing.
    auto merge = [&](int32_t j0, int32_t j1, int32_t i0, int32_t i1, TPartIds& out) {
        int32_t i = i0;
        double x = 0, lastA = -HUGE_VAL, lastB = -HUGE_VAL;
        // A's next number, checked to rise; false at a fall or a value that is no plain number.
        auto readA = [&] {
            if (!number(va, i, x) || !(x > lastA))
                return false;
            lastA = x;
            return true;
        };
        if (i < i1 && !readA())
            return false;
        for (int32_t j = j0; j < j1; ++j) {
            double y;
            if (!number(vb, j, y) || !(y > lastB))
                return false;
            lastB = y;
            while (i < i1 && x < y)
                if (++i < i1 && !readA())
                    return false;
            if (i < i1 && x == y) {
                out.Add(uint32_t(i));
                if (++i < i1 && !readA())
                    return false;
            } else {
                out.Add(uint32_t(na) + uint32_t(j));
            }
        }
        while (i < i1)
            if (++i < i1 && !readA())
                return false;
        return true;
    };
    constexpr int32_t PartFrom = 1 << 20;
    const int32_t parts = nb >= PartFrom ? int32_t(WorkerThreads()) : 1;
    std::vector<int32_t> jFrom(size_t(parts) + 1), iFrom(size_t(parts) + 1);
    jFrom[size_t(parts)] = nb;
    iFrom[size_t(parts)] = na;
    for (int32_t p = 1; p < parts; ++p) {
        const int32_t j = int32_t(int64_t(p) * nb / parts);
        double y;
        if (!number(vb, j, y))
            return false;
        // The first of A's numbers not below y, were A rising (checked by the merges).
        int32_t lo = iFrom[size_t(p) - 1], hi = na;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            double x;
            if (!number(va, mid, x))
                return false;
            if (x < y)
                lo = mid + 1;
            else
                hi = mid;
        }
        jFrom[size_t(p)] = j;
        iFrom[size_t(p)] = lo;
    }
    std::vector<char> ok(size_t(parts), 0);
    std::vector<TPartIds> runs(size_t(parts), TPartIds(0)); // each part's, moved in when done
    RunOnThreads(int64_t(parts), [&](int64_t p) {
        const size_t q = size_t(p);
        TPartIds own(size_t(jFrom[q + 1] - jFrom[q])); // not in the shared vector: the parts would share cache lines
        ok[q] = merge(jFrom[q], jFrom[q + 1], iFrom[q], iFrom[q + 1], own);
        runs[q] = std::move(own);
    });
    auto rises = [&](const TFieldValues& v, int32_t s) { // symbol s - 1 below symbol s
        double x, y;
        return number(v, s - 1, x) && number(v, s, y) && x < y;
    };
    for (int32_t p = 0; p < parts; ++p) {
        if (!ok[size_t(p)])
            return false;
        const int32_t i = iFrom[size_t(p)];
        if (p > 0 && (!rises(vb, jFrom[size_t(p)]) || (i > 0 && i < na && !rises(va, i))))
            return false;
    }
    m.a.clear();
    JoinParts(runs, m);
    return true;
}

constexpr uint32_t NoMatch = 0xFFFFFFFFu;

// The bytes of a symbol as the file has them; empty when its text is not made from them alone
// (a text of its own) or it runs past the table.
std::string_view SymbolBytes(const TQvdField& f, int32_t s)
{
    if (f.Values->HasStoredText(s))
        return {};
    const TCArray& raw = f.ValuesBuffer();
    const int32_t rec = f.Values->RecordId(s);
    if (rec < 0)
        return {};
    const size_t n = QvdSymbolExtent(raw.data(), raw.size(), size_t(rec));
    return {reinterpret_cast<const char*>(raw.data()) + rec, n};
}

// A field's symbol table as a walk reads it, in order: through a window read from the file where
// the table is mapped, so that its pages are neither mapped nor handed back.
class TTableWindow {
public:
    explicit TTableWindow(const TCArray& table) : FTable(table) {}
    // The most one At gives, and the least it reads: large enough for the kernel to copy at full
    // speed, small enough to stay in the core's cache.
    static constexpr size_t Piece = size_t(256) << 10;
    // Bytes [from, from + n) of the table, n <= Piece, valid until the next call.
    const uint8_t* At(size_t from, size_t n)
    {
        if (FDirect || (from >= FStart && from + n <= FEnd))
            return FDirect ? FTable.data() + from : FBytes.data() + (from - FStart);
        const size_t want = std::min(Piece, FTable.size() - from);
        FBytes.resize(want);
        if (!ReadMappedBytes(FTable.data() + from, want, FBytes.data())) {
            FDirect = true; // not mapped, or the file's bytes are not to be had: the table itself
            return FTable.data() + from;
        }
        FStart = from;
        FEnd = from + want;
        return FBytes.data();
    }

private:
    const TCArray& FTable;
    std::vector<uint8_t> FBytes;
    size_t FStart = 0, FEnd = 0;
    bool FDirect = false;
};

// Bytes [a0, a0 + n) of one table equal to [b0, b0 + n) of the other.
bool SameBytes(TTableWindow& a, size_t a0, TTableWindow& b, size_t b0, size_t n)
{
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, TTableWindow::Piece);
        if (std::memcmp(a.At(a0 + done, k), b.At(b0 + done, k), k) != 0)
            return false;
        done += k;
    }
    return true;
}

// B's dictionary as A's in the same order with some values left out and some added (a later
// extract of the same source, a copy saved after edits): walked side by side, most of B's
// symbols meet A's of the same bytes, which are the same values where both fields are shown
// alike. al: the runs of B's symbols met, in B's order, with A's symbols for them. False when
// too few meet for the walk to pay (the values are then joined as a whole).
//
// A long dictionary is walked in parts on all cores, each from an anchor: a symbol of B met in
// A near where its share of B lies. A symbol of B that a part's walk does not meet is looked
// up in A afterwards like any other, so the parts give the same values as one walk would.
struct TMatched {
    uint32_t j, k, n; // B's symbols [j, j + n) are A's [k, k + n)
};
using TMatches = std::vector<TMatched>;

// B's symbols [j, j + n) met as A's [k, k + n).
void AddMatch(TMatches& to, size_t j, size_t k, size_t n = 1)
{
    if (!to.empty() && size_t(to.back().j) + to.back().n == j && size_t(to.back().k) + to.back().n == k)
        to.back().n += uint32_t(n);
    else
        to.push_back({uint32_t(j), uint32_t(k), uint32_t(n)});
}

bool AlignSymbols(const TQvdField& fa, const TQvdField& fb, TMatches& al)
{
    const size_t na = size_t(fa.Values->Count()), nb = size_t(fb.Values->Count());
    al.clear();
    // Symbols that lie back to back on both sides and follow alike are told by their bytes in
    // runs (a symbol's bytes say where it ends, so equal runs from one start are equal symbols).
    const bool runs = !fa.Values->StoresTexts() && !fb.Values->StoresTexts();
    const std::pair<int32_t, size_t> backA = fa.Values->BackToBack(), backB = fb.Values->BackToBack();
    const size_t inRowA = size_t(backA.first), endA = backA.second, inRowB = size_t(backB.first), endB = backB.second;
    auto startOf = [](const TQvdField& f, size_t id, size_t count, size_t end) {
        return id < count ? size_t(f.Values->RecordId(int32_t(id))) : end;
    };
    auto extendIn = [&](TTableWindow& winA, TTableWindow& winB, size_t j, size_t k, size_t most) -> size_t {
        if (!runs || j >= inRowB || k >= inRowA)
            return 0;
        most = std::min({most, inRowB - j, inRowA - k});
        size_t done = 0;
        for (size_t step = 16; done < most; step = std::min<size_t>(step * 2, 4096)) {
            const size_t n = std::min(step, most - done);
            const size_t b0 = startOf(fb, j + done, inRowB, endB), b1 = startOf(fb, j + done + n, inRowB, endB);
            const size_t a0 = startOf(fa, k + done, inRowA, endA), a1 = startOf(fa, k + done + n, inRowA, endA);
            if (b1 - b0 != a1 - a0 || !SameBytes(winA, a0, winB, b0, a1 - a0))
                break;
            done += n;
        }
        return done;
    };
    auto walk = [&](size_t from, size_t to, size_t at, size_t unmatched, TMatches& out) {
        size_t current = SIZE_MAX;
        std::string_view bj;
        TTableWindow winA(fa.ValuesBuffer()), winB(fb.ValuesBuffer());
        auto extend = [&](size_t j, size_t k, size_t most) { return extendIn(winA, winB, j, k, most); };
        return WalkBeside(
            na, nb, unmatched,
            [&](size_t j, size_t k) {
                if (j != current) {
                    current = j;
                    bj = SymbolBytes(fb, int32_t(j));
                }
                return !bj.empty() && SymbolBytes(fa, int32_t(k)) == bj;
            },
            [&](size_t j, size_t k, size_t n = 1) { AddMatch(out, j, k, n); }, from, to, at, extend);
    };
    const size_t unmatched = nb / 4 + 64;
    constexpr size_t PartFrom = size_t(1) << 20, Around = 65536, Tries = 64, InARow = 8;
    const size_t parts = std::min<size_t>(WorkerThreads(), nb / (PartFrom / 4));
    if (nb < PartFrom || parts < 2)
        return nb - walk(0, nb, 0, unmatched, al) <= unmatched;
    std::vector<size_t> matched(parts, 0);
    std::vector<TMatches> met(parts);
    RunOnThreads(int64_t(parts), [&](int64_t p) {
        const size_t first = size_t(p) * nb / parts, to = size_t(p + 1) * nb / parts;
        size_t from = first, at = 0;
        // The anchor: the first of a few symbols in a row, then of symbols spread over the part,
        // met in A around its place. The symbols before it are left to the look-up.
        bool found = p == 0;
        for (size_t t = 0; t < Tries && !found; ++t) {
            from = t < InARow ? first + t : first + InARow + (t - InARow) * ((to - first) / (Tries - InARow));
            if (from >= to)
                break;
            const std::string_view bj = SymbolBytes(fb, int32_t(from));
            const size_t guess = size_t(double(from) * double(na) / double(nb));
            const size_t end = std::min(na, guess + Around);
            for (size_t k = guess > Around ? guess - Around : 0; k < end && !found; ++k)
                if (!bj.empty() && SymbolBytes(fa, int32_t(k)) == bj)
                    found = true, at = k;
        }
        if (found)
            matched[size_t(p)] = walk(from, to, at, (to - from) / 4 + 64, met[size_t(p)]);
    });
    for (const TMatches& part : met) // the parts are B's symbols in order
        al.insert(al.end(), part.begin(), part.end());
    const size_t total = std::accumulate(matched.begin(), matched.end(), size_t(0));
    return nb - total <= unmatched;
}

// For each wanted value (its key and symbol, sorted by key) the smallest symbol of A of the same
// value, or NoMatch: A read once on all cores, most of its values passed over by a filter of
// the wanted keys. The wanted symbols are of `of` (A itself when null).
std::vector<uint32_t> FindInA(const TFieldValues& va, const std::vector<std::pair<uint64_t, uint32_t>>& loose,
                              const TFieldValues* of = nullptr)
{
    const TFieldValues& vb = of ? *of : va;
    const uint32_t na = uint32_t(va.Count());
    size_t bits = 64;
    while (bits < loose.size() * 16)
        bits *= 2;
    std::vector<uint64_t> filter(bits / 64, 0);
    auto bit = [&](uint64_t k) { return std::pair{size_t(k & (bits - 1)) >> 6, k & 63}; };
    for (const auto& [k, j] : loose) {
        const auto [w, b] = bit(k);
        filter[w] |= uint64_t(1) << b;
    }
    std::vector<uint32_t> inA(loose.size(), NoMatch);
    std::mutex found;
    constexpr uint32_t Chunk = 1 << 16;
    RunOnThreads(int64_t((na + Chunk - 1) / Chunk), [&](int64_t c) {
        std::string sa, sb;
        std::vector<std::pair<size_t, uint32_t>> hits;
        const uint32_t end = std::min<uint32_t>(na, uint32_t(c + 1) * Chunk);
        for (uint32_t e = uint32_t(c) * Chunk; e < end; ++e) {
            const uint64_t k = va.Hash(int32_t(e), sa);
            const auto [w, b] = bit(k);
            if (((filter[w] >> b) & 1) == 0)
                continue;
            for (auto it = std::lower_bound(loose.begin(), loose.end(), std::pair{k, 0u});
                 it != loose.end() && it->first == k; ++it)
                if (TFieldValues::Same(va, int32_t(e), vb, int32_t(it->second), sa, sb))
                    hits.emplace_back(size_t(it - loose.begin()), e);
        }
        std::lock_guard lock(found);
        for (const auto& [u, e] : hits)
            inA[u] = std::min(inA[u], e);
    });
    return inA;
}

// B's symbols the walk left: each is looked for among all of A's values (A read once, on all
// cores, most values passed over by a filter of the few keys); the rest are B's own, equal ones
// numbered as the first of them. B's ids then follow the runs met, as runs where A's symbols
// are their own ids.
void ResolveUnaligned(const TFieldValues& va, const TFieldValues& vb, const TMatches& al, TFieldMap& m)
{
    const uint32_t na = uint32_t(va.Count()), nb = uint32_t(vb.Count());
    std::vector<uint32_t> left; // B's symbols between the runs met, in order
    uint32_t next = 0;
    for (const TMatched& r : al) {
        for (uint32_t j = next; j < r.j; ++j)
            left.push_back(j);
        next = r.j + r.n;
    }
    for (uint32_t j = next; j < nb; ++j)
        left.push_back(j);
    std::vector<uint32_t> leftIds(left.size());
    if (!left.empty()) {
        auto idOf = [&](uint32_t j) -> uint32_t& {
            return leftIds[size_t(std::lower_bound(left.begin(), left.end(), j) - left.begin())];
        };
        std::vector<std::pair<uint64_t, uint32_t>> loose; // key, B's symbol
        std::string scratch;
        for (const uint32_t j : left)
            loose.emplace_back(vb.Hash(int32_t(j), scratch), j);
        std::sort(loose.begin(), loose.end());
        const std::vector<uint32_t> inA = FindInA(va, loose, &vb);
        std::string sx, sy;
        for (size_t u = 0, run = 0; u < loose.size(); ++u) {
            if (u == 0 || loose[u].first != loose[u - 1].first)
                run = u;
            const uint32_t j = loose[u].second;
            if (inA[u] != NoMatch) {
                idOf(j) = m.IdA(inA[u]);
                continue;
            }
            idOf(j) = na + j;
            for (size_t w = run; w < u; ++w) {
                if (inA[w] == NoMatch && TFieldValues::Same(vb, int32_t(loose[w].second), vb, int32_t(j), sx, sy)) {
                    idOf(j) = idOf(loose[w].second);
                    break;
                }
            }
        }
    }
    size_t u = 0;
    // A's equal values numbered alike, or matches too scattered for runs to be worth it: B's
    // ids as a column.
    if (!m.a.empty() || !TIdRuns::Pay(al.size(), nb)) {
        m.b.resize(nb);
        for (const TMatched& r : al)
            for (uint32_t t = 0; t < r.n; ++t)
                m.b[r.j + t] = m.IdA(r.k + t);
        for (; u < left.size(); ++u)
            m.b[left[u]] = leftIds[u];
        return;
    }
    TIdRuns runs;
    auto leftUpTo = [&](uint32_t end) {
        for (; u < left.size() && left[u] < end; ++u)
            runs.Add(leftIds[u]);
    };
    for (const TMatched& r : al) {
        leftUpTo(r.j);
        runs.Add(m.IdA(r.k), r.n); // A's symbols are their own ids
    }
    leftUpTo(nb);
    m.SetB(std::move(runs));
}

} // namespace

bool ByNumbers(const TQvdField& fa, const TQvdField& fb)
{
    return !ComparedAsTexts(fa, fb) && PlainNumbers(fa) && PlainNumbers(fb) &&
           fa.Kinds.FFieldType == fb.Kinds.FFieldType && fa.Kinds.IsDate == fb.Kinds.IsDate;
}

// A join over the values of both dictionaries (or of A's alone when B has the same): as many
// steps as they have values, in buckets on all cores. Plain numbers on both sides, shown alike,
// are equal when their numbers are; other values are keyed by a hash and told apart by value.
void MapField(const TQvdField& fa, const TQvdField& fb, TFieldMap& m, bool groupA)
{
    m.a.clear();
    m.b.clear();
    m.bRuns = {};
    m.moved.clear();
    m.bAsA = SameDictionary(fa, fb);
    const bool textOnly = ComparedAsTexts(fa, fb);
    const TFieldValues va(fa, textOnly), vb(fb, textOnly);
    const uint32_t na = uint32_t(va.Count()), nb = m.bAsA ? 0 : uint32_t(vb.Count());
    const bool plain = !textOnly && PlainNumbers(fa) && (m.bAsA || ByNumbers(fa, fb));
    if (plain && !m.bAsA && MergeRisingNumbers(va, vb, m))
        return;
    auto value = [&](uint32_t e) { return e < na ? std::pair{&va, int32_t(e)} : std::pair{&vb, int32_t(e - na)}; };
    auto keys = [&](bool numbers, uint32_t from, uint32_t to, std::vector<TKeyedEntry>& out) {
        std::string scratch;
        for (uint32_t e = from; e < to; ++e) {
            const auto [v, s] = value(e);
            double x;
            if (!numbers)
                out.push_back({v->Hash(s, scratch), e});
            else if (v->Type(s) != v->Field().Kinds.FFieldType || !v->Number(s, x) || std::isnan(x))
                return false;
            else
                out.push_back({NumberKey(x), e});
        }
        return true;
    };
    auto same = [&](uint32_t x, uint32_t y) {
        thread_local std::string scratchX, scratchY;
        const auto [vx, sx] = value(x);
        const auto [vy, sy] = value(y);
        return TFieldValues::Same(*vx, sx, *vy, sy, scratchX, scratchY);
    };
    // Aligned: only A's values are grouped, and B's symbols follow their partners.
    TMatches al;
    const bool aligned = !m.bAsA && !textOnly && fa.Kinds.IsDate == fb.Kinds.IsDate && AlignSymbols(fa, fb, al);
    const uint32_t joined = aligned ? na : na + nb;
    std::vector<std::pair<uint32_t, uint32_t>> merges;
    using namespace std::placeholders;
    // Left apart, B's symbols follow A's as they stand; the rows that differ are looked at again.
    m.apart = !groupA && (aligned || m.bAsA);
    if (!m.apart && (!plain || !GroupEqualValues(joined, std::bind(keys, true, _1, _2, _3), nullptr, merges)))
        GroupEqualValues(joined, std::bind(keys, false, _1, _2, _3), same, merges);
    m.a.clear();
    if (!m.bAsA && !aligned) {
        m.b.resize(nb);
        std::iota(m.b.begin(), m.b.end(), na);
    }
    for (const auto& [later, first] : merges) {
        if (later < na) {
            if (m.a.empty()) {
                m.a.resize(na);
                std::iota(m.a.begin(), m.a.end(), 0u);
            }
            m.a[later] = first;
        } else {
            m.b[later - na] = first;
        }
    }
    if (aligned)
        ResolveUnaligned(va, vb, al, m);
}

namespace {
// out[j] = id(symbols[j]) for j < n, whole pieces through a buffer of their own: out may be
// symbols, and the compiler takes vector steps only in a loop that cannot store where it reads,
// of a count it knows.
template <class Id>
[[gnu::always_inline]] inline void InPieces(const uint32_t* symbols, size_t n, uint32_t* out, const Id& id)
{
    constexpr size_t Piece = 256;
    uint32_t piece[Piece];
    size_t from = 0;
    for (; from + Piece <= n; from += Piece) {
        for (size_t j = 0; j < Piece; ++j)
            piece[j] = id(symbols[from + j]);
        std::memcpy(out + from, piece, sizeof piece);
    }
    for (; from < n; ++from)
        out[from] = id(symbols[from]);
}

// Ids of n symbols through a column of them, Null (and any symbol past the column) as Null.
// Without a branch: every symbol looks up one in range, so the compiler may gather eight at a
// time.
LUMO_ALSO_FOR_X86_64_V3
void IdsThrough(const std::vector<uint32_t>& ids, const uint32_t* symbols, size_t n, uint32_t* out)
{
    if (ids.empty()) { // no symbols: every one read is Null
        std::fill_n(out, n, NullId);
        return;
    }
    const uint32_t* column = ids.data();
    const uint32_t last = uint32_t(ids.size() - 1);
    InPieces(symbols, n, out, [&](uint32_t s) {
        const uint32_t id = column[std::min(s, last)];
        return s <= last ? id : NullId;
    });
}

// Ids of symbols as runs: a symbol's id is the symbol shifted by its run's shift, summed from
// the steps of the runs starting at or below it (starts past the last run are NullSymbol).
template <size_t Starts>
struct TRunSteps {
    uint32_t starts[Starts], steps[Starts], shift;
};
template <size_t Starts>
LUMO_ALSO_FOR_X86_64_V3 void IdsOfRuns(const TRunSteps<Starts> runs, const uint32_t* symbols, size_t n, uint32_t* out)
{
    InPieces(symbols, n, out, [&](uint32_t s) {
        uint32_t id = s + runs.shift;
        for (size_t r = 0; r < Starts; ++r)
            id += s >= runs.starts[r] ? runs.steps[r] : 0;
        return s == NullSymbol ? NullId : id;
    });
}
} // namespace

void TIdRuns::MapFew(const uint32_t* symbols, size_t n, uint32_t* out) const
{
    if (FRuns.empty()) {
        std::fill_n(out, n, NullId);
        return;
    }
    // Every run but the first starts a step; the first starts at symbol 0 (Add's first run).
    TRunSteps<FewRuns - 1> runs;
    std::fill_n(runs.starts, FewRuns - 1, NullSymbol);
    std::fill_n(runs.steps, FewRuns - 1, 0u);
    runs.shift = FRuns[0].base - FRuns[0].from;
    for (size_t r = 1; r < FRuns.size(); ++r) {
        runs.starts[r - 1] = FRuns[r].from;
        runs.steps[r - 1] = (FRuns[r].base - FRuns[r].from) - (FRuns[r - 1].base - FRuns[r - 1].from);
    }
    if (FRuns.size() <= 2)
        IdsOfRuns(TRunSteps<1>{{runs.starts[0]}, {runs.steps[0]}, runs.shift}, symbols, n, out);
    else
        IdsOfRuns(runs, symbols, n, out);
}

void TFieldMap::Ids(bool sideA, const uint32_t* symbols, size_t n, uint32_t* out) const
{
    static_assert(NullSymbol == NullId);
    if (!moved.empty()) {
        for (size_t j = 0; j < n; ++j)
            out[j] = sideA ? IdA(symbols[j]) : IdB(symbols[j]);
    } else if (sideA || bAsA) {
        if (!a.empty())
            IdsThrough(a, symbols, n, out);
        else if (out != symbols) // A's symbols are their own ids
            std::copy(symbols, symbols + n, out);
    } else if (bRuns.Empty()) {
        IdsThrough(b, symbols, n, out);
    } else {
        bRuns.Map(symbols, n, out);
    }
}

void TFieldMap::SetB(TIdRuns&& runs)
{
    if (TIdRuns::Pay(runs.Runs(), runs.Count())) {
        b.clear();
        bRuns = std::move(runs);
    } else {
        b = runs.Dense();
        bRuns = {};
    }
}

void GroupSymbolsOfA(const TQvdField& fa, const std::vector<uint32_t>& symbols, TFieldMap& m)
{
    if (symbols.empty())
        return;
    const TFieldValues va(fa);
    std::vector<std::pair<uint64_t, uint32_t>> wanted; // key, symbol
    std::string scratch;
    for (const uint32_t s : symbols)
        wanted.emplace_back(va.Hash(int32_t(s), scratch), s);
    std::sort(wanted.begin(), wanted.end());
    const std::vector<uint32_t> smallest = FindInA(va, wanted);
    for (size_t w = 0; w < wanted.size(); ++w)
        if (smallest[w] < wanted[w].second)
            m.moved[wanted[w].second] = smallest[w];
}

} // namespace lumo
