// Feeds arbitrary bytes to the QVD reader as a file and touches every cell.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "foundation/MoxErrors.h"
#include "qvd/ColumnStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WriteFuzzInput(data, size, ".qvd");
    if (path.empty())
        return 0;
    try {
        lumo::TColumnStore store;
        lumo::TQvdFile q(store);
        q.SetFileName(path);
        q.ReadHeader();
        if (!q.ReadValuesLUMO())
            return 0;
        lumo::TCArray rows(size_t(q.NoOfRecords * q.RecordByteSize()) + lumo::QvdRecordPadding);
        q.ReadRecords(rows, q.NoOfRecords);
        std::string scratch;
        size_t sink = 0;
        for (int64_t r = 0; r < q.NoOfRecords; ++r)
            for (const auto& fd : store.Fields) {
                const int32_t s = lumo::QvdSymbolOf(rows.data() + r * q.RecordByteSize(), fd);
                if (s >= 0)
                    sink += fd.Values->StrView(s, scratch).size();
            }
        if (store.NumberOfFields() > 0 && store.Fields[0].Values->Count() > 0)
            store.EditFieldValue(0, store.Fields[0].Values->RecordId(0), "1");
        (void)sink;
    } catch (const lumo::ELumo&) {
    }
    return 0;
}
