#include "model/FieldChoice.h"

#include <algorithm>

namespace lumo {

namespace {
int32_t ColumnNamed(const TDatArray& dd, const std::string& name, int32_t from = 0)
{
    for (int32_t c = from; c < dd.FieldsCount(); ++c)
        if (dd.FieldName(c) == name)
            return c;
    return -1;
}
} // namespace

std::string ApplyFieldChoice(TDatArray& dd, const TFieldChoice& choice)
{
    for (const std::string& f : choice.Fields)
        if (ColumnNamed(dd, f) < 0)
            return f;
    for (const auto& [old, name] : choice.Renames) {
        const bool chosen = choice.Fields.empty() ||
                            std::find(choice.Fields.begin(), choice.Fields.end(), old) != choice.Fields.end();
        if (!chosen || ColumnNamed(dd, old) < 0)
            return old;
    }
    for (size_t i = 0; i < choice.Fields.size(); ++i) {
        const int32_t at = ColumnNamed(dd, choice.Fields[i], int32_t(i));
        if (at > int32_t(i))
            dd.MoveColumn(at, int32_t(i));
    }
    const int64_t kept = int64_t(choice.Fields.size());
    if (kept > 0 && kept < dd.FieldsCount())
        dd.DeleteCols(kept, dd.FieldsCount() - kept);
    // Every old name is found before any is changed, so that names may be swapped.
    std::vector<int32_t> columns;
    for (const auto& rename : choice.Renames)
        columns.push_back(ColumnNamed(dd, rename.first));
    for (size_t i = 0; i < columns.size(); ++i)
        dd.RenameField(columns[i], choice.Renames[i].second);
    return {};
}

} // namespace lumo
