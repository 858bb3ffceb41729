/*
 * Reads the convert options that shape the output and checks that they suit its kind. The caller
 * offers each argument to ParseConvertOutputOption, which gathers the values in one
 * TConvertOutputOptions, and calls CheckOptionsFitKind once all are read, as the output's name may
 * follow the options.
 */
#include "cli/CliConvertOptions.h"

#include <algorithm>

namespace lumo::cli {

namespace {
// Empty parts are kept so that the caller can refuse them: `A,,B` gives A, an empty name and B,
// and an empty text gives one empty part.
std::vector<std::string> SplitAtCommas(const std::string& s)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t comma; (comma = s.find(',', start)) != s.npos; start = comma + 1)
        parts.push_back(s.substr(start, comma - start));
    parts.push_back(s.substr(start));
    return parts;
}
} // namespace

// False leaves i and error alone; true means the option was recognised, with error set if its
// value is missing or wrong.
bool ParseConvertOutputOption(const std::vector<std::string>& args, size_t& i, TConvertOutputOptions& o,
                              std::string& error)
{
    const std::string& a = args[i];
    if (a != "--fields" && a != "--rename" && a != "--delimiter" && a != "--compression")
        return false;
    if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return true;
    }
    const std::string& v = args[++i];
    if (a == "--fields") {
        for (const std::string& f : SplitAtCommas(v)) {
            if (f.empty())
                error = "--fields has an empty field name in '" + v + "'";
            else if (std::find(o.Choice.Fields.begin(), o.Choice.Fields.end(), f) != o.Choice.Fields.end())
                error = "--fields names '" + f + "' twice";
            // Names add up over repeated --fields, so a field given in two of them is refused too.
            if (!error.empty())
                return true;
            o.Choice.Fields.push_back(f);
        }
    } else if (a == "--rename") {
        const size_t eq = v.find('=');
        // The first equals sign divides: `A=B=C` renames A to `B=C`, while `A`, `=B` and `A=` are
        // refused.
        if (eq == v.npos || eq == 0 || eq + 1 == v.size())
            error = "--rename needs OLD=NEW, not '" + v + "'";
        else
            o.Choice.Renames.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--delimiter") {
        // Noted apart from the value, since a delimiter equal to the default must still be refused
        // for other kinds.
        o.HaveDelimiter = true;
        if (v == "," || v == ";" || v == "|" || v == "\t")
            o.Export.Delimiter = v[0];
        else if (v == "tab" || v == "\\t")
            o.Export.Delimiter = '\t';
        else
            error = "--delimiter is one of , ; | tab, not '" + v + "'";
    } else {
        o.HaveCompression = true;
        if (v == "zstd")
            o.Export.Compression = TExportOptions::cmZstd;
        else if (v == "snappy")
            o.Export.Compression = TExportOptions::cmSnappy;
        else if (v == "none")
            o.Export.Compression = TExportOptions::cmNone;
        else
            error = "--compression is one of zstd, snappy, none, not '" + v + "'";
    }
    return true;
}

std::string CheckOptionsFitKind(const TConvertOutputOptions& o, TExportKind kind)
{
    if (o.HaveDelimiter && kind != ekCsv)
        return "--delimiter is for .csv outputs (--in-delimiter is a text input's)";
    if (o.HaveCompression && kind != ekParquet)
        return "--compression is for .parquet outputs";
    return {};
}

} // namespace lumo::cli
