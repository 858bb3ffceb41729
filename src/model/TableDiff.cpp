#include "model/TableDiff.h"

#include "foundation/FileMapping.h"

#include <charconv>
#include <cstring>
#include <functional>

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <queue>
#include <tuple>

#include "foundation/BigAllocator.h"
#include "foundation/FileMapping.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "model/DiffMerge.h"
#include "model/DiffValues.h"
#include "model/FieldValues.h"

namespace lumo {

namespace {
constexpr int64_t RowChunk = 65536;
// The parts a walk over both sides' rows is cut into, each with figures of its own, on all cores.
constexpr size_t WalkParts = 64;
// A row's two hashes: of its key fields' ids (of every field without keys), and of all ids,
// each id i of the row mixed in turn.
constexpr uint64_t RowKeySeed = 0x243f6a8885a308d3ull, RowFullSeed = 0x13198a2e03707344ull;
inline uint64_t MixKey(uint64_t key, uint64_t id) { return HashMix(key ^ (id + 0x9e3779b97f4a7c15ull)); }
inline uint64_t MixFull(uint64_t full, uint64_t id, size_t i) { return HashMix(full + id * 0xc2b2ae3d27d4eb4full + i); }

struct TCancelled {};

// One row's place in the comparison, 16 bytes: its hashes and its number. Rows with both hashes
// equal are taken as equal (96 bits); rows that differ are read again to tell how.
struct TRowHash {
    uint64_t key;  // hash of the key fields (of every compared field without keys)
    uint32_t full; // second hash of every field, keys and compared
    uint32_t row;
    bool operator<(const TRowHash& o) const { return key != o.key ? key < o.key : full != o.full ? full < o.full : row < o.row; }
};
static_assert(sizeof(TRowHash) == 16);

constexpr unsigned SortBits = 12;
constexpr size_t SortBucketCount = size_t(1) << SortBits;
inline size_t SortBucket(uint64_t key) { return size_t(key >> (64 - SortBits)); }

// Sorts each bucket [start[b], start[b + 1]) of hashes spread by SortBucket, on all cores.
void SortBuckets(BigVector<TRowHash>& h, const std::vector<size_t>& start)
{
    RunOnThreads(64, [&](int64_t part) {
        for (size_t b = SortBucketCount * size_t(part) / 64; b < SortBucketCount * size_t(part + 1) / 64; ++b)
            std::sort(h.begin() + ptrdiff_t(start[b]), h.begin() + ptrdiff_t(start[b + 1]));
    });
}

// Sorts row hashes: first spread in place by the top bits of their key (an American flag sort's
// first pass), then each bucket, small enough for the cache, sorted on its own. A sort of the
// whole array would miss the cache at every level.
void SortHashes(BigVector<TRowHash>& h)
{
    constexpr size_t Buckets = SortBucketCount;
    auto digit = [](const TRowHash& x) { return SortBucket(x.key); };
    std::vector<size_t> start(Buckets + 1, 0), next(Buckets);
    for (const TRowHash& x : h)
        ++start[digit(x) + 1];
    for (size_t b = 0; b < Buckets; ++b)
        start[b + 1] += start[b];
    std::copy(start.begin(), start.end() - 1, next.begin());
    for (size_t b = 0; b < Buckets; ++b) {
        while (next[b] < start[b + 1]) {
            TRowHash x = h[next[b]];
            for (size_t d = digit(x); d != b; d = digit(x))
                std::swap(x, h[next[d]++]);
            h[next[b]++] = x;
        }
    }
    SortBuckets(h, start);
}

// Rows left by the walk in order past which A's values are grouped whole instead of for those
// rows alone.
size_t MostRowsLeft(size_t rowsA, size_t rowsB) { return (rowsA + rowsB) / 8 + 4096; }

// Which rows of a side a walk paired, a bit each: the few left are found a word at a time.
class TPaired {
public:
    explicit TPaired(size_t rows) : FRows(rows), FWords((rows + 63) / 64, 0) {}
    void Set(size_t row) { FWords[row >> 6] |= uint64_t(1) << (row & 63); }
    size_t Unpaired() const
    {
        size_t paired = 0;
        for (const uint64_t w : FWords)
            paired += size_t(std::popcount(w));
        return FRows - paired;
    }
    // use(row) for each row not paired, in order.
    template <class Use> void ForEachUnpaired(const Use& use) const
    {
        for (size_t i = 0; i < FWords.size(); ++i) {
            uint64_t left = ~FWords[i];
            if (i + 1 == FWords.size() && FRows % 64)
                left &= (uint64_t(1) << (FRows % 64)) - 1; // no rows past the last
            for (; left; left &= left - 1)
                use(i * 64 + size_t(std::countr_zero(left)));
        }
    }

private:
    size_t FRows;
    std::vector<uint64_t> FWords;
};

// Without keys, rows that follow each other alike on both sides (a later extract of the same
// source, a copy with a few rows changed) pair off as they stand, in one walk beside each
// other like the dictionaries' (DiffValues.cpp); only the rest are sorted. Of several equal
// rows, which are left over may then differ from what the sorted walk alone leaves: the
// counts are the same, and rows are a multiset. The walk goes by one 64-bit hash a row (of
// every field), 8 bytes a row instead of a full row hash's 16: a false pair needs two rows a
// few places apart to meet in 64 bits. It returns which rows of A and of B it paired.
std::pair<TPaired, TPaired> PairInOrder(const BigVector<uint64_t>& ka, const BigVector<uint64_t>& kb)
{
    TPaired pairedA(ka.size()), pairedB(kb.size());
    WalkBeside(
        ka.size(), kb.size(), MostRowsLeft(ka.size(), kb.size()), [&](size_t j, size_t k) { return ka[k] == kb[j]; },
        [&](size_t j, size_t k) {
            pairedA.Set(k);
            pairedB.Set(j);
        });
    return {std::move(pairedA), std::move(pairedB)};
}

// The rows not paired, with their key hashes (the rest is hashed later); sized once, since
// growing it would touch fresh memory at every step.
BigVector<TRowHash> RowsLeft(const BigVector<uint64_t>& keys, const TPaired& paired)
{
    BigVector<TRowHash> h(paired.Unpaired());
    size_t n = 0;
    paired.ForEachUnpaired([&](size_t k) { h[n++] = TRowHash{keys[k], 0, uint32_t(k)}; });
    return h;
}

// Keeps the hashes of the rows not paired, in place.
void KeepUnpaired(BigVector<TRowHash>& h, const TPaired& paired)
{
    size_t n = 0;
    paired.ForEachUnpaired([&](size_t k) { h[n++] = h[k]; });
    h.resize(n);
}

class TComparison {
public:
    TComparison(const TDatArray& a, const TDatArray& b, const TDiffOptions& o, TTableDiff& r)
        : FA(a), FB(b), FOpt(o), FR(r), FRowsA(a), FRowsB(b)
    {
    }
    void Run();

private:
    struct TFound {
        int64_t onlyA = 0, onlyB = 0, changed = 0, dupA = 0, dupB = 0;
        // The first differences by row: a heap of the best MaxDifferences, the last on top.
        std::vector<std::tuple<int64_t, int, int64_t, int64_t>> heap;
    };
    void ResolveFields();
    void MapValues(bool groupA);
    std::pair<BigVector<TRowHash>, BigVector<TRowHash>> RowsLeftHashed(BigVector<uint64_t>& ka, BigVector<uint64_t>& kb);
    void GroupSymbolsOfRows(const std::vector<size_t>& apart, const BigVector<TRowHash>& ha,
                            const BigVector<TRowHash>& hb);
    void CheckCancel() const
    {
        if (FOpt.Cancel && FOpt.Cancel->load(std::memory_order_relaxed))
            throw TCancelled{};
    }
    void ReadIds(bool sideA, int64_t row, std::vector<uint32_t>& symbols, std::vector<uint32_t>& ids) const;
    void HashBlock(bool sideA, int64_t from, int64_t n, bool fullToo, std::vector<uint32_t>& symbols,
                   std::vector<uint64_t>& key, std::vector<uint64_t>& full) const;
    template <class Use> void HashChunk(bool sideA, size_t c, bool fullToo, const Use& use) const;
    size_t Chunks(bool sideA) const;
    BigVector<TRowHash> HashRows(bool sideA);
    BigVector<uint64_t> RowKeys(bool sideA);
    void RehashRows(bool sideA, BigVector<TRowHash>& h) const;
    BigVector<TRowHash> SortedHashRows(bool sideA);
    void Walk(const BigVector<TRowHash>& ha, const BigVector<TRowHash>& hb);
    // The field rows may pair off by in a merge (FMaps' index): the key, or without keys a
    // field whose every row holds a value of its own, rising on both sides as far as their first
    // rows tell; SIZE_MAX for none.
    size_t RisingField() const;
    // Rows by field keyAt in rising order on both sides, paired in a merge; false, with nothing
    // found, where the key does not rise after all.
    bool MergeByKey(size_t keyAt);
    // The fields whose A's equal values were left apart (FMaps' indexes).
    std::vector<size_t> ApartFields() const;
    // Those fields mapped again with them grouped.
    void GroupApartWhole(const std::vector<size_t>& apart);
    // The parts' figures and first differences into the result.
    void Collect(const std::vector<TFound>& found);
    void WalkRange(const TRowHash* a, const TRowHash* aEnd, const TRowHash* b, const TRowHash* bEnd, TFound& f) const;
    void Matched(const std::vector<int64_t>& ra, const std::vector<int64_t>& rb, TFound& f) const;
    void PairRows(const std::vector<int64_t>& ra, const std::vector<int64_t>& rb, size_t width, TFound& f) const;
    static void Record(TFound& f, TDiffKind kind, int64_t rowA, int64_t rowB, size_t max);
    void Describe(TRowDifference& d) const;
    // Field i's values of A's symbol sa and B's sb are one value although their ids differ (A's
    // equal values were left apart).
    bool SameApart(size_t i, uint32_t sa, uint32_t sb) const;

