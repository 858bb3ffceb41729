// lumo-cli profile, and info --header (the header alone, without symbols or records).
#include <charconv>
#include <cmath>
#include <ostream>
#include <sys/stat.h>

#include "cli/CliCommands.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "model/TableMetadata.h"
#include "model/TableProfile.h"

namespace lumo::cli {

namespace {
const char* const ProfileUsage =
    "Usage: lumo-cli profile FILE [--json] [--top N] [--fields F,...]\n"
    "  Per field: distinct values the rows use (same number and text count once), Nulls, rows\n"
    "  holding an empty text, rows of each kind of value (integer, number, date, timestamp, text,\n"
    "  dual), the smallest and largest number, the shortest and longest text, the N most\n"
    "  frequent values (default 10) and the bytes the field takes in a QVD file (its symbol table\n"
    "  and its bits of every record) with their share of the file. Then the table's rows, record,\n"
    "  header and file bytes.\n"
    "  --json        machine-readable output\n"
    "  --top N       how many frequent values per field\n"
    "  --fields F,.. only these fields\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter");
const char* const InfoHeaderUsage = "Usage: lumo-cli info FILE --header [--json]\n"
                                    "  Reads only the file's XML header: table name, rows, header attributes and\n"
                                    "  per field the symbols, bit width, symbol table bytes, XML type, tags and comment.\n";

std::string JsonNumber(double v)
{
    if (!std::isfinite(v))
        return "null";
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string JsonText(const std::optional<std::string>& s) { return s ? JsonString(*s) : "null"; }

void CheckFile(const std::string& file)
{
    struct stat st{};
    if (stat(file.c_str(), &st) != 0)
        throw EInOutError("File not found: " + file);
    if (!S_ISREG(st.st_mode))
        throw EInOutError("Not a file: " + file);
}

// One field of a header: what the header says, nothing counted.
struct THeaderField {
    std::string name, type, tags, comment;
    int64_t symbols = -1, bitWidth = -1, bytes = -1;
};
} // namespace

std::vector<std::string> SplitNames(const std::string& list)
{
    std::vector<std::string> names;
    SplitText(list, ",", names);
    for (const std::string& n : names)
        if (n.empty())
            throw ELumo("An empty field name in '" + list + "'");
    return names;
}

int InfoHeader(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string file;
    bool json = false;
    for (const auto& a : args) {
        if (a == "--json")
            json = true;
        else if (a == "--header")
            continue;
        else if (!a.empty() && a[0] == '-')
            return UsageError(err, "unknown option '" + a + "'", InfoHeaderUsage);
        else if (file.empty())
            file = a;
        else
            return UsageError(err, "unexpected argument '" + a + "'", InfoHeaderUsage);
    }
    if (file.empty())
        return UsageError(err, "no file given", InfoHeaderUsage);
    CheckFile(file);
    if (TTextKind kind; IsTextTableFile(file, kind))
        throw ELumo(file + " is " + (kind == tkJsonLines ? "JSON lines" : "delimited text") +
                    ": it has no XML header (leave out --header)");
    std::string xml, table;
    int64_t rows = -1;
    std::vector<THeaderField> fields;
    try {
        if (LooksLikeQvd(file)) {
            TQvdFile q;
            q.SetFileName(file);
            q.ReadHeader(); // the header frame only: it stops at the end of the XML
            q.CloseStreams();
            xml = q.FileXmlHeader;
            table = q.TableName;
            rows = q.NoOfRecords;
            for (const TQvdField& f : q.Store().Fields)
                fields.push_back({f.FieldName, f.FTypeName, f.Tags, f.Comment, f.NoOfSymbols, f.Layout.BitWidth, f.FieldLength});
        } else {
            TQVXFile x;
            x.FileName = file;
            x.ReadHeader();
            x.CloseStreams();
            xml = x.FileXmlHeader.empty() ? x.XmlHeader() : x.FileXmlHeader;
            table = x.TableName;
            for (const TQwField& f : x.Fields)
                fields.push_back({f.FieldName, f.FTypeName, {}, {}, -1, -1, -1});
        }
    } catch (ELumo& e) {
        e.Prepend(file + ": ");
        throw;
    }
    const auto attributes = HeaderAttributes(xml, 0);
    auto num = [](int64_t v) { return v < 0 ? std::string("null") : std::to_string(v); };
    if (json) {
        out << "{\n  \"file\": " << JsonString(Absolute(file)) << ",\n  \"table\": " << JsonString(table)
            << ",\n  \"rows\": " << num(rows) << ",\n  \"fieldCount\": " << fields.size() << ",\n  \"header\": [";
        for (size_t i = 0; i < attributes.size(); ++i)
            out << (i ? "," : "") << "\n    {\"key\": " << JsonString(attributes[i].first)
                << ", \"value\": " << JsonString(attributes[i].second) << "}";
        out << (attributes.empty() ? "" : "\n  ") << "],\n  \"fields\": [";
        for (size_t i = 0; i < fields.size(); ++i) {
            const THeaderField& f = fields[i];
            out << (i ? "," : "") << "\n    {\"no\": " << i + 1 << ", \"name\": " << JsonString(f.name)
                << ", \"symbols\": " << num(f.symbols) << ", \"bitWidth\": " << num(f.bitWidth)
                << ", \"sizeBytes\": " << num(f.bytes) << ", \"xmlType\": " << JsonString(f.type)
                << ", \"tags\": " << JsonString(f.tags) << ", \"comment\": " << JsonString(f.comment) << "}";
        }
        out << (fields.empty() ? "" : "\n  ") << "]\n}\n";
        return ExitOk;
    }
    const TFormatSettings& fs = ToolsFormatSettings();
    auto figure = [&](int64_t v) { return v < 0 ? std::string() : FormatThousands(double(v), 0, fs); };
    out << "File:   " << Absolute(file) << "\nTable:  " << table << "\nRows:   " << (rows < 0 ? "unknown" : figure(rows))
        << "\nFields: " << fields.size() << "\n";
    if (!attributes.empty()) {
        out << "\nHeader\n";
        for (const auto& [k, v] : attributes)
            out << "  " << k << ": " << OneLine(v) << "\n";
    }
    out << "\nNo\tField\tSymbols\tBit Width\tSize, bytes\tXml Type\tTags\tComments\n";
    for (size_t i = 0; i < fields.size(); ++i) {
        const THeaderField& f = fields[i];
        out << i + 1 << "\t" << EscapeCell(f.name) << "\t" << figure(f.symbols) << "\t"
            << (f.bitWidth < 0 ? "" : std::to_string(f.bitWidth)) << "\t" << figure(f.bytes) << "\t" << f.type << "\t"
            << EscapeCell(f.tags) << "\t" << EscapeCell(f.comment) << "\n";
    }
    return ExitOk;
}

namespace {
void WriteProfileJson(const TTableProfile& t, std::ostream& out)
{
    auto orNull = [](int64_t v) { return v < 0 ? std::string("null") : std::to_string(v); };
    out << "{\n  \"file\": " << JsonString(Absolute(t.File)) << ",\n  \"table\": " << JsonString(t.TableName)
        << ",\n  \"rows\": " << t.Rows << ",\n  \"file_rows\": " << orNull(t.FileRows)
        << ",\n  \"partial\": " << (t.Partial ? "true" : "false") << ",\n  \"field_count\": " << t.FieldCount
        << ",\n  \"record_size\": " << (t.Qvd ? std::to_string(t.RecordSize) : "null")
        << ",\n  \"record_bytes\": " << (t.Qvd ? std::to_string(t.RecordBytes) : "null")
        << ",\n  \"header_bytes\": " << (t.Qvd ? std::to_string(t.HeaderBytes) : "null")
        << ",\n  \"file_bytes\": " << t.FileBytes << ",\n  \"fields\": [";
    for (size_t i = 0; i < t.Fields.size(); ++i) {
        const TFieldProfile& f = t.Fields[i];
        out << (i ? "," : "") << "\n    {\"name\": " << JsonString(f.Name) << ", \"distinct\": " << f.Distinct
            << ", \"nulls\": " << f.Nulls << ", \"empty\": " << f.Empty << ", \"kinds\": {";
        for (int k = 0; k < vkKindCount; ++k)
            out << (k ? ", " : "") << "\"" << ValueKindName(TValueKind(k)) << "\": " << f.Kinds[size_t(k)];
        out << "}";
        for (const auto& [key, v] : {std::pair{"min", &f.Min}, std::pair{"max", &f.Max}}) {
            out << ", \"" << key << "\": ";
            if (*v)
                out << "{\"value\": " << JsonNumber((*v)->Number) << ", \"text\": " << JsonString((*v)->Text) << "}";
            else
                out << "null";
        }
        out << ", \"shortest\": " << JsonText(f.Shortest) << ", \"longest\": " << JsonText(f.Longest) << ", \"top\": [";
        for (size_t k = 0; k < f.Top.size(); ++k)
            out << (k ? ", " : "") << "{\"value\": " << JsonString(f.Top[k].Text) << ", \"count\": " << f.Top[k].Count
                << "}";
        out << "], \"bytes\": " << orNull(f.Bytes) << ", \"share\": " << (f.Bytes < 0 ? "null" : JsonNumber(f.Share))
            << "}";
    }
    out << (t.Fields.empty() ? "" : "\n  ") << "]\n}\n";
}

void WriteProfileText(const TTableProfile& t, std::ostream& out)
{
    const TFormatSettings& fs = ToolsFormatSettings();
    auto n = [&](int64_t v) { return FormatThousands(double(v), 0, fs); };
    auto pct = [&](double share) { return Trim(PercentText(share * 100.0, fs)); };
    out << "File:    " << Absolute(t.File) << "\nTable:   " << t.TableName << "\nRows:    " << n(t.Rows);
    if (t.Partial)
        out << " (a partial load: the figures cover these rows only; the file holds "
            << (t.FileRows < 0 ? std::string("more") : n(t.FileRows)) << ")";
    out << "\nFields:  " << t.FieldCount << "\n";
    if (t.Qvd)
        out << "Records: " << n(t.RecordBytes) << " bytes (" << n(t.RecordSize) << " a row)\nHeader:  " << n(t.HeaderBytes)
            << " bytes\n";
    out << "File:    " << n(t.FileBytes) << " bytes\n";
    out << "\nNo\tField\tDistinct\tNulls\tEmpty\tKinds\tMin\tMax\tShortest\tLongest\tBytes\tShare\n";
    for (size_t i = 0; i < t.Fields.size(); ++i) {
        const TFieldProfile& f = t.Fields[i];
        std::string kinds;
        for (int k = 0; k < vkKindCount; ++k)
            if (f.Kinds[size_t(k)] > 0)
                kinds += (kinds.empty() ? "" : ", ") + std::string(ValueKindName(TValueKind(k))) + " " + n(f.Kinds[size_t(k)]);
        out << f.Column + 1 << "\t" << EscapeCell(f.Name) << "\t" << n(f.Distinct) << "\t" << n(f.Nulls) << "\t"
            << n(f.Empty) << "\t" << kinds << "\t" << (f.Min ? EscapeCell(f.Min->Text) : "") << "\t"
            << (f.Max ? EscapeCell(f.Max->Text) : "") << "\t" << (f.Shortest ? EscapeCell(*f.Shortest) : "") << "\t"
            << (f.Longest ? EscapeCell(*f.Longest) : "") << "\t" << (f.Bytes < 0 ? "" : n(f.Bytes)) << "\t"
            << (f.Bytes < 0 ? "" : pct(f.Share)) << "\n";
    }
    for (const TFieldProfile& f : t.Fields) {
        if (f.Top.empty())
            continue;
        out << "\nTop values of " << EscapeCell(f.Name) << "\n";
        for (const TProfileValue& v : f.Top)
            out << "  " << n(v.Count) << "\t" << pct(t.Rows > 0 ? double(v.Count) / double(t.Rows) : 0) << "\t"
                << EscapeCell(v.Text) << "\n";
    }
}
} // namespace

int Profile(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << ProfileUsage;
        return ExitOk;
    }
    std::string file;
    bool json = false, haveFields = false;
    int64_t top = 10;
    std::vector<std::string> names;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--top") {
            if (i + 1 >= args.size() || !TryStrToInt64(args[i + 1], top) || top < 0 || top > 1000000)
                return UsageError(err, "--top needs a number from 0", ProfileUsage);
            ++i;
        } else if (a == "--fields") {
            if (i + 1 >= args.size())
                return UsageError(err, "--fields needs field names", ProfileUsage);
            names = SplitNames(args[++i]);
            haveFields = true;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(err, "unknown option '" + a + "'", ProfileUsage);
        } else if (file.empty()) {
            file = a;
        } else {
            return UsageError(err, "unexpected argument '" + a + "'", ProfileUsage);
        }
    }
    if (file.empty())
        return UsageError(err, "no file given", ProfileUsage);
    TQvDocument doc;
    Load(doc, file, false, {.counts = true}, err); // the profile measures the texts itself
    std::vector<int32_t> columns;
    if (haveFields) {
        for (const std::string& name : names) {
            int32_t found = -1;
            for (int32_t c = 0; c < doc.DD().FieldsCount() && found < 0; ++c)
                if (doc.DD().FieldName(c) == name)
                    found = c;
            if (found < 0)
                throw ELumo("No field named '" + name + "' in " + file);
            columns.push_back(found);
        }
    }
    const TTableProfile t = ProfileTable(doc, size_t(top), columns);
    CheckSourceKept(doc, file);
    if (json)
        WriteProfileJson(t, out);
    else
        WriteProfileText(t, out);
    return ExitOk;
}

} // namespace lumo::cli
