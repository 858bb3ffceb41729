#pragma once
// The counters a table keeps (Nulls, each value's uses, unused values) against a recount of its
// cells: edits and undos must keep them exact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/DatArray.h"

namespace lumo::test {

inline void ExpectCountsExact(TDatArray& dd, const std::string& when = {})
{
    dd.WaitForTasks();
    for (int32_t c = 0; c < dd.FieldsCount(); ++c) {
        const TQvdField& f = *dd.FP[size_t(c)];
        std::vector<int32_t> counts(size_t(f.Values->Count()), 0);
        int32_t nulls = 0;
        for (int64_t r = 0; r < dd.RowCount(); ++r) {
            const int32_t s = dd.GetCellID(r, c);
            s < 0 ? ++nulls : ++counts[size_t(s)];
        }
        EXPECT_EQ(f.NumberOfNulls, nulls) << when << ": " << f.FieldName;
        int32_t unused = 0;
        for (int32_t s = 0; s < f.Values->Count(); ++s) {
            ASSERT_EQ(f.Values->EntryCount(s), counts[size_t(s)]) << when << ": " << f.FieldName << " value " << s;
            unused += counts[size_t(s)] == 0;
        }
        EXPECT_EQ(f.NumberOfUnusedValues, unused) << when << ": " << f.FieldName;
    }
}

} // namespace lumo::test
