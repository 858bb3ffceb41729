#include "model/TableProfile.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "foundation/MoxErrors.h"
#include "foundation/MoxNumbers.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"

namespace lumo {

namespace {
struct TFileFacts {
    bool qvd = false;
    int64_t fileRows = 0;
    int64_t fileBytes = 0;
};

// The most used values: a heap of the best `top` so far, its worst on top.
class TTopValues {
public:
    explicit TTopValues(size_t top) : FTop(top) {}
    void Offer(int64_t count, int32_t symbol)
    {
        if (FTop == 0)
            return;
        if (FHeap.size() < FTop) {
            FHeap.push({count, symbol});
        } else if (Better({count, symbol}, FHeap.top())) {
            FHeap.pop();
            FHeap.push({count, symbol});
        }
    }
    // Best first.
    std::vector<std::pair<int64_t, int32_t>> Take()
    {
        std::vector<std::pair<int64_t, int32_t>> out;
        for (; !FHeap.empty(); FHeap.pop())
            out.push_back(FHeap.top());
        std::reverse(out.begin(), out.end());
        return out;
    }

private:
    using TItem = std::pair<int64_t, int32_t>;
    static bool Better(const TItem& x, const TItem& y) { return x.first > y.first || (x.first == y.first && x.second < y.second); }
    struct Worse {
        bool operator()(const TItem& x, const TItem& y) const { return Better(x, y); }
    };
    size_t FTop;
    std::priority_queue<TItem, std::vector<TItem>, Worse> FHeap;
};

// Equal values (a writer may store one twice) count once: the rows of a later one go to the
// first one the rows use (extra), and the later ones are left out (merged). Both lists are in
// symbol order, so that a run of symbols walks them beside its own loop: a lookup per symbol
// missed the cache.
struct TGroups {
    std::vector<int32_t> merged;
    std::vector<std::pair<int32_t, int64_t>> extra;
};

// Every symbol equal to a smaller one, as (later, smallest equal). Without usedOnly every symbol
// takes part, used by the rows or not: the grouping then needs no counts and runs while the
// count pass does. With it (the counts known) the symbols no row uses are passed over.
using TMerges = std::vector<std::pair<uint32_t, uint32_t>>;

TMerges GroupValues(const TFieldValues& values, bool usedOnly)
{
    const int32_t n = values.Count();
    const TQvdField& f = values.Field();
    const TMoxBinaryTree& dict = *f.Values;
    // Plain numbers of one type show as their number does, so equal numbers are equal values.
    // Numbers that rise from symbol to symbol (ids, dates in load order) are distinct as they
    // stand; the others are grouped by their numbers alone, without a text.
    const uint8_t type = f.Kinds.FFieldType;
    const bool plain = f.Kinds.FFieldTypeStable && (type == qstInteger || type == qstDouble);
    // The rise is looked for first: a column of ids or dates in load order then costs no more.
    bool allPlain = plain, rising = true;
    double last = -HUGE_VAL;
    for (int32_t s = 0; allPlain && rising && s < n; ++s) {
        double v = 0;
        if (usedOnly && dict.EntryCount(s) == 0)
            continue;
        allPlain = values.Type(s) == type && !dict.HasStoredText(s) && values.Number(s, v);
        rising = v > last;
        last = v;
    }
    TMerges merges;
    if (allPlain && rising)
        return merges;
    // Plain numbers are keyed by their numbers (NaNs alike, as values are); other values by a
    // hash, and equal hashes are told apart by value.
    auto keys = [&](uint32_t from, uint32_t to, std::vector<TKeyedEntry>& out) {
        std::string scratch;
        for (uint32_t s = from; s < to; ++s) {
            double v;
            if (usedOnly && dict.EntryCount(int32_t(s)) == 0)
                continue;
            if (!allPlain)
                out.push_back({values.Hash(int32_t(s), scratch), s});
            else if (values.Type(int32_t(s)) != type || dict.HasStoredText(int32_t(s)) || !values.Number(int32_t(s), v))
                return false;
            else
                out.push_back({std::isnan(v) ? NumberKey(std::nan("")) : NumberKey(v), s});
        }
        return true;
    };
    auto same = [&](uint32_t x, uint32_t y) {
        thread_local std::string scratchX, scratchY;
        return TFieldValues::Same(values, int32_t(x), values, int32_t(y), scratchX, scratchY);
    };
    if (!(allPlain && GroupEqualValues(uint32_t(n), keys, nullptr, merges))) {
        allPlain = false;
        GroupEqualValues(uint32_t(n), keys, same, merges);
    }
    return merges;
}

// The groups as the rows use them, once the counts are known: a value whose first symbols the
// rows leave unused is shown by the first one they use.
TGroups UsedGroups(TMerges merges, const TMoxBinaryTree& dict)
{
    TGroups g;
    std::sort(merges.begin(), merges.end(),
              [](const auto& x, const auto& y) { return x.second != y.second ? x.second < y.second : x.first < y.first; });
    for (size_t i = 0; i < merges.size();) {
        const uint32_t first = merges[i].second;
        int32_t shown = dict.EntryCount(int32_t(first)) != 0 ? int32_t(first) : -1;
        for (; i < merges.size() && merges[i].second == first; ++i) {
            const int32_t later = int32_t(merges[i].first);
            const int64_t rows = dict.EntryCount(later);
            if (rows == 0)
                continue;
            if (shown < 0) {
                shown = later;
                continue;
            }
            g.merged.push_back(later);
            if (g.extra.empty() || g.extra.back().first != shown)
                g.extra.emplace_back(shown, 0);
            g.extra.back().second += rows;
        }
    }
    std::sort(g.merged.begin(), g.merged.end());
    std::sort(g.extra.begin(), g.extra.end());
    return g;
}

// The figures of a run of symbols of one field, merged in symbol order afterwards.
struct TSymbolStats {
    std::array<int64_t, vkKindCount> kinds{};
    int64_t used = 0; // symbols the rows use
    int64_t empty = 0;
    int32_t minSymbol = -1, maxSymbol = -1;
    double minValue = 0, maxValue = 0;
    int32_t shortest = -1, longest = -1; // first symbols of the shortest and longest texts
    size_t shortestLength = 0, longestLength = 0;
    std::vector<std::pair<int64_t, int32_t>> top;
};

void NoteNumber(TSymbolStats& st, int32_t s, double v)
{
    if (st.minSymbol < 0 || v < st.minValue)
        st.minSymbol = s, st.minValue = v;
    if (st.maxSymbol < 0 || v > st.maxValue)
        st.maxSymbol = s, st.maxValue = v;
}

void NoteLength(TSymbolStats& st, int32_t s, size_t len)
{
    if (st.shortest < 0 || len < st.shortestLength)
        st.shortest = s, st.shortestLength = len;
    if (st.longest < 0 || len > st.longestLength)
        st.longest = s, st.longestLength = len;
}

// Kind, extremes and text length of one value of a known kind and number (none: nullptr).
void Measure(const TFieldValues& values, int32_t s, int64_t count, TValueKind kind, const double* number,
             std::string& scratch, TSymbolStats& st)
{
    st.kinds[kind] += count;
    if (number && !std::isnan(*number))
        NoteNumber(st, s, *number);
    const std::string_view text = values.Text(s, scratch);
    if (text.empty())
        st.empty += count;
    NoteLength(st, s, Utf16Length(text));
}

// Returned, not written in place: the runs' figures lie side by side, and threads writing
// neighbours share cache lines at every symbol.
TSymbolStats SymbolStats(const TFieldValues& values, const TGroups& g, int32_t from, int32_t to, size_t top)
{
    TSymbolStats st;
    const TMoxBinaryTree& dict = *values.Field().Values;
    // A plain number of a field that is no date shows as its number, whose length is told
    // without formatting it.
    const bool plain = !values.Field().Kinds.IsDate && dict.Decoder() != nullptr;
    std::string scratch;
    TTopValues best(top);
    auto merged = std::lower_bound(g.merged.begin(), g.merged.end(), from);
    auto extra = std::lower_bound(g.extra.begin(), g.extra.end(), from,
                                  [](const std::pair<int32_t, int64_t>& e, int32_t s) { return e.first < s; });
    for (int32_t s = from; s < to; ++s) {
        const int64_t count = dict.EntryCount(s);
        if (count == 0)
            continue;
        ++st.used;
        double v;
        const uint8_t type = plain ? values.PlainNumber(s, v) : 0;
        if (type != 0) {
            st.kinds[type == qstInteger ? vkInteger : TFieldValues::PlainNumberKind(v)] += count;
            if (!std::isnan(v))
                NoteNumber(st, s, v);
            // Never empty.
            NoteLength(st, s, type == qstInteger ? IntegerTextLength(int64_t(v)) : dict.TextUnits(s, scratch));
        } else {
            const bool number = values.Number(s, v);
            Measure(values, s, count, values.Kind(s), number ? &v : nullptr, scratch, st);
        }
        while (merged != g.merged.end() && *merged < s)
            ++merged;
        if (merged != g.merged.end() && *merged == s)
            continue;
        int64_t rows = count;
        while (extra != g.extra.end() && extra->first < s)
            ++extra;
        if (extra != g.extra.end() && extra->first == s)
            rows += extra->second;
        best.Offer(rows, s);
    }
    st.top = best.Take();
    return st;
}

// The runs' figures in symbol order: the first symbol of a smallest or largest figure counts.
void MergeStats(const TFieldValues& values, const TGroups& g, const std::vector<TSymbolStats>& runs, size_t top,
                TFieldProfile& p)
{
    TSymbolStats all;
    TTopValues best(top);
    for (const TSymbolStats& r : runs) {
        for (size_t k = 0; k < all.kinds.size(); ++k)
            all.kinds[k] += r.kinds[k];
        all.used += r.used;
        all.empty += r.empty;
        if (r.minSymbol >= 0 && (all.minSymbol < 0 || r.minValue < all.minValue))
            all.minSymbol = r.minSymbol, all.minValue = r.minValue;
        if (r.maxSymbol >= 0 && (all.maxSymbol < 0 || r.maxValue > all.maxValue))
            all.maxSymbol = r.maxSymbol, all.maxValue = r.maxValue;
        if (r.shortest >= 0 && (all.shortest < 0 || r.shortestLength < all.shortestLength))
            all.shortest = r.shortest, all.shortestLength = r.shortestLength;
        if (r.longest >= 0 && (all.longest < 0 || r.longestLength > all.longestLength))
            all.longest = r.longest, all.longestLength = r.longestLength;
        for (const auto& [count, s] : r.top)
            best.Offer(count, s);
    }
    std::string scratch;
    p.Distinct = all.used - int64_t(g.merged.size());
    p.Kinds = all.kinds;
    p.Empty = all.empty;
    if (all.minSymbol >= 0) {
        p.Min = TProfileValue{all.minValue, std::string(values.Text(all.minSymbol, scratch)), 0};
        p.Max = TProfileValue{all.maxValue, std::string(values.Text(all.maxSymbol, scratch)), 0};
    }
    if (all.shortest >= 0) {
        p.Shortest = std::string(values.Text(all.shortest, scratch));
        p.Longest = std::string(values.Text(all.longest, scratch));
    }
    for (const auto& [count, s] : best.Take())
        p.Top.push_back(TProfileValue{0, std::string(values.Text(s, scratch)), count});
}

// The figures that need no values.
TFieldProfile ProfileField(const TQvdField& f, int32_t column, const TFileFacts& file)
{
    TFieldProfile p;
    p.Name = f.FieldName;
    p.Column = column;
    p.Nulls = f.NumberOfNulls;
    p.BitWidth = f.Layout.BitWidth;
    if (file.qvd) {
        // Its symbol table and its bits of every record the file holds (whole bytes of them, so
        // that the fields never add up to more than the file).
        p.SymbolBytes = f.FieldLength;
        p.Bytes = p.SymbolBytes + int64_t(f.Layout.BitWidth) * file.fileRows / 8;
        p.Share = file.fileBytes > 0 ? double(p.Bytes) / double(file.fileBytes) : 0;
    }
    return p;
}
} // namespace

TTableProfile ProfileTable(TQvDocument& doc, size_t top, const std::vector<int32_t>& columns)
{
    TDatArray& dd = doc.DD();
    const TFP& fp = dd.FP;
    std::vector<int32_t> cols = columns;
    if (cols.empty())
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            cols.push_back(c);
    for (int32_t c : cols)
        if (c < 0 || c >= dd.FieldsCount())
            throw ELumo("No column " + std::to_string(c + 1) + " in the table");
    // First the groups of equal values, one field an item, the largest first, most of them while
    // the count pass may still run (both only read the table); then the values' figures in runs
    // of symbols, so that a large field is shared between the cores too.
    const size_t nf = cols.size();
    std::vector<size_t> order(nf);
    for (size_t k = 0; k < nf; ++k)
        order[k] = k;
    auto valuesOf = [&](size_t k) -> const TQvdField& { return *fp[size_t(cols[k])]; };
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return valuesOf(x).Values->Count() > valuesOf(y).Values->Count(); });
    // Grouped before the counts where nearly every symbol is used (a table as its whole file
    // holds it), after them otherwise, passing over the unused ones: a partial load of a large
    // file keeps every symbol of its dictionaries.
    const bool whole = !doc.PartiallyLoaded();
    auto early = [&](size_t k) { return whole && int64_t(valuesOf(k).Values->Count()) <= dd.RowCount(); };
    std::vector<TMerges> merges(nf);
    auto group = [&](bool before) {
        RunOnThreads(int64_t(nf), [&](int64_t item) {
            const size_t k = order[size_t(item)];
            if (early(k) == before)
                merges[k] = GroupValues(TFieldValues(valuesOf(k)), !before);
        });
    };
    group(true);
    dd.WaitForCounts(); // the length pass may go on: it only reads, as the profile does
    if (dd.TasksFailed())
        throw EOutOfMemory("Not enough memory to count the values of " + doc.Filename());
    group(false);
    std::vector<TGroups> groups(nf);
    RunOnThreads(int64_t(nf), [&](int64_t k) {
        groups[size_t(k)] = UsedGroups(std::move(merges[size_t(k)]), *valuesOf(size_t(k)).Values);
    });
    constexpr int32_t RunSymbols = 1 << 18;
    struct TRun {
        size_t field;
        int32_t from, to;
    };
    std::vector<TRun> runs;
    std::vector<std::vector<TSymbolStats>> stats(nf);
    for (size_t k : order) {
        const int32_t n = valuesOf(k).Values->Count();
        stats[k].resize(size_t(std::max<int32_t>(1, (n + RunSymbols - 1) / RunSymbols)));
        for (int32_t from = 0, r = 0; from < n || r == 0; from += RunSymbols, ++r)
            runs.push_back({k, from, std::min(n, from + RunSymbols)});
    }
    RunOnThreads(int64_t(runs.size()), [&](int64_t item) {
        const TRun& r = runs[size_t(item)];
        stats[r.field][size_t(r.from / RunSymbols)] =
            SymbolStats(TFieldValues(valuesOf(r.field)), groups[r.field], r.from, r.to, top);
    });

    TTableProfile t;
    // The tab names its file; a load alone leaves the name with the reader.
    t.File = !doc.Filename().empty()          ? doc.Filename()
             : !doc.QVD().FileName().empty()  ? doc.QVD().FileName()
             : !doc.QVX().FileName.empty()    ? doc.QVX().FileName
                                              : doc.LoadedName();
    t.TableName = doc.TableName;
    t.Rows = dd.RowCount();
    t.FileRows = doc.FileRows();
    t.Partial = doc.PartiallyLoaded();
    t.FieldCount = dd.FieldsCount();
    t.FileBytes = t.File.empty() ? 0 : std::max<int64_t>(0, FileSizeByName(t.File));
    const TQvdFile& q = doc.QVD();
    // A QVD load leaves the header's figures in the store; a QVX load has no index table.
    t.Qvd = !doc.FXML.empty() && q.DataStart() > 0 && doc.QVX().NumberOfFields() == 0;
    TFileFacts file{t.Qvd, t.Qvd ? q.NoOfRecords : 0, t.FileBytes};
    if (t.Qvd) {
        t.RecordSize = q.RecordByteSize();
        t.RecordBytes = q.RecordByteSize() * q.NoOfRecords;
        t.HeaderBytes = q.DataStart();
    }
    t.Fields.reserve(nf);
    for (size_t k = 0; k < nf; ++k) {
        t.Fields.push_back(ProfileField(valuesOf(k), cols[k], file));
        MergeStats(TFieldValues(valuesOf(k)), groups[k], stats[k], top, t.Fields.back());
    }
    return t;
}

} // namespace lumo
