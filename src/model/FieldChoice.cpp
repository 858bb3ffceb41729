/*
 * Turns names into display columns in two passes: the fields to write and those to rename are
 * looked up first, and the new names are set only when every lookup succeeded, so a failure
 * returns before the table or the caller's columns change.
 */
#include "model/FieldChoice.h"

#include <algorithm>

namespace lumo {

namespace {
int32_t ColumnNamed(const TDatArray& dd, const std::string& name)
{
    // When columns share a name, the leftmost is taken.
    for (int32_t c = 0; c < dd.FieldsCount(); ++c)
        if (dd.FieldName(c) == name)
            return c;
    return -1;
}
} // namespace

std::string ApplyFieldChoice(TDatArray& dd, const TFieldChoice& choice, std::vector<int32_t>& columns)
{
    std::vector<int32_t> chosen;
    for (const std::string& f : choice.Fields) {
        const int32_t c = ColumnNamed(dd, f);
        if (c < 0)
            return f;
        chosen.push_back(c);
    }
    if (choice.Fields.empty())
        for (int32_t c = 0; c < dd.FieldsCount(); ++c)
            chosen.push_back(c);
    // Every old name is found before any is changed, so that names may be swapped.
    std::vector<int32_t> renamed;
    for (const auto& [old, name] : choice.Renames) {
        const int32_t c = ColumnNamed(dd, old);
        if (c < 0 || std::find(chosen.begin(), chosen.end(), c) == chosen.end())
            return old;
        renamed.push_back(c);
    }
    // Each rename added one column above, so both lists run in step.
    for (size_t i = 0; i < renamed.size(); ++i)
        dd.RenameField(renamed[i], choice.Renames[i].second);
    columns = std::move(chosen);
    return {};
}

} // namespace lumo
