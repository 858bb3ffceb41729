#include "model/RowView.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "model/DatArray.h"

namespace lumo {

namespace {

// Below this many rows or values one thread is quicker than handing work out.
constexpr int64_t ParallelFrom = 65536;

unsigned ThreadsFor(int64_t items) { return items < ParallelFrom ? 1 : WorkerThreads(); }

// Splits [0, n) into `parts` contiguous ranges; part t is [Bound(t), Bound(t + 1)).
struct TSplit {
    int64_t n;
    unsigned parts;
    // Neighbouring ranges share a bound, so no item is missed or taken twice: 10 items in 4 parts
    // give the bounds 0, 2, 5, 7, 10.
    int64_t Bound(int64_t t) const { return n * t / parts; }
};

// Runs test(symbol) once per value of the field, on all cores for large dictionaries.
std::vector<uint8_t> TestValues(const TQvdField& f, const std::function<bool(std::string_view)>& test)
{
    const int32_t count = f.Values->Count();
    // One byte per value lets threads write neighbouring results without touching each other's
    // memory, which packed bits would not.
    std::vector<uint8_t> pass(size_t(count), 0);
    const unsigned threads = ThreadsFor(count);
    const TSplit split{count, threads};
    // The test runs on several threads at once, so it must not change shared state.
    RunOnThreads(
        threads,
        [&](int64_t t) {
            std::string scratch;
            for (int64_t s = split.Bound(t); s < split.Bound(t + 1); ++s)
                pass[size_t(s)] = test(f.Values->StrView(int32_t(s), scratch)) ? 1 : 0;
        },
        threads);
    return pass;
}

} // namespace

// Returns the current position in FP, or -1 when the field is gone. Recorded steps hold field IDs,
// so they must be resolved here each time they are used.
int64_t ColumnOfField(const TDatArray& dd, int32_t fieldId)
{
    for (size_t c = 0; c < dd.FP.size(); ++c)
        if (dd.FP[c]->ID == fieldId)
            return int64_t(c);
    return -1;
}

// Gives each dictionary symbol a dense rank: numbers first, equal ones sharing a rank, then texts,
// each with its own. NullRank is one past the highest rank. The dictionary 5, "b", 3, "a" gets the
// ranks 1, 3, 0, 2 and NullRank 4.
TValueRanks RankValues(const TDatArray& dd, int64_t col, const TTextOrder& textOrder)
{
    const TQvdField& f = *dd.FP[size_t(col)];
    const int32_t count = f.Values->Count();
    TValueRanks out;
    out.Rank.assign(size_t(count), 0);
    // Dictionaries of ids and dates are often numbers in order already: ranked in one pass.
    {
        double last = 0, v;
        bool ordered = true;
        for (int32_t s = 0; s < count && ordered; ++s) {
            // A text, a NaN or a falling number ends this pass and leaves the work to the full
            // ranking below.
            ordered = QvdSymbolNumber(f, uint32_t(s), v) && !std::isnan(v) && (s == 0 || v >= last);
            last = v;
        }
        if (ordered) {
            uint32_t rank = 0;
            for (int32_t s = 0; s < count; ++s) {
                QvdSymbolNumber(f, uint32_t(s), v);
                // For the first symbol, last still holds the final value of the check above, hence
                // the test on s. The values 3, 3, 7 get the ranks 0, 0, 1 and NullRank 2.
                if (s > 0 && v != last)
                    ++rank;
                out.Rank[size_t(s)] = rank;
                last = v;
            }
            out.NullRank = count > 0 ? rank + 1 : 0;
            return out;
        }
    }
    std::vector<std::pair<double, uint32_t>> numbers;
    std::vector<uint32_t> textSymbols;
    std::vector<std::string_view> texts;
    std::deque<std::string> copies; // texts a decoder made in scratch space
    std::string scratch;
    for (int32_t s = 0; s < count; ++s) {
        double v;
        if (QvdSymbolNumber(f, uint32_t(s), v)) {
            numbers.emplace_back(v, uint32_t(s));
            continue;
        }
        std::string_view text = f.Values->StrView(s, scratch);
        // A view into scratch would be overwritten by the next value, so its text is copied. A
        // deque does not move its elements as it grows, so the views into earlier copies stay
        // valid.
        if (!text.empty() && text.data() == scratch.data())
            text = copies.emplace_back(text);
        textSymbols.push_back(uint32_t(s));
        texts.push_back(text);
    }
    // NaN compares unordered: put it after every other number.
    auto numberLess = [](const std::pair<double, uint32_t>& a, const std::pair<double, uint32_t>& b) {
        if (std::isnan(a.first) || std::isnan(b.first))
            return !std::isnan(a.first) && std::isnan(b.first);
        return a.first < b.first;
    };
    SortOnThreads(numbers, numberLess);
    uint32_t rank = 0;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // NaN never equals itself, so two NaNs are matched explicitly and all of them share one
        // rank.
        const bool same = i > 0 && (numbers[i].first == numbers[i - 1].first ||
                                    (std::isnan(numbers[i].first) && std::isnan(numbers[i - 1].first)));
        if (i > 0 && !same)
            ++rank;
        out.Rank[numbers[i].second] = rank;
    }
    // Steps past the last number's rank, so that the first text does not share it; without numbers
    // the texts start at 0.
    if (!numbers.empty())
        ++rank;
    std::vector<uint32_t> order;
    if (textOrder) {
        // The callback must fill order with each index into texts exactly once, in ascending
        // order; here only the length is checked.
        textOrder(texts, order);
        if (order.size() != texts.size())
            throw ELumo("The texts could not be put in order");
    } else {
        // Without a callback texts compare byte by byte. The prefix key settles most comparisons
        // without reading whole texts, and a list already in order skips the sort.
        order.resize(texts.size());
        std::iota(order.begin(), order.end(), 0u);
        auto less = [&](uint32_t a, uint32_t b) { return texts[a] < texts[b]; };
        if (!std::is_sorted(order.begin(), order.end(), less))
            SortByKeyThenLess(order, [&](uint32_t i) { return BytePrefixKey(texts[i]); }, less);
    }
    for (uint32_t i : order)
        out.Rank[textSymbols[i]] = rank++;
    out.NullRank = rank;
    return out;
}

