#pragma once
// A table's profile: per field the distinct values, Nulls, empty texts, kinds of values, the
// smallest and largest number, the shortest and longest text, the most frequent values and the
// bytes the field takes in its file. Everything comes from the dictionaries and the value
// counts of the counting pass; no cell is formatted.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/FieldValues.h"

namespace lumo {

class TQvDocument;

struct TProfileValue {
    double Number = 0; // for Min and Max
    std::string Text;
    int64_t Count = 0; // rows holding it (top values)
};

struct TFieldProfile {
    std::string Name;
    int32_t Column = 0;  // display column
    int64_t Distinct = 0; // values the rows use, equal number and text counted once
    int64_t Nulls = 0;
    int64_t Empty = 0;   // rows holding an empty text
    std::array<int64_t, vkKindCount> Kinds{}; // rows holding a value of each kind
    std::optional<TProfileValue> Min, Max;    // numbers and dates
    std::optional<std::string> Shortest, Longest; // display texts (UTF-16 units decide)
    std::vector<TProfileValue> Top;           // most rows first, then dictionary order
    int32_t BitWidth = 0;
    int64_t SymbolBytes = -1; // -1: the file has no symbol tables (QVX)
    int64_t Bytes = -1;       // symbol table plus the field's bits of every record (whole bytes)
    double Share = 0;         // Bytes of the file's bytes
};

struct TTableProfile {
    std::string File;
    std::string TableName;
    int64_t Rows = 0;
    int64_t FileRows = -1;  // rows the file holds (-1 unknown); more than Rows after a partial load
    bool Partial = false;   // the figures cover only the loaded rows
    int32_t FieldCount = 0;
    bool Qvd = false;
    int64_t RecordSize = 0;  // bytes per record (QVD)
    int64_t RecordBytes = 0; // the index table (QVD)
    int64_t HeaderBytes = 0; // the XML header and its end (QVD)
    int64_t FileBytes = 0;
    std::vector<TFieldProfile> Fields;
};

// Profiles the document's table; columns: display columns to profile (empty: all). Waits for
// the counting pass. top: how many most frequent values per field. Fields are profiled on
// several threads.
TTableProfile ProfileTable(TQvDocument& doc, size_t top = 10, const std::vector<int32_t>& columns = {});

} // namespace lumo
