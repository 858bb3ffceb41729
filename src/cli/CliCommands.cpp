#include "cli/CliCommands.h"
#include "cli/CliBatch.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "cli/CliConvertOptions.h"
#include "export/ExportWriter.h"
#include "foundation/ByteScan.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"
#include "model/CellBytes.h"
#include "model/QvDocument.h"
#include "model/ValueSearch.h"
#include "model/TableMetadata.h"

namespace lumo::cli {

namespace {
// Run prints this for help and for mistakes it finds itself; a command's own mistakes print that
// command's usage instead. The macro inside joins by literal concatenation, so its argument has to
// be a string literal.
const char* const MainUsage =
    "Usage: lumo-cli COMMAND [OPTIONS] ...\n"
    "\n"
    "Commands:\n"
    "  info FILE [--json] [--header]  table name, rows, header attributes and field statistics\n"
    "                                 (--header: the XML header alone, nothing else is read)\n"
    "  profile FILE [--json] [--top N] [--fields F,...]\n"
    "                                 distinct values, Nulls, kinds, extremes, frequent values\n"
    "                                 and bytes of every field\n"
    "  diff A B [--key F,...] [--fields F,...] [--json] [--max N]\n"
    "                                 the fields and rows that differ (exit 0 same, 1 different)\n"
    "  head FILE [-n N|all]           the first rows as tab-separated text (default 20)\n"
    "  convert IN OUT [--partial] [--table-name NAME] [--backup] [--fields A,B] [--rename OLD=NEW]\n"
    "                                 save IN as OUT; the kind follows OUT's extension (.qvd .qvx\n"
    "                                 .txt .xml .sql .xls .xlsx .csv .jsonl .ndjson .json .sqlite\n"
    "                                 .db .parquet; others QVD)\n"
    "  load-statement FILE            a QlikView LOAD statement for the file\n"
    "  find FILE PATTERN [--field NAME] [--case-sensitive] [--count]\n"
    "                                 the cells whose text matches PATTERN (* and ?)\n"
    "  convert IN... --out-dir DIR --to KIND [--recursive] [--jobs N] [--log FILE] [--force]\n"
    "                                 every table of files and folders, several at once\n"
    "  info --json IN...              one JSON line per table, for an inventory of folders\n"
    "\n"
    "A file is read as what its first bytes show, QVD or QVX, whatever its name; a .csv .tsv .txt\n"
    "file that shows neither is read as delimited text (its first row the field names), a .jsonl\n"
    ".ndjson file as one JSON object per line. Options of every command that reads a table:\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter")
    "  (convert takes the input's delimiter as --in-delimiter)\n"
    "Run 'lumo-cli COMMAND --help' for the options of one command; 'lumo-cli --version' for the version.\n";

const char* const InfoUsage = "Usage: lumo-cli info FILE [--json] [--header]\n"
                              "  Shows the table name, row and field counts, the attributes of the file's\n"
                              "  XML header and per field: unique values, uniqueness, Nulls, density, bit\n"
                              "  width, symbol table size in bytes, XML type, tags and comment.\n"
                              "  --json   machine-readable output\n"
                              "  --header read only the XML header (no counts): symbols, bit width and bytes per field\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter");
const char* const FindUsage =
    "Usage: lumo-cli find FILE PATTERN [--field NAME] [--case-sensitive] [--count]\n"
    "  Writes each cell whose text, as head shows it, matches PATTERN: the row number (1 = first\n"
    "  row), a tab, the field name, a tab and the cell text, row by row and left to right.\n"
    "  In PATTERN * stands for any run of characters and ? for one character; the whole text\n"
    "  must match. Letters match in either case (any alphabet) unless --case-sensitive. Null cells never match.\n"
    "  --field NAME      search one field only\n"
    "  --case-sensitive  letters must match in case\n"
    "  --count           write only the number of matching cells\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter");
const char* const HeadUsage = "Usage: lumo-cli head FILE [-n N|all]\n"
                              "  Writes a header line of field names, then the first N rows (default 20)\n"
                              "  as UTF-8 tab-separated display texts. Inside a cell a tab, CR, LF and\n"
                              "  backslash are written as \\t, \\r, \\n and \\\\; Null and empty text are empty.\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter");