// Searches the list from its start, so the cost grows with the view; -1 means that the row is
// filtered out.
int64_t TRowView::ViewRow(int64_t tableRow) const
{
    if (!Active())
        return tableRow;
    const auto it = std::find(FRows.begin(), FRows.end(), uint32_t(tableRow));
    return it == FRows.end() ? -1 : int64_t(it - FRows.begin());
}

void TRowView::StartFromTable(const TDatArray& dd)
{
    // Row numbers are kept in 32 bits, so a larger table is refused before anything changes.
    if (dd.RowCount() > int64_t(UINT32_MAX))
        throw ELumo("The table has too many rows to sort or filter");
    // Not written out: the first sort or filter reads row numbers as they come.
    std::vector<uint32_t>().swap(FRows);
    FFromTable = dd.RowCount();
}

int64_t TRowView::InputRows() const { return FFromTable >= 0 ? FFromTable : int64_t(FRows.size()); }

void TRowView::SortRows(const TDatArray& dd, int64_t col, bool descending, const TTextOrder& textOrder)
{
    const TValueRanks ranks = RankValues(dd, col, textOrder);
    const uint32_t buckets = ranks.NullRank + 1;
    auto keyOf = [&](int64_t row) {
        const int32_t s = dd.GetCellID(row, col);
        if (s < 0 || size_t(s) >= ranks.Rank.size())
            return ranks.NullRank; // Nulls stay last either way
        const uint32_t r = ranks.Rank[size_t(s)];
        return descending ? ranks.NullRank - 1 - r : r;
    };
    const int64_t n = InputRows();
    const bool fromTable = FFromTable >= 0;
    const unsigned threads = ThreadsFor(n);
    const TSplit split{n, threads};
    std::vector<uint32_t> keys(static_cast<size_t>(n));
    std::vector<std::vector<uint32_t>> counts(threads);
    RunOnThreads(
        threads,
        [&](int64_t t) {
            // The threads' counts in arrays of their own until done: a field of few values has
            // small arrays that sit side by side on the heap, and every row writes one.
            std::vector<uint32_t> count(buckets, 0);
            for (int64_t i = split.Bound(t); i < split.Bound(t + 1); ++i) {
                const uint32_t k = keyOf(fromTable ? i : int64_t(FRows[size_t(i)]));
                keys[size_t(i)] = k;
                ++count[k];
            }
            counts[size_t(t)] = std::move(count);
        },
        threads);
    // Each thread's first slot for each key: earlier keys first, then earlier threads, so
    // rows of equal keys keep their order.
    uint32_t running = 0;
    for (uint32_t k = 0; k < buckets; ++k)
        for (unsigned t = 0; t < threads; ++t) {
            const uint32_t c = counts[t][k];
            counts[t][k] = running;
            running += c;
        }
    std::vector<uint32_t> sorted(static_cast<size_t>(n));
    RunOnThreads(
        threads,
        [&](int64_t t) {
            std::vector<uint32_t> next = counts[size_t(t)];
            for (int64_t i = split.Bound(t); i < split.Bound(t + 1); ++i)
                sorted[next[keys[size_t(i)]]++] = fromTable ? uint32_t(i) : FRows[size_t(i)];
        },
        threads);
    FRows = std::move(sorted);
    FFromTable = -1;
}

