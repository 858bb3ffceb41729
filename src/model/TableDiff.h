#pragma once
// Comparing two tables: their fields by name, and their rows either as multisets (row order
// does not matter) or matched by key fields. Values are never compared as texts cell by cell:
// each field's dictionary of B is mapped onto A's once, so that a row becomes a tuple of small
// integers, and rows or keys are then hashed and sorted on all cores. Rows whose hashes agree in
// 96 bits are taken as equal without reading them again.
//
// Two values are equal when both are Null, or when they have the same number (where either has
// one) and the same display text. Null differs from the empty text. A field read from a QVX holds
// texts without numbers: against it only the display texts are compared.
#include <atomic>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "model/DatArray.h"

namespace lumo {

enum TDiffKind : uint8_t { dkOnlyInA, dkOnlyInB, dkChanged };

// "only_in_a", "only_in_b", "changed".
const char* DiffKindName(TDiffKind k);

struct TDiffCell {
    std::string Field;
    std::optional<std::string> A, B; // display texts; nullopt for Null or for the side without the row
    bool SameNumber = false;         // changed: both have the same number, only the texts differ
    // Changed with the same text: the numbers that differ (a value written as its text and read
    // back, say 2.7199999999999998 shown as 2.72 against 2.72).
    std::optional<double> NumberA, NumberB;
};

// A number in the fewest digits that read back as the same double.
std::string ExactNumberText(double v);

struct TRowDifference {
    TDiffKind Kind = dkChanged;
    int64_t RowA = -1, RowB = -1; // model rows (0-based); -1 where the side has no row
    // Changed: the differing fields. Only in A or B: every compared field, keys first.
    std::vector<TDiffCell> Cells;
};

struct TKindChange {
    std::string Field;
    std::string A, B; // "numbers", "texts", "dates", "mixed"
};

struct TDiffOptions {
    std::vector<std::string> Keys;   // match rows by these fields; empty: compare multisets
    std::vector<std::string> Fields; // compare only these; empty: every field both tables have
    size_t MaxDifferences = 20;      // differences listed (all are counted)
    const std::atomic<bool>* Cancel = nullptr; // set from another thread: the result is marked Cancelled
    // By one key in rising order on both sides, rows pair off in a merge (the result is the same
    // as the general way's, which tests compare it with).
    bool MergeRisingKeys = true;
    size_t MergeParts = 0; // the merge's parts, 0: one a core (tests choose where parts meet)
};

struct TTableDiff {
    std::vector<std::string> OnlyInA, OnlyInB; // field names
    std::vector<TKindChange> ChangedKind;
    std::vector<std::string> Keys, Compared;   // compared: the fields besides the keys
    bool FieldsChosen = false;                 // only the named fields were compared
    int64_t RowsA = 0, RowsB = 0;
    int64_t OnlyInARows = 0, OnlyInBRows = 0, Changed = 0;
    // Keys found on more than one row of a side. Such rows are never paired with one another:
    // they match only rows equal in every compared field, the rest count as only in A or B.
    int64_t DuplicateKeysA = 0, DuplicateKeysB = 0;
    // The first differences in order of their row (A's row, else B's).
    std::vector<TRowDifference> Differences;
    bool Cancelled = false;

    bool Same() const
    {
        return !Cancelled && OnlyInARows == 0 && OnlyInBRows == 0 && Changed == 0 && ChangedKind.empty() &&
               (FieldsChosen || (OnlyInA.empty() && OnlyInB.empty()));
    }
};

// Kind of a field's values: "numbers", "texts", "dates", "mixed", or empty when unknown (no
// values, or texts read from a QVX, which carry no kind).
std::string FieldKind(const TQvdField& f);

// Compares the tables (neither may change meanwhile). A key or chosen field missing from either
// table raises ELumo naming it.
TTableDiff CompareTables(const TDatArray& a, const TDatArray& b, const TDiffOptions& options = {});

} // namespace lumo
