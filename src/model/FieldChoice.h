#pragma once
// The fields an output writes: a choice and order of the table's fields, and new names for some.
#include <string>
#include <utility>
#include <vector>

#include "model/DatArray.h"

namespace lumo {

struct TFieldChoice {
    std::vector<std::string> Fields;                            // empty: every field, as shown
    std::vector<std::pair<std::string, std::string>> Renames;   // old name, new name
    bool Empty() const { return Fields.empty() && Renames.empty(); }
};

// Gives the chosen fields their new names (old names are the names before any renaming) and sets
// columns to the display columns the output writes, in the chosen order (every column when the
// choice names no fields), for TDatArray::TOutputColumns / TQvDocument::SaveToFile: the table
// keeps its columns. Returns the first name that no column has (or a renamed field that is not
// chosen), leaving the table unchanged; empty when done.
std::string ApplyFieldChoice(TDatArray& dd, const TFieldChoice& choice, std::vector<int32_t>& columns);

} // namespace lumo
