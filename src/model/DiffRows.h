#pragma once
// The rows a person reads in a comparison: each listed difference as whole rows of both tables
// side by side (a changed row as its A row above its B row), taken from the tables while both
// are loaded, so that the view needs neither table afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/TableDiff.h"

namespace lumo {

struct TDiffRow {
    TDiffKind Kind = dkChanged;
    bool SideB = false;      // the row is B's (only in B, or the lower row of a changed pair)
    int64_t Row = -1;        // the row in its table, 0-based
    int64_t Difference = 0;  // index of the difference it shows
    std::vector<std::optional<std::string>> Cells; // one per column; nullopt for Null
    std::vector<bool> Changed;                      // the cell differs from the other side's
    std::vector<std::optional<std::string>> Other;  // changed cells: the other side's value
    std::vector<std::string> Note; // changed cells of the same text: the two numbers
};

struct TDiffRows {
    std::vector<std::string> Columns; // the keys, then the compared fields
    std::vector<TDiffRow> Rows;
    std::vector<int64_t> FirstRowOf; // per difference, its first row in Rows
};

// Builds the rows of d's listed differences from the tables it compared (neither may have
// changed since).
TDiffRows AlignDifferences(const TTableDiff& d, const TDatArray& a, const TDatArray& b);

} // namespace lumo