// The input delimiter is listed under the name TakeTextInputOptions looks for when the command is
// convert; the two must change together.
const char* const ConvertUsage =
    "Usage: lumo-cli convert IN OUT [--partial] [--table-name NAME] [--backup] [--fields A,B,C]\n"
    "                       [--rename OLD=NEW]... [--delimiter C] [--compression zstd|snappy|none]\n"
    "  Loads IN and saves it as OUT, of the kind OUT's extension names: .qvd .qvx .txt .xml\n"
    "  .sql .xls .xlsx .csv .jsonl .ndjson .json .sqlite .db .parquet (any other is QVD).\n"
    "  --partial          only the first 1000 QVD records (1001 QVX records)\n"
    "  --table-name NAME  the table name written into OUT\n"
    "  --backup           keep an existing OUT as OUT.YYYYMMDDHHNNSS.bak\n"
    "  --fields A,B,C     write only these fields, in this order\n"
    "  --rename OLD=NEW   write field OLD under the name NEW (repeatable)\n"
    "  --delimiter C      the CSV delimiter: , ; | or tab (default ,)\n"
    "  --compression C    Parquet pages: zstd (default), snappy or none\n"
    LUMO_TEXT_INPUT_OPTIONS("--in-delimiter")
    "  OUT is replaced only once it is complete.\n"
    "Usage: lumo-cli convert IN... --out-dir DIR --to KIND [--recursive] [--jobs N] [--log FILE] [--force]\n"
    "  Converts the tables of many files and folders at once; 'lumo-cli convert --out-dir --help'\n"
    "  tells more.\n";
const char* const LoadStatementUsage = "Usage: lumo-cli load-statement FILE\n"
                                       "  Writes a QlikView LOAD statement that loads the file's table.\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter");
} // namespace

