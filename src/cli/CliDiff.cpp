// lumo-cli diff: two tables compared field by field and row by row. Exit codes as diff(1).
#include <new>
#include <ostream>

#include "cli/CliCommands.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "model/QvDocument.h"
#include "model/TableDiff.h"

namespace lumo::cli {

namespace {
const char* const DiffUsage =
    "Usage: lumo-cli diff A B [--key F[,F...]] [--fields F,...] [--json] [--max N]\n"
    "  Compares two tables (QVD or QVX, mixed): the fields only in A or only in B, the fields\n"
    "  whose kind of values changed, and the rows. Without --key the rows are compared as\n"
    "  multisets (order does not matter); with --key rows are matched by the key fields and\n"
    "  rows of one key that differ are listed as changed. Two values are equal when both are\n"
    "  Null or when both have the same number (where either has one) and the same text; Null\n"
    "  differs from the empty text. Values read from a QVX are compared by their texts.\n"
    "  --key F,...     match rows by these fields (keys found twice are counted, not paired)\n"
    "  --fields F,...  compare only these fields\n"
    "  --json          machine-readable output\n"
    "  --max N         list the first N differences (default 20)\n"
    "  Exit code: 0 the same, 1 different, 2 trouble (unreadable file, unknown field, bad option).\n"
    LUMO_TEXT_INPUT_OPTIONS("--delimiter");

enum : int { DiffSame = 0, DiffDifferent = 1, DiffTrouble = 2 };

std::string JsonRow(int64_t row) { return row < 0 ? "null" : std::to_string(row + 1); }
std::string JsonText(const std::optional<std::string>& s) { return s ? JsonString(*s) : "null"; }

void WriteJson(const TTableDiff& d, const std::string& tableA, const std::string& tableB, std::ostream& out)
{
    auto names = [](const std::vector<std::string>& v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); ++i)
            s += (i ? ", " : "") + JsonString(v[i]);
        return s + "]";
    };
    out << "{\n  \"same\": " << (d.Same() ? "true" : "false") << ",\n  \"tables\": {\"a\": " << JsonString(tableA)
        << ", \"b\": " << JsonString(tableB) << "},\n  \"fields\": {\"only_in_a\": " << names(d.OnlyInA)
        << ", \"only_in_b\": " << names(d.OnlyInB) << ", \"changed_kind\": [";
    for (size_t i = 0; i < d.ChangedKind.size(); ++i)
        out << (i ? ", " : "") << "{\"field\": " << JsonString(d.ChangedKind[i].Field) << ", \"a\": "
            << JsonString(d.ChangedKind[i].A) << ", \"b\": " << JsonString(d.ChangedKind[i].B) << "}";
    out << "]},\n  \"rows\": {\"a\": " << d.RowsA << ", \"b\": " << d.RowsB << ", \"only_in_a\": " << d.OnlyInARows
        << ", \"only_in_b\": " << d.OnlyInBRows << ", \"changed\": " << d.Changed
        << ", \"duplicate_keys_a\": " << d.DuplicateKeysA << ", \"duplicate_keys_b\": " << d.DuplicateKeysB
        << "},\n  \"differences\": [";
    for (size_t i = 0; i < d.Differences.size(); ++i) {
        const TRowDifference& r = d.Differences[i];
        out << (i ? "," : "") << "\n    {\"kind\": \"" << DiffKindName(r.Kind) << "\", \"row_a\": " << JsonRow(r.RowA)
            << ", \"row_b\": " << JsonRow(r.RowB) << ", \"cells\": {";
        for (size_t k = 0; k < r.Cells.size(); ++k) {
            const TDiffCell& c = r.Cells[k];
            out << (k ? ", " : "") << JsonString(c.Field) << ": {\"a\": " << JsonText(c.A) << ", \"b\": " << JsonText(c.B)
                << (c.SameNumber ? ", \"same_number\": true" : "");
            if (c.NumberA && c.NumberB)
                out << ", \"a_number\": " << ExactNumberText(*c.NumberA) << ", \"b_number\": " << ExactNumberText(*c.NumberB);
            out << "}";
        }
        out << "}}";
    }
    out << (d.Differences.empty() ? "" : "\n  ") << "]\n}\n";
}

std::string Shown(const std::optional<std::string>& s) { return s ? "\"" + EscapeCell(*s) + "\"" : "Null"; }