// Tests each dictionary value once, then keeps the rows whose symbol passed, in their present
// order. A Marked filter ignores the field and keeps a row when any of its cells holds a marked
// value; with no marks at all no row remains.
void TRowView::FilterRows(const TDatArray& dd, const TRowFilter& filter)
{
    std::vector<uint8_t> pass;
    bool nullPasses = false;
    int64_t col = -1;
    std::vector<int64_t> markedCols;
    if (filter.Kind == TFilterKind::Marked) {
        for (size_t c = 0; c < dd.FP.size(); ++c)
            if (dd.FP[c]->Values->HasMarks())
                markedCols.push_back(int64_t(c));
    } else {
        col = ColumnOfField(dd, filter.FieldId);
        if (col < 0) { // no such field: nothing is filtered
            // The row numbers are written out even so, because the view reads FRows once the step
            // is done.
            if (FFromTable >= 0) {
                FRows.resize(size_t(FFromTable));
                std::iota(FRows.begin(), FRows.end(), 0u);
                FFromTable = -1;
            }
            return;
        }
        const TQvdField& f = *dd.FP[size_t(col)];
        switch (filter.Kind) {
        case TFilterKind::Equal:
            // Looking for Null, no value passes and only Null cells do; looking for a text, Null
            // cells fail.
            if (!filter.Null)
                pass = TestValues(f, [&](std::string_view t) { return t == filter.Text; });
            else
                pass.assign(size_t(f.Values->Count()), 0);
            nullPasses = filter.Null;
            break;
        case TFilterKind::NotEqual:
            // The reverse of Equal: excluding Null keeps every value, and excluding a text keeps
            // the Null cells.
            pass = TestValues(f, [&](std::string_view t) { return filter.Null || t != filter.Text; });
            nullPasses = !filter.Null;
            break;
        default: pass = TestValues(f, [&](std::string_view t) { return MatchesValue(t, filter.Pattern); }); break;
        }
    }
    auto passes = [&](int64_t row) {
        if (filter.Kind == TFilterKind::Marked) {
            for (int64_t c : markedCols) {
                const int32_t s = dd.GetCellID(row, c);
                if (s >= 0 && dd.FP[size_t(c)]->Values->Selected(s))
                    return true;
            }
            return false;
        }
        const int32_t s = dd.GetCellID(row, col);
        return s < 0 || size_t(s) >= pass.size() ? nullPasses : pass[size_t(s)] != 0;
    };
    const int64_t n = InputRows();
    const bool fromTable = FFromTable >= 0;
    auto rowAt = [&](int64_t i) { return fromTable ? uint32_t(i) : FRows[size_t(i)]; };
    const unsigned threads = ThreadsFor(n);
    const TSplit split{n, threads};
    // Counted first, so that the kept rows are written once, straight into their place.
    std::vector<int64_t> counts(threads + 1, 0);
    RunOnThreads(
        threads,
        [&](int64_t t) {
            int64_t kept = 0;
            for (int64_t i = split.Bound(t); i < split.Bound(t + 1); ++i)
                kept += passes(rowAt(i)) ? 1 : 0;
            counts[size_t(t) + 1] = kept;
        },
        threads);
    // Running totals turn the counts into start positions: 3, 0 and 2 kept rows give 0, 3, 3, 5,
    // where the last is the size of the result.
    for (unsigned t = 0; t < threads; ++t)
        counts[t + 1] += counts[t];
    std::vector<uint32_t> rows(static_cast<size_t>(counts[threads]));
    RunOnThreads(
        threads,
        [&](int64_t t) {
            size_t out = size_t(counts[size_t(t)]);
            for (int64_t i = split.Bound(t); i < split.Bound(t + 1); ++i)
                if (passes(rowAt(i)))
                    rows[out++] = rowAt(i);
        },
        threads);
    FRows = std::move(rows);
    FFromTable = -1;
}