// Looks at every position, so a help word wins over missing or wrong arguments elsewhere on the
// line. The commands here call it before they parse anything.
bool WantsHelp(const std::vector<std::string>& args)
{
    for (const auto& a : args)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

// Line breaks and tabs shown as \n \r \t, so that one attribute stays one line; backslashes
// (Windows paths in lineage) stay as they are.
std::string OneLine(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\\n") : c == '\r' ? std::string("\\r") : c == '\t' ? std::string("\\t") : std::string(1, c);
    return out;
}

// Loads a file the way the application does; counts ready when asked. A warning about the file
// goes to err: the command still runs.
TTextOpenOptions& TextInputOptions()
{
    // One instance serves the whole process. TakeTextInputOptions resets it at the start of each
    // run with a command, so a second Run in the same process does not inherit the delimiter or
    // encoding of the first.
    static TTextOpenOptions options;
    return options;
}

// The text options and the wanted passes have to be set before LoadData, which reads the file with
// them. Without `wait` the function may return while counts are still being made, so a caller that
// prints counts must ask for it.
void Load(TQvDocument& doc, const std::string& file, bool partial, TPassesWanted passes, std::ostream& err)
{
    doc.TextOptions = TextInputOptions();
    doc.LoadPasses = {passes.counts, passes.lengths};
    doc.LoadData(file, partial); // its errors name the file
    if (!doc.LoadWarning().empty())
        err << "lumo-cli: warning: " << doc.LoadWarning() << "\n";
    if (passes.wait) {
        // Waiting comes first because a pass that is still running could fail after the question
        // was asked. A failed pass leaves counts that cannot be shown, hence the exception.
        doc.DD().WaitForTasks();
        if (doc.DD().TasksFailed())
            throw EOutOfMemory("Not enough memory to count the values of " + file);
    }
}

// A file cut short by another program while it was mapped reads as zeros from there on: what
// was printed from it is not its data.
void CheckSourceKept(const TQvDocument& doc, const std::string& file)
{
    // Both checks look back at reading already done, so callers make them after the last cell was
    // read. The first one that applies throws, and a file that was cut short is reported as that
    // alone.
    if (doc.DD().SourceChanged())
        throw EReader(file + " was cut short by another program while it was read: the output is not its data");
    if (doc.TableMayMixVersions())
        throw EReader(file + " was changed by another program while it was read: the output may mix two versions of it");
}

std::string Absolute(const std::string& file)
{
    // The name is made absolute and tidied as text alone: from /data, `x/../t.qvd` becomes
    // /data/t.qvd, with no look at whether the file exists or a folder is a link. If the current
    // folder cannot be found out, the name comes back as it was given.
    std::error_code ec;
    const auto p = std::filesystem::absolute(file, ec);
    return ec ? file : p.lexically_normal().string();
}

// Returning the exit code lets a command report and leave in one statement.
int UsageError(std::ostream& err, const std::string& message, const char* usage)
{
    err << "lumo-cli: " << message << "\n" << usage;
    return ExitUsage;
}

void AppendEscapedCell(std::string& out, std::string_view text)
{
    // The template arguments choose which bytes are replaced and the lambda names the replacement.
    // Its last branch takes whatever is left, so a byte added to the list also needs a branch of
    // its own, or it would be written as two backslashes.
    AppendEscapedBytes<'\t', '\r', '\n', '\\'>(out, text, [](char c) {
        return c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\\\";
    });
}

std::string EscapeCell(const std::string& text)
{
    std::string out;
    // Room for the usual text without escapes; each escaped byte adds one more and may make the
    // string grow.
    out.reserve(text.size());
    AppendEscapedCell(out, text);
    return out;
}

std::string JsonString(const std::string& text)
{
    std::string out;
    AppendJsonString(out, text);
    return out;
}

// Loads the table, waits for its value counts and writes them either as one JSON object or as
// readable text. Both forms draw on the same statistics and header attributes, so a new figure has
// to be added to each of them.
int Info(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << InfoUsage;
        return ExitOk;
    }
    // Found anywhere among the arguments, --header passes all of them on unchanged, and InfoHeader
    // parses them itself. This comes before the loop below, which would refuse the option as
    // unknown.
    if (std::find(args.begin(), args.end(), "--header") != args.end())
        return InfoHeader(args, out, err);
    std::string file;
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json")
            json = true;
        else if (!a.empty() && a[0] == '-')
            return UsageError(err, "unknown option '" + a + "'", InfoUsage);
        else if (file.empty())
            file = a;
        else
            return UsageError(err, "unexpected argument '" + a + "'", InfoUsage);
    }
    if (file.empty())
        return UsageError(err, "no file given", InfoUsage);
    // The statistics are built from the value counts, so the load must wait for them to be
    // finished.
    TQvDocument doc;
    Load(doc, file, false, {.counts = true, .wait = true}, err); // no longest texts: the grid shows them
    const TDatArray& dd = doc.DD();
    // The statistics take a 32-bit row count, so a larger table is capped: 3,000,000,000 rows are
    // passed as 2,147,483,647. The row count printed below comes from RowCount itself and is not
    // capped.
    const auto stats = FieldStatistics(dd.FP, int32_t(std::min<int64_t>(dd.RowCount(), INT32_MAX)), doc.FormatSettings);
    const auto attributes = HeaderAttributes(doc.FXML, 0);
    if (json) {
        out << "{\n  \"file\": " << JsonString(Absolute(file)) << ",\n  \"table\": " << JsonString(doc.TableName)
            << ",\n  \"rows\": " << dd.RowCount() << ",\n  \"fieldCount\": " << dd.FieldsCount()
            << ",\n  \"header\": [";
        // Attributes are an array of key and value pairs rather than one object, which keeps their
        // order and allows a key to occur twice. The comma goes before each element but the first,
        // so none trails at the end.
        for (size_t i = 0; i < attributes.size(); ++i)
            out << (i ? "," : "") << "\n    {\"key\": " << JsonString(attributes[i].first)
                << ", \"value\": " << JsonString(attributes[i].second) << "}";
        // With no attributes the line break is left out too, and the array reads `[]`.
        out << (attributes.empty() ? "" : "\n  ") << "],\n  \"fields\": [";
        for (size_t i = 0; i < stats.size(); ++i) {
            const TFieldStatistics& s = stats[i];
            // Uniqueness and density are texts already formatted for display, so they are trimmed
            // and written as JSON strings, while the counts and sizes are JSON numbers.
            out << (i ? "," : "") << "\n    {\"no\": " << s.No << ", \"name\": " << JsonString(s.Field)
                << ", \"uniqueValues\": " << s.NumberOfValues << ", \"uniqueness\": " << JsonString(Trim(s.Uniqueness))
                << ", \"nulls\": " << s.NumberOfNulls << ", \"density\": " << JsonString(Trim(s.Density))
                << ", \"bitWidth\": " << s.BitWidth << ", \"sizeBytes\": " << s.SizeBytes
                << ", \"xmlType\": " << JsonString(s.XmlType) << ", \"tags\": " << JsonString(s.Tags)
                << ", \"comment\": " << JsonString(s.Comments) << "}";
        }
        out << (stats.empty() ? "" : "\n  ") << "]\n}\n";
        return ExitOk;
    }
    const TFormatSettings& fs = doc.FormatSettings;
    out << "File:   " << Absolute(file) << "\nTable:  " << doc.TableName << "\nRows:   "
        << FormatThousands(double(dd.RowCount()), 0, fs) << "\nFields: " << dd.FieldsCount() << "\n";
    if (!attributes.empty()) {
        out << "\nHeader\n";
        // Values are made one line each, as a line break inside an attribute would look like the
        // start of another one.
        for (const auto& [k, v] : attributes)
            out << "  " << k << ": " << OneLine(v) << "\n";
    }
    out << "\nNo\tField\tUnique Values\tUniqueness\tNull Count\tDensity\tBit Width\tSize, bytes\tXml Type\tTags\tComments\n";
    // Columns are parted by tabs, so names, tags and comments go through EscapeCell; a tab inside
    // a comment would otherwise shift the cells after it.
    for (const TFieldStatistics& s : stats)
        out << s.No << "\t" << EscapeCell(s.Field) << "\t" << FormatThousands(s.NumberOfValues, 0, fs) << "\t"
            << Trim(s.Uniqueness) << "\t" << FormatThousands(s.NumberOfNulls, 0, fs) << "\t" << Trim(s.Density) << "\t"
            << s.BitWidth << "\t" << FormatThousands(s.SizeBytes, 0, fs) << "\t" << s.XmlType << "\t"
            << EscapeCell(s.Tags) << "\t" << EscapeCell(s.Comments) << "\n";
    return ExitOk;
}

