// The writer of each output kind, and the calendar texts the typed outputs share.
#include <cstdio>

#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"

namespace lumo {

// Picks the writer for an output kind, handing it just the options it takes; a kind without one
// throws. The calendar functions append to the caller's string and keep no state:
// AppendIsoTimestamp splits off the time of day and leaves the date to AppendIsoDate, which relies
// on CivilFromDays.
std::unique_ptr<TExportWriter> CreateExport(TExportKind kind, const std::string& fileName,
                                            const TExportOptions& options)
{
    switch (kind) {
    case ekText:
    case ekXml:
    case ekSql: return CreateTextExport(kind, fileName, options.TableName);
    case ekSpreadsheet: return CreateSpreadsheetExport(fileName, options.Rows, options.Columns);
    case ekCsv: return CreateCsvExport(fileName, options.Delimiter);
    case ekJsonLines:
    case ekJson: return CreateJsonExport(fileName, kind == ekJson);
    case ekSqlite: return CreateSqliteExport(fileName, options.TableName);
    case ekParquet: return CreateParquetExport(fileName, options.Compression, options.Rows);
    default: throw ELumo("QVD and QVX files are written by the document, not by an export writer");
    }
}

namespace {
// The proleptic Gregorian date of a day count from 1970-01-01 (valid far beyond years 1..9999).
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d)
{
    // Counts from 0000-03-01 instead, so that a leap day falls at the end of its year.
    z += 719468;
    // Division truncates toward zero, so negative counts are biased to round down: -1 gives era
    // -1, keeping doe in 0..146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March: day 306 gives mp 10, January.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next calendar year: 1969 becomes 1970 for day 0.
    y += m <= 2;
}
} // namespace

void AppendIsoDate(std::string& out, int64_t daysSince1970)
{
    int64_t y;
    unsigned m, d;
    CivilFromDays(daysSince1970, y, m, d);
    char buf[32];
    const int n = std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    out.append(buf, size_t(n));
}

void AppendIsoTimestamp(std::string& out, int64_t msSince1970)
{
    constexpr int64_t msPerDay = 86400000;
    int64_t days = msSince1970 / msPerDay, ms = msSince1970 % msPerDay;
    // Before 1970 the remainder is negative: -1 ms becomes day -1 with 86399999 ms,
    // 1969-12-31T23:59:59.999.
    if (ms < 0)
        ms += msPerDay, --days;
    AppendIsoDate(out, days);
    char buf[32];
    const int s = int(ms / 1000);
    int n = std::snprintf(buf, sizeof buf, "T%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    if (ms % 1000)
        n += std::snprintf(buf + n, sizeof buf - size_t(n), ".%03d", int(ms % 1000));
    out.append(buf, size_t(n));
}

} // namespace lumo
