#pragma once
// The options of lumo-cli convert that shape its output: which fields under which names, the CSV
// delimiter and the Parquet compression.
#include <string>
#include <vector>

#include "export/ExportWriter.h"
#include "model/FieldChoice.h"

namespace lumo::cli {

struct TConvertOutputOptions {
    TFieldChoice Choice;
    TExportOptions Export;
    bool HaveDelimiter = false, HaveCompression = false;
};

// Takes args[i] (and its value, advancing i) when it is one of --fields, --rename, --delimiter and
// --compression: true then, with error set when its value is wrong. False for any other argument.
bool ParseConvertOutputOption(const std::vector<std::string>& args, size_t& i, TConvertOutputOptions& o,
                              std::string& error);
// An option given for a kind that has no use for it, or empty.
std::string CheckOptionsFitKind(const TConvertOutputOptions& o, TExportKind kind);

} // namespace lumo::cli