int Head(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << HeadUsage;
        return ExitOk;
    }
    std::string file;
    int64_t n = 20;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-n" || a == "--rows") {
            if (i + 1 >= args.size())
                return UsageError(err, "-n needs a number or 'all'", HeadUsage);
            const std::string& v = args[++i];
            if (v == "all") {
                n = -1;
            } else if (!TryStrToInt64(v, n) || n < 0) {
                return UsageError(err, "-n needs a number or 'all', not '" + v + "'", HeadUsage);
            }
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(err, "unknown option '" + a + "'", HeadUsage);
        } else if (file.empty()) {
            file = a;
        } else {
            return UsageError(err, "unexpected argument '" + a + "'", HeadUsage);
        }
    }
    if (file.empty())
        return UsageError(err, "no file given", HeadUsage);
    TQvDocument doc;
    // A QVD file's records are read whole in one block; only QVX files stop early.
    // Counts and lengths are not shown: the cores go to the output.
    Load(doc, file, n >= 0 && n <= 1000 && ExtractFileExtLower(file) != ".qvd", {}, err);
    TDatArray& dd = doc.DD();
    std::string line;
    for (int32_t c = 0; c < dd.FieldsCount(); ++c)
        line += (c ? "\t" : "") + EscapeCell(dd.FP[size_t(c)]->FieldName);
    out << line << "\n";
    const int64_t rows = n < 0 ? dd.RowCount() : std::min(n, dd.RowCount());
    // Rows are formatted in chunks on all cores and written in order; a value that repeats is
    // escaped once.
    const TCellBytes cells(dd, [](size_t, std::string_view text, std::string& o) { AppendEscapedCell(o, text); }, rows);
    bool failed = false;
    FormatRowsInOrder(
        rows, 16384,
        [&](int64_t from, int64_t to, std::string& buffer) {
            TCellBytes::TCursor cursor;
            for (int64_t r = from; r < to; ++r) {
                cells.AppendRow(r, "\t", buffer, cursor);
                buffer += '\n';
            }
        },
        [&](std::string_view bytes, int64_t) {
            if (failed)
                return;
            out.write(bytes.data(), std::streamsize(bytes.size()));
            failed = !out;
        });
    CheckSourceKept(doc, file);
    return failed ? ExitFailure : ExitOk;
}