void WriteText(const TTableDiff& d, const std::string& a, const std::string& b, const TQvDocument& da,
               const TQvDocument& db, std::ostream& out)
{
    const TFormatSettings& fs = ToolsFormatSettings();
    auto n = [&](int64_t v) { return FormatThousands(double(v), 0, fs); };
    auto list = [](const std::vector<std::string>& v) {
        std::string s;
        for (const std::string& x : v)
            s += (s.empty() ? "" : ", ") + EscapeCell(x);
        return s;
    };
    out << "A: " << Absolute(a) << " (table " << da.TableName << ", " << n(d.RowsA) << " rows)\n";
    out << "B: " << Absolute(b) << " (table " << db.TableName << ", " << n(d.RowsB) << " rows)\n";
    if (!d.OnlyInA.empty())
        out << "Fields only in A: " << list(d.OnlyInA) << "\n";
    if (!d.OnlyInB.empty())
        out << "Fields only in B: " << list(d.OnlyInB) << "\n";
    for (const TKindChange& k : d.ChangedKind)
        out << "Field " << EscapeCell(k.Field) << " holds " << k.A << " in A, " << k.B << " in B\n";
    if (!d.Keys.empty())
        out << "Key: " << list(d.Keys) << "\n";
    out << "Compared: "
        << (!d.Compared.empty() ? list(d.Compared)
            : d.Keys.empty()    ? std::string("no field: the tables have none in common")
                                : std::string("no field besides the key"))
        << "\n";
    out << "Rows only in A: " << n(d.OnlyInARows) << ", only in B: " << n(d.OnlyInBRows);
    if (!d.Keys.empty())
        out << ", changed: " << n(d.Changed);
    out << "\n";
    if (d.DuplicateKeysA || d.DuplicateKeysB)
        out << "Keys on more than one row: " << n(d.DuplicateKeysA) << " in A, " << n(d.DuplicateKeysB)
            << " in B (their rows match only rows equal in every field)\n";
    out << (d.Same() ? "The tables are the same.\n" : "The tables differ.\n");
    if (d.Differences.empty())
        return;
    const int64_t total = d.OnlyInARows + d.OnlyInBRows + d.Changed;
    out << "\nDifferences (" << (int64_t(d.Differences.size()) < total ? "the first " + n(int64_t(d.Differences.size())) + " of " : "")
        << n(total) << ")\n";
    for (const TRowDifference& r : d.Differences) {
        if (r.Kind == dkChanged)
            out << "changed    A row " << r.RowA + 1 << ", B row " << r.RowB + 1 << ":";
        else if (r.Kind == dkOnlyInA)
            out << "only in A  row " << r.RowA + 1 << ":";
        else
            out << "only in B  row " << r.RowB + 1 << ":";
        for (size_t k = 0; k < r.Cells.size(); ++k) {
            const TDiffCell& c = r.Cells[k];
            out << (k ? "; " : " ") << EscapeCell(c.Field) << " ";
            if (r.Kind == dkChanged)
                out << Shown(c.A) << " -> " << Shown(c.B) << (c.SameNumber ? " (same number, other text)" : "")
                    << (c.NumberA && c.NumberB ? " (same text, numbers " + ExactNumberText(*c.NumberA) + " and " +
                                                     ExactNumberText(*c.NumberB) + ")"
                                               : std::string());
            else
                out << Shown(r.Kind == dkOnlyInA ? c.A : c.B);
        }
        out << "\n";
    }
}

int RunDiff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::vector<std::string> files;
    TDiffOptions options;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            json = true;
        } else if (a == "--key" || a == "--fields") {
            if (i + 1 >= args.size())
                return UsageError(err, a + " needs field names", DiffUsage);
            (a == "--key" ? options.Keys : options.Fields) = SplitNames(args[++i]);
        } else if (a == "--max") {
            int64_t n;
            if (i + 1 >= args.size() || !TryStrToInt64(args[i + 1], n) || n < 0)
                return UsageError(err, "--max needs a number from 0", DiffUsage);
            options.MaxDifferences = size_t(n);
            ++i;
        } else if (!a.empty() && a[0] == '-') {
            return UsageError(err, "unknown option '" + a + "'", DiffUsage);
        } else {
            files.push_back(a);
        }
    }
    if (files.size() != 2)
        return UsageError(err, "diff needs two files", DiffUsage);
    TQvDocument da, db;
    for (auto [doc, file] : {std::pair{&da, &files[0]}, std::pair{&db, &files[1]}}) {
        Load(*doc, *file, false, {}, err); // no counts are needed: the cores go to the comparison
    }
    const TTableDiff d = CompareTables(da.DD(), db.DD(), options);
    CheckSourceKept(da, files[0]);
    CheckSourceKept(db, files[1]);
    if (json)
        WriteJson(d, da.TableName, db.TableName, out);
    else
        WriteText(d, files[0], files[1], da, db, out);
    return d.Same() ? DiffSame : DiffDifferent;
}
} // namespace

int Diff(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (WantsHelp(args)) {
        out << DiffUsage;
        return DiffSame;
    }
    // Every failure is trouble (2), as for diff(1): 1 means only that the tables differ.
    try {
        return RunDiff(args, out, err);
    } catch (const std::bad_alloc&) {
        err << "lumo-cli: out of memory\n";
    } catch (const std::exception& e) {
        err << "lumo-cli: " << e.what() << "\n";
    }
    return DiffTrouble;
}

} // namespace lumo::cli
