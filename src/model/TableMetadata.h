#pragma once
// What the metadata dialog shows about a table: one row of statistics per field, the
// attributes of the file's XML header, and a QlikView LOAD statement for the file.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/MoxFormatSettings.h"
#include "qvd/QVDLib.h"

namespace lumo {

struct TFieldStatistics {
    int32_t No = 0;
    std::string Field;
    int32_t NumberOfValues = 0;
    std::string Uniqueness; // "Unique", "37.50% " or empty
    int32_t NumberOfNulls = 0;
    std::string Density;    // share of non-null rows, "99.00% " or empty
    int32_t BitWidth = 0;
    int32_t SizeBytes = 0;
    std::string XmlType;
    std::string Comments;
    std::string Tags;
};

// One row per field of fp; the counts must be up to date (the model's counting pass done).
std::vector<TFieldStatistics> FieldStatistics(const TFP& fp, int32_t recordsCount,
                                              const TFormatSettings& fs = ToolsFormatSettings());

// The header attributes found in a header text, in the dialog's order; values cut to maxLength
// characters (0: not cut).
std::vector<std::pair<std::string, std::string>> HeaderAttributes(std::string_view xml, size_t maxLength = 255);
// Every entry of the header's lineage, in order: its discriminator and its statement (decoded).
struct TLineageEntry {
    std::string Discriminator, Statement;
};
std::vector<TLineageEntry> LineageEntries(std::string_view xml);

// A name in brackets: "[" added unless it starts with one, "]" unless it ends with one.
std::string Bracketed(std::string_view name);

// "[Table]:", "LOAD ", the fields, "From ", "[file]", "(QVD);" or "(QVX);", each line ended by CR LF.
std::string BuildLoadStatement(std::string_view tableName, const TFP& fp, std::string_view fileName);

// "%n%% ": two decimals, thousands separators, then "% ".
std::string PercentText(double value, const TFormatSettings& fs = ToolsFormatSettings());

} // namespace lumo