// Parses the options, loads the input, picks and renames the fields, then saves. Whatever can be
// checked from the command line alone is refused before the load, which may take long. All
// messages go to err, so out stays empty except for help.
int Convert(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << ConvertUsage;
        return ExitOk;
    }
    std::vector<std::string> files;
    // haveName tells a name given as empty from no name at all; only in the second case does the
    // table keep the name it was loaded with.
    bool partial = false, backup = false, haveName = false;
    std::string tableName, error;
    TConvertOutputOptions output;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Asked first, since it also steps i over the option's value. True means the word was one
        // of its options, even if the value was wrong; the error text then says so.
        if (ParseConvertOutputOption(args, i, output, error)) {
            if (!error.empty())
                return UsageError(err, error, ConvertUsage);
        } else if (a == "--partial")
            partial = true;
        else if (a == "--backup")
            backup = true;
        else if (a == "--table-name") {
            if (i + 1 >= args.size())
                return UsageError(err, "--table-name needs a name", ConvertUsage);
            tableName = args[++i];
            haveName = true;
        } else if (!a.empty() && a[0] == '-' && a != "-")
            return UsageError(err, "unknown option '" + a + "'", ConvertUsage);
        else
            files.push_back(a);
    }
    if (files.size() != 2)
        return UsageError(err, "convert needs an input and an output file", ConvertUsage);
    // The kind comes from the output's name and is needed twice: to refuse options of another
    // kind, and to decide below whether value counts are worth making.
    const TExportKind kind = ExportKindOf(files[1]);
    error = CheckOptionsFitKind(output, kind);
    if (!error.empty())
        return UsageError(err, error, ConvertUsage);
    TQvDocument doc;
    // Progress is drawn only when standard error is a terminal, so a log file gets no control
    // characters.
    const bool bar = isatty(STDERR_FILENO) != 0;
    std::string phase;
    auto draw = [&](int64_t pos, int64_t max) {
        if (!bar || max <= 0)
            return;
        const int width = 30;
        // The bar is capped at its width, in case a position runs past the maximum. Position 50 of
        // 200 gives 50 * 30 / 200 = 7 marks, 23 dots and 25%. A maximum of 0 was turned away
        // above, as it would divide by zero.
        const int filled = int(std::min<int64_t>(width, pos * width / max));
        err << "\r" << std::string(size_t(filled), '#') << std::string(size_t(width - filled), '.') << " "
            << std::min<int64_t>(100, pos * 100 / max) << "% " << phase << "\x1b[K" << std::flush;
    };
    // Set before Load so that loading is shown as well as saving. A status text is only stored; it
    // appears with the next position that is drawn.
    doc.OnStatusText = [&](const std::string& s) { phase = s; };
    doc.OnStatus = [&](const TStatusInfo& s) { draw(s.Position, s.Max); };
    // Only a grid shows the longest texts, and only a QVD needs the value counts: the cores go
    // to the output.
    Load(doc, files[0], partial, {.counts = kind == ekQvd}, err);
    // Needs the loaded table, as names are looked up among its fields. The result is the list of
    // columns to write, in the order asked for.
    std::vector<int32_t> columns;
    const std::string unknown = ApplyFieldChoice(doc.DD(), output.Choice, columns);
    if (!unknown.empty())
        return UsageError(err, "no field named '" + unknown + "' in " + files[0], ConvertUsage);
    doc.ExportOptions = output.Export;
    // Has to follow Load, which gives the document the name found in the input.
    if (haveName)
        doc.TableName = tableName;
    phase = "Writing " + files[1];
    doc.SaveToFile(files[1], backup, nullptr, &columns);
    // Returns to the start of the line and erases it, so that the messages below do not run into
    // what is left of the bar.
    if (bar)
        err << "\r\x1b[K";
    if (!doc.LastBackupName().empty())
        err << "Backup: " << doc.LastBackupName() << "\n";
    err << "Wrote " << FormatThousands(double(doc.FRecords), 0, doc.FormatSettings)
        << (doc.FRecords == 1 ? " row to " : " rows to ") << files[1] << "\n";
    return ExitOk;
}

