#pragma once
// A sorted and filtered view of a table: the table's rows in the order shown, as a list of row
// numbers (4 bytes per row). The table itself is never copied or reordered; edits through a view
// land on the table's rows. A sort ranks a field's distinct values once and orders the rows by
// their value's rank with a stable counting sort; a filter tests each distinct value once and
// keeps the rows whose value passes, on all cores.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ValueSearch.h"

namespace lumo {

class TDatArray;

// Puts texts in collation order: fills order with the indexes of texts, sorted. Empty: byte order.
using TTextOrder = std::function<void(const std::vector<std::string_view>& texts, std::vector<uint32_t>& order)>;

// The rank of each of a field's values in ascending order: numbers (duals and dates by their
// number) before texts, equal numbers sharing a rank. Null (NullRank) comes after every value.
struct TValueRanks {
    std::vector<uint32_t> Rank; // by symbol number
    uint32_t NullRank = 0;      // the number of distinct ranks
};
TValueRanks RankValues(const TDatArray& dd, int64_t col, const TTextOrder& textOrder);

struct TSortStep {
    int32_t FieldId = -1;
    bool Descending = false;
};

enum class TFilterKind {
    Equal,    // the cell holds this value (or is Null)
    NotEqual, // the cell holds another value (a Null cell is another value)
    Pattern,  // the cell's text matches a search pattern
    Marked    // some cell of the row holds a marked value
};

struct TRowFilter {
    TFilterKind Kind = TFilterKind::Equal;
    int32_t FieldId = -1; // none for Marked
    bool Null = false;    // Equal/NotEqual: the value is Null
    std::string Text;     // Equal/NotEqual: the value's text
    TSearchPattern Pattern;
    std::string Label;    // what the column's title shows of it
};

class TRowView {
public:
    // A view that sorts or filters; otherwise rows show in the table's order.
    bool Active() const { return !FSorts.empty() || !FFilters.empty(); }
    int64_t Count(int64_t tableRows) const { return Active() ? int64_t(FRows.size()) : tableRows; }
    int64_t TableRow(int64_t viewRow) const { return Active() ? int64_t(FRows[size_t(viewRow)]) : viewRow; }
    // The view position of a table row, -1 when a filter hides it.
    int64_t ViewRow(int64_t tableRow) const;
    // The rows shown, in order; null when the view shows the table as it is.
    const std::vector<uint32_t>* Rows() const { return Active() ? &FRows : nullptr; }
    const std::vector<TSortStep>& Sorts() const { return FSorts; }
    const std::vector<TRowFilter>& Filters() const { return FFilters; }

    // Orders the shown rows by display column col; ties keep their current order, so sorting by
    // B after A orders by B then A. Raises ELumo for a table too large to sort.
    void Sort(const TDatArray& dd, int64_t col, bool descending, const TTextOrder& textOrder);
    // Back to the table's order, filters kept.
    void OriginalOrder(const TDatArray& dd, const TTextOrder& textOrder);
    // Keeps only the shown rows that pass; filters combine.
    void Filter(const TDatArray& dd, TRowFilter filter);
    void ClearFilters(const TDatArray& dd, const TTextOrder& textOrder);
    // Computes the rows anew from the sorts and filters (after the table changed under the
    // view); steps on fields that no longer exist are dropped.
    void Reapply(const TDatArray& dd, const TTextOrder& textOrder);
    void Clear();

    // The table changed through the view: count rows inserted at tableRow, shown at viewRow.
    void RowsInserted(int64_t tableRow, int64_t count, int64_t viewRow);
    // The given table rows (ascending) were deleted.
    void RowsDeleted(const std::vector<int64_t>& tableRows);

    // The marks a column's title shows: "▲"/"▼" for a sort, "⧩" for a filter, or empty.
    std::string TitleMarks(int32_t fieldId) const;

private:
    void SortRows(const TDatArray& dd, int64_t col, bool descending, const TTextOrder& textOrder);
    void FilterRows(const TDatArray& dd, const TRowFilter& filter);
    void StartFromTable(const TDatArray& dd);
    // The rows the next sort or filter starts from: the table's (FFromTable of them) or FRows.
    int64_t InputRows() const;
    std::vector<uint32_t> FRows;
    int64_t FFromTable = -1;
    std::vector<TSortStep> FSorts;
    std::vector<TRowFilter> FFilters;
};

// The display column showing a field, -1 when none does.
int64_t ColumnOfField(const TDatArray& dd, int32_t fieldId);

} // namespace lumo