    const TDatArray &FA, &FB;
    const TDiffOptions& FOpt;
    TTableDiff& FR;
    TDatArray::TRowSymbols FRowsA, FRowsB;
    std::vector<TFieldMap> FMaps; // the keys, then the compared fields
    size_t FKeys = 0;
};

// Display columns by name; the first of a name counts.
std::vector<std::pair<std::string, int32_t>> Columns(const TDatArray& dd)
{
    std::vector<std::pair<std::string, int32_t>> cols;
    for (int32_t c = 0; c < dd.FieldsCount(); ++c) {
        const std::string& n = dd.FieldName(c);
        if (std::none_of(cols.begin(), cols.end(), [&](const auto& p) { return p.first == n; }))
            cols.emplace_back(n, c);
    }
    return cols;
}

int32_t Find(const std::vector<std::pair<std::string, int32_t>>& cols, const std::string& name)
{
    for (const auto& [n, c] : cols)
        if (n == name)
            return c;
    return -1;
}
} // namespace

const char* DiffKindName(TDiffKind k)
{
    return k == dkOnlyInA ? "only_in_a" : k == dkOnlyInB ? "only_in_b" : "changed";
}

std::string FieldKind(const TQvdField& f)
{
    if (!TFieldValues::HasSymbols(f) || f.Values->Count() == 0)
        return {};
    // Symbols of one type and no text of their own are all numbers or all texts.
    if (f.Kinds.FFieldTypeStable && !f.Values->StoresTexts())
        return f.Kinds.FFieldType == qstText ? "texts" : f.Kinds.IsDate ? "dates" : "numbers";
    const TFieldValues v(f);
    // A value with a number is a date in a date field, else a number (a dual among them).
    bool numbers = false, texts = false;
    for (int32_t s = 0; s < v.Count() && !(numbers && texts); ++s) {
        double x;
        (v.Number(s, x) ? numbers : texts) = true;
    }
    if (numbers && texts)
        return "mixed";
    return texts ? "texts" : f.Kinds.IsDate ? "dates" : "numbers";
}

namespace {
void TComparison::ResolveFields()
{
    const auto colsA = Columns(FA), colsB = Columns(FB);
    for (const auto& [n, c] : colsA)
        if (Find(colsB, n) < 0)
            FR.OnlyInA.push_back(n);
    for (const auto& [n, c] : colsB)
        if (Find(colsA, n) < 0)
            FR.OnlyInB.push_back(n);
    auto add = [&](const std::string& name) {
        const int32_t ca = Find(colsA, name), cb = Find(colsB, name);
        if (ca < 0 || cb < 0)
            throw ELumo("No field named '" + name + "' in " + (ca < 0 ? "the first table" : "the second table"));
        for (const TFieldMap& m : FMaps)
            if (m.name == name)
                return; // named twice, or a key among the fields
        TFieldMap m;
        m.name = name;
        m.colA = ca;
        m.colB = cb;
        FMaps.push_back(std::move(m));
    };
    for (const std::string& k : FOpt.Keys)
        add(k);
    FKeys = FMaps.size();
    FR.FieldsChosen = !FOpt.Fields.empty();
    if (FR.FieldsChosen) {
        for (const std::string& f : FOpt.Fields)
            add(f);
    } else {
        for (const auto& [n, c] : colsA)
            if (Find(colsB, n) >= 0)
                add(n);
    }
    // The kinds of both sides, one field an item on all cores.
    std::vector<std::pair<std::string, std::string>> kinds(FMaps.size());
    RunOnThreads(int64_t(FMaps.size()), [&](int64_t i) {
        const TFieldMap& m = FMaps[size_t(i)];
        kinds[size_t(i)] = {FieldKind(*FA.FP[size_t(m.colA)]), FieldKind(*FB.FP[size_t(m.colB)])};
    });
    for (size_t i = 0; i < FMaps.size(); ++i) {
        (i < FKeys ? FR.Keys : FR.Compared).push_back(FMaps[i].name);
        const auto& [ka, kb] = kinds[i];
        if (!ka.empty() && !kb.empty() && ka != kb)
            FR.ChangedKind.push_back({FMaps[i].name, ka, kb});
    }
}

void TComparison::MapValues(bool groupA)
{
    // One field a chunk, on all cores.
    FormatRowsInOrder(
        int64_t(FMaps.size()), 1,
        [&](int64_t from, int64_t to, std::string&) {
            for (int64_t i = from; i < to; ++i) {
                CheckCancel();
                TFieldMap& m = FMaps[size_t(i)];
                if (m.byNumber)
                    continue;
                const TMoxBinaryTree& a = *FA.FP[size_t(m.colA)]->Values;
                const TMoxBinaryTree& b = *FB.FP[size_t(m.colB)]->Values;
                MapField(*FA.FP[size_t(m.colA)], *FB.FP[size_t(m.colB)], m, groupA);
                // The rows are compared by the ids the values map to: the symbol tables' pages
                // read for them are handed back (the few shown are read again).
                ReleaseMappedPages(a.ValuesBuffer().data(), a.ValuesBuffer().size());
                ReleaseMappedPages(b.ValuesBuffer().data(), b.ValuesBuffer().size());
            }
        },
        [](std::string_view, int64_t) {});
}

void TComparison::ReadIds(bool sideA, int64_t row, std::vector<uint32_t>& symbols, std::vector<uint32_t>& ids) const
{
    const TDatArray& dd = sideA ? FA : FB;
    symbols.resize(size_t(dd.FieldsCount()));
    (sideA ? FRowsA : FRowsB).Read(row, symbols.data());
    ids.resize(FMaps.size());
    for (size_t i = 0; i < FMaps.size(); ++i) {
        const TFieldMap& m = FMaps[i];
        ids[i] = m.byNumber ? NullId : sideA ? m.IdA(symbols[size_t(m.colA)]) : m.IdB(symbols[size_t(m.colB)]);
    }
}

// The hashes of rows [from, from + n) of a side into key[] and full[] (full only when asked),
// read in a block a column at a time; each row's hashes take the fields in order.
void TComparison::HashBlock(bool sideA, int64_t from, int64_t n, bool fullToo, std::vector<uint32_t>& symbols,
                            std::vector<uint64_t>& key, std::vector<uint64_t>& full) const
{
    const TDatArray::TRowSymbols& reader = sideA ? FRowsA : FRowsB;
    const size_t keyWidth = FKeys > 0 ? FKeys : FMaps.size();
    symbols.resize(size_t((sideA ? FA : FB).FieldsCount()) * size_t(n));
    key.assign(size_t(n), RowKeySeed);
    full.assign(size_t(n), RowFullSeed);
    reader.ReadBlock(from, n, symbols.data());
    for (size_t i = 0; i < (fullToo ? FMaps.size() : keyWidth); ++i) {
        const TFieldMap& m = FMaps[i];
        // The column's symbols become their ids in place: each column is one field's.
        uint32_t* column = symbols.data() + int64_t(sideA ? m.colA : m.colB) * n;
        m.Ids(sideA, column, size_t(n), column);
        for (int64_t j = 0; j < n; ++j) {
            const uint64_t id = column[j];
            if (i < keyWidth)
                key[size_t(j)] = MixKey(key[size_t(j)], id);
            if (fullToo)
                full[size_t(j)] = MixFull(full[size_t(j)], id, i);
        }
    }
}

// Hashes the rows of chunk c (RowChunk rows) block by block: use(firstRow, n, key, full).
template <class Use> void TComparison::HashChunk(bool sideA, size_t c, bool fullToo, const Use& use) const
{
    CheckCancel();
    const int64_t rows = (sideA ? FA : FB).RowCount();
    const int64_t block = (sideA ? FRowsA : FRowsB).BlockRows();
    std::vector<uint32_t> symbols;
    std::vector<uint64_t> key, full;
    const int64_t to = std::min(rows, int64_t(c + 1) * RowChunk);
    for (int64_t r = int64_t(c) * RowChunk; r < to; r += block) {
        const int64_t n = std::min(block, to - r);
        HashBlock(sideA, r, n, fullToo, symbols, key, full);
        use(r, n, key, full);
    }
}

size_t TComparison::Chunks(bool sideA) const { return size_t(((sideA ? FA : FB).RowCount() + RowChunk - 1) / RowChunk); }

BigVector<TRowHash> TComparison::HashRows(bool sideA)
{
    BigVector<TRowHash> hashes(static_cast<size_t>((sideA ? FA : FB).RowCount()));
    RunOnThreads(int64_t(Chunks(sideA)), [&](int64_t c) {
        HashChunk(sideA, size_t(c), true, [&](int64_t r, int64_t n, const auto& key, const auto& full) {
            for (int64_t j = 0; j < n; ++j)
                hashes[size_t(r + j)] = TRowHash{key[size_t(j)], uint32_t(full[size_t(j)] >> 32), uint32_t(r + j)};
        });
    });
    return hashes;
}

// The key hash of every row, in row order (without keys: of every compared field).
BigVector<uint64_t> TComparison::RowKeys(bool sideA)
{
    BigVector<uint64_t> keys(static_cast<size_t>((sideA ? FA : FB).RowCount()));
    RunOnThreads(int64_t(Chunks(sideA)), [&](int64_t c) {
        HashChunk(sideA, size_t(c), false, [&](int64_t r, int64_t n, const auto& key, const auto&) {
            std::copy_n(key.begin(), n, keys.begin() + r);
        });
    });
    return keys;
}

// Both hashes of the rows h names, each row read on its own, in chunks on all cores: for the
// few rows a walk in order left.
void TComparison::RehashRows(bool sideA, BigVector<TRowHash>& h) const
{
    constexpr size_t Chunk = 16384;
    const size_t keyWidth = FKeys > 0 ? FKeys : FMaps.size();
    RunOnThreads(int64_t((h.size() + Chunk - 1) / Chunk), [&](int64_t c) {
        CheckCancel();
        std::vector<uint32_t> symbols, ids;
        for (size_t k = size_t(c) * Chunk; k < std::min(h.size(), size_t(c + 1) * Chunk); ++k) {
            ReadIds(sideA, h[k].row, symbols, ids);
            uint64_t key = RowKeySeed, full = RowFullSeed;
            for (size_t i = 0; i < ids.size(); ++i) {
                if (i < keyWidth)
                    key = MixKey(key, ids[i]);
                full = MixFull(full, ids[i], i);
            }
            h[k] = TRowHash{key, uint32_t(full >> 32), h[k].row};
        }
    });
}

// The row hashes sorted, as SortHashes sorts them, for a comparison by keys: each chunk of rows
// counts its keys' buckets, then hashes its rows again and writes each into its bucket's place,
// on all cores. Spreading a whole side in place afterwards was one thread's random walk over it.
BigVector<TRowHash> TComparison::SortedHashRows(bool sideA)
{
    const size_t chunks = Chunks(sideA);
    std::vector<uint32_t> counts(chunks * SortBucketCount, 0);
    RunOnThreads(int64_t(chunks), [&](int64_t c) {
        uint32_t* count = counts.data() + size_t(c) * SortBucketCount;
        HashChunk(sideA, size_t(c), false, [&](int64_t, int64_t n, const auto& key, const auto&) {
            for (int64_t j = 0; j < n; ++j)
                ++count[SortBucket(key[size_t(j)])];
        });
    });
    TBucketPlaces places = BucketPlaces(counts, chunks, SortBucketCount);
    std::vector<size_t>& at = places.At;
    counts = {};
    BigVector<TRowHash> hashes(static_cast<size_t>((sideA ? FA : FB).RowCount()));
    RunOnThreads(int64_t(chunks), [&](int64_t c) {
        size_t* to = at.data() + size_t(c) * SortBucketCount;
        HashChunk(sideA, size_t(c), true, [&](int64_t r, int64_t n, const auto& key, const auto& full) {
            for (int64_t j = 0; j < n; ++j)
                hashes[to[SortBucket(key[size_t(j)])]++] =
                    TRowHash{key[size_t(j)], uint32_t(full[size_t(j)] >> 32), uint32_t(r + j)};
        });
    });
    CheckCancel();
    SortBuckets(hashes, places.Start);
    return hashes;
}

// The rows the walk in order left, hashed in full. Where some field's equal values of A were
// left apart, the symbols those rows use are first numbered as the smallest equal ones of A.
// When most rows are left, such fields are grouped whole and every row is hashed instead, or,
// without such fields, every row is hashed and the unpaired ones kept.
std::pair<BigVector<TRowHash>, BigVector<TRowHash>> TComparison::RowsLeftHashed(BigVector<uint64_t>& ka,
                                                                                BigVector<uint64_t>& kb)
{
    auto [pairedA, pairedB] = PairInOrder(ka, kb);
    const std::vector<size_t> apart = ApartFields();
    if (pairedA.Unpaired() + pairedB.Unpaired() > MostRowsLeft(ka.size(), kb.size())) {
        BigVector<uint64_t>().swap(ka); // gone before the full hashes come
        BigVector<uint64_t>().swap(kb);
        GroupApartWhole(apart);
        BigVector<TRowHash> ha = HashRows(true);
        BigVector<TRowHash> hb = HashRows(false);
        if (apart.empty()) { // the pairs stand: the ids did not change
            KeepUnpaired(ha, pairedA);
            KeepUnpaired(hb, pairedB);
        }
        return {std::move(ha), std::move(hb)};
    }
    BigVector<TRowHash> ha = RowsLeft(ka, pairedA), hb = RowsLeft(kb, pairedB);
    BigVector<uint64_t>().swap(ka);
    BigVector<uint64_t>().swap(kb);
    if (!apart.empty() && !(ha.empty() && hb.empty()))
        GroupSymbolsOfRows(apart, ha, hb);
    RehashRows(true, ha);
    RehashRows(false, hb);
    return {std::move(ha), std::move(hb)};
}

std::vector<size_t> TComparison::ApartFields() const
{
    std::vector<size_t> apart;
    for (size_t i = 0; i < FMaps.size(); ++i)
        if (FMaps[i].apart)
            apart.push_back(i);
    return apart;
}

void TComparison::GroupApartWhole(const std::vector<size_t>& apart)
{
    for (const size_t i : apart) {
        CheckCancel();
        TFieldMap& m = FMaps[i];
        m.apart = false;
        MapField(*FA.FP[size_t(m.colA)], *FB.FP[size_t(m.colB)], m, true);
    }
}

// The symbols of A that the rows of ha and hb use in the fields left apart, numbered as the
// smallest equal ones of A.
void TComparison::GroupSymbolsOfRows(const std::vector<size_t>& apart, const BigVector<TRowHash>& ha,
                                     const BigVector<TRowHash>& hb)
{
    // A's symbols the rows use, a bit each.
    std::vector<std::vector<bool>> used(FMaps.size());
    for (const size_t i : apart)
        used[i].resize(size_t(FA.FP[size_t(FMaps[i].colA)]->Values->Count()));
    std::vector<uint32_t> symbols;
    size_t steps = 0;
    for (int side = 0; side < 2; ++side) {
        const TDatArray& dd = side == 0 ? FA : FB;
        symbols.resize(size_t(dd.FieldsCount()));
        for (const TRowHash& x : side == 0 ? ha : hb) {
            if ((++steps & 0xFFFF) == 0)
                CheckCancel();
            (side == 0 ? FRowsA : FRowsB).Read(x.row, symbols.data());
            for (const size_t i : apart) {
                const TFieldMap& m = FMaps[i];
                const uint32_t s = symbols[size_t(side == 0 ? m.colA : m.colB)];
                if (s == NullSymbol)
                    continue;
                const uint32_t id = side == 0 || m.bAsA ? s : m.BaseIdB(s);
                if (id < used[i].size())
                    used[i][id] = true;
            }
        }
    }
    for (const size_t i : apart) {
        CheckCancel();
        std::vector<uint32_t> u;
        for (size_t s = 0; s < used[i].size(); ++s)
            if (used[i][s])
                u.push_back(uint32_t(s));
        used[i] = {};
        GroupSymbolsOfA(*FA.FP[size_t(FMaps[i].colA)], u, FMaps[i]);
    }
}

void TComparison::Record(TFound& f, TDiffKind kind, int64_t rowA, int64_t rowB, size_t max)
{
    (kind == dkOnlyInA ? f.onlyA : kind == dkOnlyInB ? f.onlyB : f.changed) += 1;
    if (max == 0)
        return;
    const auto item = std::make_tuple(rowA >= 0 ? rowA : rowB, int(kind), rowA, rowB);
    if (f.heap.size() < max) {
        f.heap.push_back(item);
        std::push_heap(f.heap.begin(), f.heap.end());
    } else if (item < f.heap.front()) {
        std::pop_heap(f.heap.begin(), f.heap.end());
        f.heap.back() = item;
        std::push_heap(f.heap.begin(), f.heap.end());
    }
}

// Rows whose first `width` ids are equal are paired in row order; the others are only in A or B.
void TComparison::PairRows(const std::vector<int64_t>& ra, const std::vector<int64_t>& rb, size_t width, TFound& f) const
{
    struct TTuple {
        std::vector<uint32_t> ids;
        bool b;
        int64_t row;
        bool operator<(const TTuple& o) const { return std::tie(ids, b, row) < std::tie(o.ids, o.b, o.row); }
    };
    std::vector<TTuple> tuples;
    std::vector<uint32_t> symbols, ids;
    for (int side = 0; side < 2; ++side) {
        for (int64_t r : side == 0 ? ra : rb) {
            ReadIds(side == 0, r, symbols, ids);
            tuples.push_back({std::vector<uint32_t>(ids.begin(), ids.begin() + ptrdiff_t(width)), side == 1, r});
        }
    }
    std::sort(tuples.begin(), tuples.end());
    for (size_t i = 0; i < tuples.size();) {
        size_t j = i, firstB;
        while (j < tuples.size() && tuples[j].ids == tuples[i].ids)
            ++j;
        for (firstB = i; firstB < j && !tuples[firstB].b; ++firstB) {
        }
        const size_t na = firstB - i, nb = j - firstB, paired = std::min(na, nb);
        for (size_t k = i + paired; k < firstB; ++k)
            Record(f, dkOnlyInA, tuples[k].row, -1, FOpt.MaxDifferences);
        for (size_t k = firstB + paired; k < j; ++k)
            Record(f, dkOnlyInB, -1, tuples[k].row, FOpt.MaxDifferences);
        i = j;
    }
}

// Rows of one key hash on both sides.
void TComparison::Matched(const std::vector<int64_t>& ra, const std::vector<int64_t>& rb, TFound& f) const
{
    std::vector<uint32_t> symbols, ids, other;
    auto oneToOne = [&](int64_t a, int64_t b) {
        ReadIds(true, a, symbols, ids);
        ReadIds(false, b, symbols, other);
        if (!std::equal(ids.begin(), ids.begin() + ptrdiff_t(FKeys), other.begin())) {
            Record(f, dkOnlyInA, a, -1, FOpt.MaxDifferences); // another key of the same hash
            Record(f, dkOnlyInB, -1, b, FOpt.MaxDifferences);
        } else if (ids != other) {
            Record(f, dkChanged, a, b, FOpt.MaxDifferences);
        }
    };
    if (ra.size() <= 1 && rb.size() <= 1) {
        if (ra.size() == 1 && rb.size() == 1)
            oneToOne(ra[0], rb[0]);
        else if (ra.size() == 1)
            Record(f, dkOnlyInA, ra[0], -1, FOpt.MaxDifferences);
        else if (rb.size() == 1)
            Record(f, dkOnlyInB, -1, rb[0], FOpt.MaxDifferences);
        return;
    }
    // Several rows of one hash: their keys told apart exactly.
    std::vector<std::tuple<std::vector<uint32_t>, int, int64_t>> keyed;
    for (int side = 0; side < 2; ++side) {
        for (int64_t r : side == 0 ? ra : rb) {
            ReadIds(side == 0, r, symbols, ids);
            keyed.emplace_back(std::vector<uint32_t>(ids.begin(), ids.begin() + ptrdiff_t(FKeys)), side, r);
        }
    }
    std::sort(keyed.begin(), keyed.end());
    for (size_t i = 0; i < keyed.size();) {
        size_t j = i;
        std::vector<int64_t> ka, kb;
        for (; j < keyed.size() && std::get<0>(keyed[j]) == std::get<0>(keyed[i]); ++j)
            (std::get<1>(keyed[j]) == 0 ? ka : kb).push_back(std::get<2>(keyed[j]));
        f.dupA += ka.size() > 1;
        f.dupB += kb.size() > 1;
        if (ka.size() == 1 && kb.size() == 1)
            oneToOne(ka[0], kb[0]);
        else
            PairRows(ka, kb, FMaps.size(), f); // never paired by key alone
        i = j;
    }
}

// Sorted hashes of both sides, from a to aEnd and b to bEnd: every row of a key hash lies inside.
void TComparison::WalkRange(const TRowHash* a, const TRowHash* aEnd, const TRowHash* b, const TRowHash* bEnd,
                            TFound& f) const
{
    std::vector<int64_t> ra, rb;
    int64_t steps = 0;
    while (a != aEnd || b != bEnd) {
        if ((++steps & 0xFFFF) == 0)
            CheckCancel();
        const uint64_t key = a == aEnd ? b->key : b == bEnd ? a->key : std::min(a->key, b->key);
        ra.clear();
        rb.clear();
        if (FKeys == 0) {
            // No key: rows of equal hashes are equal rows; pairs are made in row order.
            const uint32_t full = (a != aEnd && a->key == key) ? (b != bEnd && b->key == key ? std::min(a->full, b->full) : a->full) : b->full;
            for (; a != aEnd && a->key == key && a->full == full; ++a)
                ra.push_back(a->row);
            for (; b != bEnd && b->key == key && b->full == full; ++b)
                rb.push_back(b->row);
            for (size_t k = rb.size(); k < ra.size(); ++k)
                Record(f, dkOnlyInA, ra[k], -1, FOpt.MaxDifferences);
            for (size_t k = ra.size(); k < rb.size(); ++k)
                Record(f, dkOnlyInB, -1, rb[k], FOpt.MaxDifferences);
            continue;
        }
        const TRowHash* a0 = a;
        const TRowHash* b0 = b;
        for (; a != aEnd && a->key == key; ++a)
            ra.push_back(a->row);
        for (; b != bEnd && b->key == key; ++b)
            rb.push_back(b->row);
        // One row a side with the same hash of every field: the same row, nothing to read.
        if (ra.size() == 1 && rb.size() == 1 && a0->full == b0->full)
            continue;
        Matched(ra, rb, f);
    }
}

void TComparison::Walk(const BigVector<TRowHash>& ha, const BigVector<TRowHash>& hb)
{
    // The hash range in parts of their own, walked on all cores.
    constexpr int Parts = int(WalkParts);
    std::vector<TFound> found(Parts);
    auto bound = [](const BigVector<TRowHash>& h, int part) {
        if (part >= Parts)
            return h.data() + h.size();
        const uint64_t key = uint64_t(part) << 58;
        return std::lower_bound(h.data(), h.data() + h.size(), key,
                                [](const TRowHash& x, uint64_t k) { return x.key < k; });
    };
    FormatRowsInOrder(
        Parts, 1,
        [&](int64_t from, int64_t to, std::string&) {
            // Each part's figures kept apart until it is walked: neighbouring parts share cache lines.
            for (int64_t p = from; p < to; ++p) {
                TFound own;
                WalkRange(bound(ha, int(p)), bound(ha, int(p) + 1), bound(hb, int(p)), bound(hb, int(p) + 1), own);
                found[size_t(p)] = std::move(own);
            }
        },
        [](std::string_view, int64_t) {});
    Collect(found);
}

size_t TComparison::RisingField() const
{
    // The merge checks every row; a field whose first rows rise is likely to rise throughout.
    constexpr int64_t FirstRows = 65536;
    auto rises = [&](size_t i) {
        return KeyNumbersRise(FA, FMaps[i].colA, FirstRows) && KeyNumbersRise(FB, FMaps[i].colB, FirstRows);
    };
    if (!FOpt.MergeRisingKeys || FKeys > 1)
        return SIZE_MAX;
    if (FKeys == 1)
        return rises(0) ? 0 : SIZE_MAX;
    // Without keys, a field that holds a value of its own in every row of both sides, in rising
    // order: it has at least as many values as rows.
    for (size_t i = 0; i < FMaps.size(); ++i)
        if (FA.FP[size_t(FMaps[i].colA)]->Values->Count() >= FA.RowCount() &&
            FB.FP[size_t(FMaps[i].colB)]->Values->Count() >= FB.RowCount() && rises(i))
            return i;
    return SIZE_MAX;
}

bool TComparison::MergeByKey(size_t keyAt)
{
    // A part a core: each reads its rows in one stretch, which the kernel reads ahead in large
    // pages (a new stretch every few MB starts again from small ones, and rows read so stay in
    // the cache that way, slower to read for every later pass).
    const size_t parts = FOpt.MergeParts > 0 ? FOpt.MergeParts : AllCores();
    std::vector<TFound> found(parts);
    const bool rose = MergeRowsByKey(
        FA, FB, FMaps, keyAt, FKeys == 0, parts,
        [&](size_t part, TDiffKind kind, int64_t rowA, int64_t rowB) {
            Record(found[part], kind, rowA, rowB, FOpt.MaxDifferences);
        },
        [this] { CheckCancel(); });
    if (rose)
        Collect(found);
    return rose;
}

void TComparison::Collect(const std::vector<TFound>& found)
{
    std::vector<std::tuple<int64_t, int, int64_t, int64_t>> items;
    for (const TFound& f : found) {
        FR.OnlyInARows += f.onlyA;
        FR.OnlyInBRows += f.onlyB;
        FR.Changed += f.changed;
        FR.DuplicateKeysA += f.dupA;
        FR.DuplicateKeysB += f.dupB;
        items.insert(items.end(), f.heap.begin(), f.heap.end());
    }
    std::sort(items.begin(), items.end());
    if (items.size() > FOpt.MaxDifferences)
        items.resize(FOpt.MaxDifferences);
    for (const auto& [pos, kind, rowA, rowB] : items) {
        TRowDifference d;
        d.Kind = TDiffKind(kind);
        d.RowA = rowA;
        d.RowB = rowB;
        Describe(d);
        FR.Differences.push_back(std::move(d));
    }
}

bool TComparison::SameApart(size_t i, uint32_t sa, uint32_t sb) const
{
    const TFieldMap& m = FMaps[i];
    std::string x, y;
    return m.apart && TApartValues(*FA.FP[size_t(m.colA)], *FB.FP[size_t(m.colB)]).Same(sa, sb, x, y);
}

void TComparison::Describe(TRowDifference& d) const
{
    std::vector<uint32_t> symA, symB, idsA, idsB;
    if (d.RowA >= 0)
        ReadIds(true, d.RowA, symA, idsA);
    if (d.RowB >= 0)
        ReadIds(false, d.RowB, symB, idsB);
    auto text = [](const TDatArray& dd, int32_t col, uint32_t s) -> std::optional<std::string> {
        if (s == NullSymbol)
            return std::nullopt;
        return dd.FP[size_t(col)]->Values->StrValue(int32_t(s));
    };
    for (size_t i = 0; i < FMaps.size(); ++i) {
        const TFieldMap& m = FMaps[i];
        if (d.Kind == dkChanged && (i < FKeys || idsA[i] == idsB[i] || SameApart(i, symA[size_t(m.colA)], symB[size_t(m.colB)])))
            continue;
        TDiffCell c;
        c.Field = m.name;
        if (d.RowA >= 0)
            c.A = text(FA, m.colA, symA[size_t(m.colA)]);
        if (d.RowB >= 0)
            c.B = text(FB, m.colB, symB[size_t(m.colB)]);
        if (d.Kind == dkChanged && c.A && c.B) {
            double x, y;
            const TFieldValues va(*FA.FP[size_t(m.colA)]), vb(*FB.FP[size_t(m.colB)]);
            const bool numbers =
                va.Number(int32_t(symA[size_t(m.colA)]), x) && vb.Number(int32_t(symB[size_t(m.colB)]), y);
            c.SameNumber = numbers && x == y;
            if (numbers && x != y && *c.A == *c.B) {
                c.NumberA = x;
                c.NumberB = y;
            }
        }
        d.Cells.push_back(std::move(c));
    }
}

void TComparison::Run()
{
    FR.RowsA = FA.RowCount();
    FR.RowsB = FB.RowCount();
    ResolveFields();
    try {
        const size_t mergeBy = RisingField();
        // A merge key of plain numbers on both sides is compared by its numbers, which the merge
        // reads to check them anyway: its values need no numbering.
        if (mergeBy != SIZE_MAX)
            FMaps[mergeBy].byNumber = ByNumbers(*FA.FP[size_t(FMaps[mergeBy].colA)], *FB.FP[size_t(FMaps[mergeBy].colB)]);
        // Without keys, rows are first paired in order: A's equal values are grouped only for
        // the rows left. The merge tells values left apart by the values themselves, on the rows
        // that differ.
        MapValues(FKeys > 0 && mergeBy == SIZE_MAX);
        if (mergeBy != SIZE_MAX && MergeByKey(mergeBy))
            return;
        if (mergeBy != SIZE_MAX) { // the key fell after its first rows: the general way
            if (FKeys > 0) // by key, A's equal values are grouped beforehand
                GroupApartWhole(ApartFields());
            TFieldMap& m = FMaps[mergeBy];
            if (m.byNumber) {
                m.byNumber = false;
                MapField(*FA.FP[size_t(m.colA)], *FB.FP[size_t(m.colB)], m, FKeys > 0);
            }
        }
        BigVector<TRowHash> ha, hb;
        if (FKeys > 0) {
            ha = SortedHashRows(true);
            hb = SortedHashRows(false);
        } else {
            BigVector<uint64_t> ka = RowKeys(true), kb = RowKeys(false);
            std::tie(ha, hb) = RowsLeftHashed(ka, kb);
            FormatRowsInOrder(
                2, 1, [&](int64_t from, int64_t, std::string&) { SortHashes(from == 0 ? ha : hb); },
                [](std::string_view, int64_t) {});
        }
        CheckCancel();
        Walk(ha, hb);
    } catch (const TCancelled&) {
        FR.Cancelled = true;
    }
}
} // namespace

TTableDiff CompareTables(const TDatArray& a, const TDatArray& b, const TDiffOptions& options)
{
    TTableDiff r;
    TComparison(a, b, options, r).Run();
    return r;
}

std::string ExactNumberText(double v)
{
    char buf[32];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

} // namespace lumo