// Marks the matching cells column by column, then walks the marks row by row and writes or counts
// them. Finding nothing is not an error: the exit code is still 0.
int Find(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << FindUsage;
        return ExitOk;
    }
    std::vector<std::string> positional;
    std::string field;
    bool caseSensitive = false, countOnly = false, haveField = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--field") {
            if (i + 1 >= args.size())
                return UsageError(err, "--field needs a field name", FindUsage);
            field = args[++i];
            haveField = true;
        } else if (a == "--case-sensitive") {
            caseSensitive = true;
        } else if (a == "--count") {
            countOnly = true;
        } else if (a.size() > 1 && a[0] == '-' && positional.size() != 1) {
            // Right after the file name a word with a dash is taken as the pattern, so `find t.qvd
            // -5*` looks for texts that start with -5. The options tested above keep their meaning
            // even there.
            return UsageError(err, "unknown option '" + a + "'", FindUsage);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 2)
        return UsageError(err, "find needs a file and a pattern", FindUsage);
    if (positional[1].empty())
        return UsageError(err, "Search string cannot be blank", FindUsage);
    const TSearchPattern pattern = MakeSearchPattern(positional[1], caseSensitive);
    TQvDocument doc;
    Load(doc, positional[0], false, {}, err); // no counts or lengths: the cores go to the search
    TDatArray& dd = doc.DD();
    // Both ends are inclusive and cover the whole table unless --field narrows them to one column.
    int64_t fromCol = 0, toCol = dd.FieldsCount() - 1;
    if (haveField) {
        // -1 stands for not found and also keeps the loop going, so the first of several fields
        // with the same name is taken. Names must match exactly, also in case.
        fromCol = -1;
        for (int32_t c = 0; c < dd.FieldsCount() && fromCol < 0; ++c)
            if (dd.FP[size_t(c)]->FieldName == field)
                fromCol = c;
        if (fromCol < 0)
            throw ELumo("No field named '" + field + "' in " + positional[0]);
        toCol = fromCol;
    }
    // Every column in the range must be marked before the walk starts, since FindMarked goes by
    // the marks and is not given the pattern.
    for (int64_t c = fromCol; c <= toCol; ++c)
        dd.MarkMatches(c, pattern);
    int64_t count = 0, row = 0, col = fromCol;
    std::string scratch, line;
    // FindMarked moves row and col to the next marked cell at or after them, so the body has to
    // step past a match before the next call, or it would find the same cell for ever.
    while (dd.FindMarked(row, col, fromCol, toCol)) {
        ++count;
        if (!countOnly) {
            // Rows count from 0 inside and from 1 in the output.
            line = std::to_string(row + 1);
            line += '\t';
            line += EscapeCell(dd.FP[size_t(col)]->FieldName);
            line += '\t';
            // The cell text may lie in scratch, which the next call reuses, so it is copied into
            // the line at once.
            line += EscapeCell(std::string(dd.GetCellText(row, col, scratch)));
            line += '\n';
            out << line;
        }
        // Steps one cell to the right, and past the last column to the first one of the next row:
        // with columns 0 to 2, a match at row 5, column 2 goes on at row 6, column 0.
        if (++col > toCol) {
            col = fromCol;
            ++row;
        }
    }
    CheckSourceKept(doc, positional[0]);
    // The number is written only after the check above, so a file that changed while it was read
    // gives an error and no count.
    if (countOnly)
        out << count << "\n";
    return ExitOk;
}

int LoadStatement(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << LoadStatementUsage;
        return ExitOk;
    }
    std::string file;
    for (const auto& a : args) {
        if (!a.empty() && a[0] == '-')
            return UsageError(err, "unknown option '" + a + "'", LoadStatementUsage);
        if (!file.empty())
            return UsageError(err, "unexpected argument '" + a + "'", LoadStatementUsage);
        file = a;
    }
    if (file.empty())
        return UsageError(err, "no file given", LoadStatementUsage);
    TQvDocument doc;
    Load(doc, file, true, {}, err); // the field list is all it needs
    // The absolute path keeps the statement valid wherever the script that contains it is run.
    std::string s = BuildLoadStatement(doc.TableName, doc.DD().FP, Absolute(file));
    // The statement's lines end in CR LF for QlikView; a terminal wants plain new lines.
    std::string plain;
    for (char c : s)
        if (c != '\r')
            plain += c;
    out << plain;
    return ExitOk;
}

