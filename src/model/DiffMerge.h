#pragma once
// A comparison by one key whose numbers rise from row to row on both sides (an extract written in
// key order, each key once): the rows pair off in a merge of the two tables in key order, with
// nothing to hash or sort.
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/DatArray.h"
#include "model/DiffValues.h"
#include "model/TableDiff.h"

namespace lumo {

// The first `rows` rows of dd hold numbers (no Null, no text without a number) in column col,
// each larger than the one before: a cheap look before a merge, which checks every row.
bool KeyNumbersRise(const TDatArray& dd, int32_t col, int64_t rows);

// Walks the rows of a and b in key order side by side, in `parts` parts on all cores, and calls
// found(part, kind, rowA, rowB) for each difference: rows of one key whose fields' ids differ
// (changed), and rows only in A or only in B (rowB or rowA -1). maps[keyAt] is the key; keys
// are the same where their ids are, as everywhere in a comparison. asRows: the tables are
// compared as multisets of rows, which such a field makes rows of one each, so rows of one key
// that differ are a row only in A and one only in B. found is called from several threads,
// never twice at once for one part. Every row's key number is checked to rise on its side as
// the rows are read: false, with the differences found so far meaningless, where one does not.
// cancel() may throw to stop.
bool MergeRowsByKey(const TDatArray& a, const TDatArray& b, const std::vector<TFieldMap>& maps, size_t keyAt,
                    bool asRows, size_t parts,
                    const std::function<void(size_t part, TDiffKind kind, int64_t rowA, int64_t rowB)>& found,
                    const std::function<void()>& cancel);

} // namespace lumo