// Sorts what the view shows now, or the whole table when no view is active. A column out of range
// does nothing. The step is recorded only after the sort succeeded, so an error adds no step.
void TRowView::Sort(const TDatArray& dd, int64_t col, bool descending, const TTextOrder& textOrder)
{
    if (col < 0 || col >= dd.FieldsCount())
        return;
    if (!Active())
        StartFromTable(dd);
    SortRows(dd, col, descending, textOrder);
    const int32_t id = dd.FP[size_t(col)]->ID;
    // An earlier sort by the same field no longer decides anything.
    std::erase_if(FSorts, [&](const TSortStep& s) { return s.FieldId == id; });
    FSorts.push_back({id, descending});
}

void TRowView::Filter(const TDatArray& dd, TRowFilter filter)
{
    if (!Active())
        StartFromTable(dd);
    FilterRows(dd, filter);
    FFilters.push_back(std::move(filter));
}

void TRowView::OriginalOrder(const TDatArray& dd, const TTextOrder& textOrder)
{
    FSorts.clear();
    Reapply(dd, textOrder);
}

void TRowView::ClearFilters(const TDatArray& dd, const TTextOrder& textOrder)
{
    FFilters.clear();
    Reapply(dd, textOrder);
}

void TRowView::Clear()
{
    FFromTable = -1;
    FSorts.clear();
    FFilters.clear();
    std::vector<uint32_t>().swap(FRows);
}

// Rebuilds the view from the table with the recorded steps, dropping those whose field no longer
// exists. Filters are tested anew, so they follow the present values and marks.
void TRowView::Reapply(const TDatArray& dd, const TTextOrder& textOrder)
{
    std::erase_if(FSorts, [&](const TSortStep& s) { return ColumnOfField(dd, s.FieldId) < 0; });
    std::erase_if(FFilters, [&](const TRowFilter& f) {
        return f.Kind != TFilterKind::Marked && ColumnOfField(dd, f.FieldId) < 0;
    });
    if (!Active()) {
        std::vector<uint32_t>().swap(FRows);
        FFromTable = -1;
        return;
    }
    StartFromTable(dd);
    // Filters first: the sorts then order fewer rows, and ties end in the same order.
    for (const TRowFilter& f : FFilters)
        FilterRows(dd, f);
    // Oldest first: the last sort applied is the leading one, and the earlier ones order its ties.
    for (const TSortStep& s : FSorts)
        SortRows(dd, ColumnOfField(dd, s.FieldId), s.Descending, textOrder);
}

// Keeps the view in step with rows inserted in the table, without testing them against the filters
// or sorts. With FRows 4, 0, 2, inserting two rows at table row 1 and view row 1 gives 6, 1, 2, 0,
// 4.
void TRowView::RowsInserted(int64_t tableRow, int64_t count, int64_t viewRow)
{
    if (!Active() || count <= 0)
        return;
    if (int64_t(FRows.size()) + count > int64_t(UINT32_MAX))
        throw ELumo("The table has too many rows to sort or filter");
    // Existing numbers move up before the new ones are added, which would otherwise be shifted
    // too.
    for (uint32_t& r : FRows)
        if (r >= uint32_t(tableRow))
            r += uint32_t(count);
    viewRow = std::clamp<int64_t>(viewRow, 0, int64_t(FRows.size()));
    std::vector<uint32_t> added(static_cast<size_t>(count));
    std::iota(added.begin(), added.end(), uint32_t(tableRow));
    FRows.insert(FRows.begin() + viewRow, added.begin(), added.end());
}

// The deleted rows must come in ascending order without duplicates, since the position found also
// counts the deleted rows before r. Deleting 1 and 3 turns FRows 4, 1, 0, 3 into 2, 0.
void TRowView::RowsDeleted(const std::vector<int64_t>& tableRows)
{
    if (!Active() || tableRows.empty())
        return;
    size_t out = 0;
    for (size_t i = 0; i < FRows.size(); ++i) {
        const int64_t r = FRows[i];
        const auto at = std::lower_bound(tableRows.begin(), tableRows.end(), r);
        if (at != tableRows.end() && *at == r)
            continue;
        FRows[out++] = uint32_t(r - (at - tableRows.begin()));
    }
    FRows.resize(out);
}

// A triangle for the sort direction, followed by a single filter mark however many filters the
// field has. Marked filters belong to no field and show nothing.
std::string TRowView::TitleMarks(int32_t fieldId) const
{
    std::string marks;
    for (const TSortStep& s : FSorts)
        if (s.FieldId == fieldId)
            marks = s.Descending ? "\u25BC" : "\u25B2";
    for (const TRowFilter& f : FFilters)
        if (f.FieldId == fieldId && f.Kind != TFilterKind::Marked) {
            marks += "\u2261";
            break;
        }
    return marks;
}

} // namespace lumo