namespace {
// Takes the text input options out of a command's arguments into TextInputOptions; taken gets
// the words, for commands run as child processes.
std::string TakeTextInputOptions(const std::string& cmd, std::vector<std::string>& args,
                                 std::vector<std::string>& taken)
{
    // Fills the shared options anew and returns an empty text, or the problem for Run to report.
    // Words that are not text input options stay in args in their order, for the command to judge.
    TTextOpenOptions& o = TextInputOptions();
    o = TTextOpenOptions{};
    // The locale's date form is the default and is replaced below if --date-format is given.
    o.DateFormat = LocaleDatePattern();
    // For convert, a plain --delimiter is left in args, where ParseConvertOutputOption takes it as
    // the output's delimiter.
    const std::string delimiter = cmd == "convert" ? "--in-delimiter" : "--delimiter";
    std::vector<std::string> rest;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--empty-as-text") {
            o.EmptyAsText = true;
            taken.push_back(a);
        } else if (a == "--pad-short-rows") {
            o.PadShortRows = true;
            taken.push_back(a);
        } else if (a == delimiter || a == "--encoding" || a == "--date-format") {
            if (i + 1 >= args.size())
                return a + " needs a value";
            const std::string& v = args[++i];
            // Option and value are kept as a pair, so the words can be added to another command
            // line as they are.
            taken.insert(taken.end(), {a, v});
            if (a == "--encoding") {
                o.Encoding = v;
            } else if (a == "--date-format") {
                // An empty form means that only ISO dates are read, so `ISO` is stored as empty
                // and needs no check.
                o.DateFormat = v == "ISO" || v == "iso" ? "" : v;
                try {
                    if (!o.DateFormat.empty())
                        TDateForm check(o.DateFormat);
                } catch (const EConvertError& e) {
                    return e.what();
                }
            } else if (v == "tab" || v == "\\t" || v == "\t") {
                o.Delimiter = '\t';
            } else if (v == "," || v == ";" || v == "|") {
                o.Delimiter = v[0];
            } else {
                return a + " is one of , ; | tab, not '" + v + "'";
            }
        } else {
            rest.push_back(a);
        }
    }
    // Reached only when all went well; after a problem args still holds every word.
    args = std::move(rest);
    return {};
}
} // namespace

// Takes out the text input options, then picks the command by its first word. The commands may
// throw; the handlers below turn that into one line on err and exit code 1.
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.empty())
        return UsageError(err, "no command given", MainUsage);
    const std::string& cmd = args[0];
    std::vector<std::string> rest(args.begin() + 1, args.end()), textOptions;
    // Must come before the batch test and the commands, which would otherwise meet these words as
    // unknown options or as file names.
    if (const std::string problem = TakeTextInputOptions(cmd, rest, textOptions); !problem.empty())
        return UsageError(err, problem, MainUsage);
    try {
        if (cmd == "--help" || cmd == "-h" || cmd == "help") {
            out << MainUsage;
            return ExitOk;
        }
        if (cmd == "--version" || cmd == "-V") {
            out << "lumo-cli " << LUMO_VERSION << "\n";
            return ExitOk;
        }
        // Asked before the single-file commands because convert, info and profile have both forms
        // under one name.
        if (IsBatch(cmd, rest)) {
            if (cmd == "convert") // each file is converted by a child of its own, which reads them again
                rest.insert(rest.end(), textOptions.begin(), textOptions.end());
            return Batch(cmd, rest, out, err);
        }
        if (cmd == "info")
            return Info(rest, out, err);
        if (cmd == "head")
            return Head(rest, out, err);
        if (cmd == "convert")
            return Convert(rest, out, err);
        if (cmd == "load-statement")
            return LoadStatement(rest, out, err);
        if (cmd == "find")
            return Find(rest, out, err);
        if (cmd == "profile")
            return Profile(rest, out, err);
        if (cmd == "diff")
            return Diff(rest, out, err);
        return UsageError(err, "unknown command '" + cmd + "'", MainUsage);
    } catch (const ELumo& e) {
        // An error can come in the middle of a conversion, with the bar still on the line.
        if (isatty(STDERR_FILENO))
            err << "\r\x1b[K"; // clear a progress bar
        err << "lumo-cli: " << e.what() << "\n";
        return ExitFailure;
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base class, so that the user reads plain words
        // instead of the library's text.
        err << "lumo-cli: out of memory\n";
        return ExitFailure;
    } catch (const std::exception& e) {
        err << "lumo-cli: " << e.what() << "\n";
        return ExitFailure;
    }
}

} // namespace lumo::cli
