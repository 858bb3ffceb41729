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

// Makes the chosen fields, in the chosen order, the table's display columns and gives them their
// new names (old names are the names before any renaming). Returns the first name that no
// remaining column has, leaving the table unchanged; empty when done.
std::string ApplyFieldChoice(TDatArray& dd, const TFieldChoice& choice);

} // namespace lumo
