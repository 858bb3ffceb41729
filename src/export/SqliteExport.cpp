// An SQLite 3 database holding the table: one table named after it, INTEGER, REAL and TEXT
// columns (dates and timestamps as ISO-8601 texts), Null as NULL. The rows go in through
// prepared statements (64 rows at a time, the rest one by one) in one transaction. The database is built in a new file beside the target
// and renamed over it when complete, so an existing database is replaced, never added to.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "foundation/TempFile.h"

namespace lumo {

namespace {

class SqliteExport final : public TExportWriter {
public:
    SqliteExport(const std::string& fileName, const std::string& tableName)
        : FFileName(fileName), FTemp(fileName), FTableName(tableName.empty() ? "Table" : tableName)
    {
        FTemp.CloseFd(); // SQLite opens the (empty) file by its name
        // One thread uses the connection: SQLite's own locking of every call would cost a sixth
        // of the time.
        if (sqlite3_open_v2(FTemp.Name().c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK)
            Fail("cannot be created");
        // A file nobody else sees until it is complete needs no journal and no syncs of its own;
        // the rename into place syncs it once.
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA locking_mode=EXCLUSIVE");
        Exec("PRAGMA page_size=65536");
    }

    ~SqliteExport() override
    {
        sqlite3_finalize(FInsertMany);
        sqlite3_finalize(FInsert);
        sqlite3_close(FDb);
    }

    void SetColumnTypes(const std::vector<TColumnType>& types) override { FTypes = types; }
    bool TypedCells() const override { return true; }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        FTypes.resize(names.size(), ctText);
        std::string create = "CREATE TABLE " + QuoteSqlIdentifier(FTableName) + " (";
        std::string row = "(";
        for (size_t i = 0; i < names.size(); ++i) {
            const TColumnType t = FTypes[i];
            create += (i ? ", " : "") + QuoteSqlIdentifier(names[i]) +
                      (t == ctInteger ? " INTEGER" : t == ctDouble ? " REAL" : " TEXT");
            row += i ? ",?" : "?";
        }
        row += ")";
        Exec(create + ")");
        Exec("BEGIN");
        const std::string insert = "INSERT INTO " + QuoteSqlIdentifier(FTableName) + " VALUES ";
        if (sqlite3_prepare_v2(FDb, (insert + row).c_str(), -1, &FInsert, nullptr) != SQLITE_OK)
            Fail("cannot take the rows");
        // Most rows go in batches through one statement of many rows: a statement's own start
        // and end then cost once per batch.
        const size_t limit = size_t(std::max(1, sqlite3_limit(FDb, SQLITE_LIMIT_VARIABLE_NUMBER, -1)));
        FBatchRows = names.empty() ? 1 : std::clamp<size_t>(limit / names.size(), 1, MaxBatchRows);
        if (FBatchRows > 1) {
            std::string many = insert;
            for (size_t r = 0; r < FBatchRows; ++r)
                many += (r ? "," : "") + row;
            if (sqlite3_prepare_v2(FDb, many.c_str(), -1, &FInsertMany, nullptr) != SQLITE_OK)
                Fail("cannot take the rows");
        }
    }

    // Rows are prepared on other threads (a repeated value once) as bound values: a tag byte
    // per cell, then an int64 or a double, or a length and the text's bytes. The calling thread
    // only binds them and inserts.
    bool CanFormatRows() const override { return true; }

    void FormatTypedCell(size_t column, const TTypedCell& c, std::string& out) const override
    {
        const TColumnType type = column < FTypes.size() ? FTypes[column] : ctText;
        if (c.Kind == TTypedCell::tcNull) {
            out += kNull;
        } else if (type == ctInteger) {
            AppendValue(out, kInteger, c.Integer);
        } else if (type == ctDouble) {
            AppendValue(out, kReal, c.Number);
        } else if (c.Kind == TTypedCell::tcDate || c.Kind == TTypedCell::tcTimestamp) {
            out += kText;
            const size_t at = out.size();
            out.append(sizeof(uint64_t), '\0');
            if (c.Kind == TTypedCell::tcDate)
                AppendIsoDate(out, c.Integer);
            else
                AppendIsoTimestamp(out, c.Integer);
            const uint64_t n = out.size() - at - sizeof(uint64_t);
            std::memcpy(out.data() + at, &n, sizeof n);
        } else {
            AppendText(out, c.Text);
        }
    }

    void FormatCell(size_t, std::string_view text, std::string& out) const override
    {
        if (text.empty())
            out += kNull;
        else
            AppendText(out, text);
    }

    void WriteFormatted(std::string_view bytes) override { InsertRows(bytes); }

    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        FRow.clear();
        for (size_t i = 0; i < FTypes.size(); ++i)
            FormatCell(i, i < cells.size() ? cells[i] : std::string_view(), FRow);
        InsertRows(FRow);
    }

    void WriteTypedRow(const std::vector<TTypedCell>& cells) override
    {
        FRow.clear();
        for (size_t i = 0; i < FTypes.size(); ++i)
            FormatTypedCell(i, i < cells.size() ? cells[i] : TTypedCell(), FRow);
        InsertRows(FRow);
    }

    void Close() override
    {
        sqlite3_finalize(FInsertMany);
        FInsertMany = nullptr;
        sqlite3_finalize(FInsert);
        FInsert = nullptr;
        Exec("COMMIT");
        if (sqlite3_close(FDb) != SQLITE_OK)
            Fail("cannot be completed");
        FDb = nullptr;
        FTemp.Commit();
    }

private:
    static constexpr size_t MaxBatchRows = 64;
    static constexpr char kNull = 'n', kInteger = 'i', kReal = 'r', kText = 't';

    template <class T> static void AppendValue(std::string& out, char tag, T value)
    {
        out += tag;
        out.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    static void AppendText(std::string& out, std::string_view text)
    {
        AppendValue(out, kText, uint64_t(text.size()));
        out.append(text);
    }

    // Rows of bound values, FTypes.size() cells each, as FormatTypedCell writes them: a batch
    // of rows per statement while a whole batch is left, the rest row by row.
    void InsertRows(std::string_view bytes)
    {
        const size_t columns = FTypes.size();
        const char* p = bytes.data();
        const char* const end = p + bytes.size();
        while (p < end && FInsertMany) {
            const char* const batch = p;
            size_t i = 0;
            for (; i < FBatchRows * columns && p < end; ++i)
                p = BindValue(FInsertMany, int(i + 1), p);
            if (i < FBatchRows * columns) {
                p = batch; // less than a batch is left
                break;
            }
            Step(FInsertMany);
        }
        while (p < end && columns > 0) {
            for (size_t i = 0; i < columns; ++i)
                p = BindValue(FInsert, int(i + 1), p);
            Step(FInsert);
        }
    }

    void Step(sqlite3_stmt* insert)
    {
        if (sqlite3_step(insert) != SQLITE_DONE)
            Fail("cannot take a row");
        sqlite3_reset(insert);
    }

    // Binds the value at p to parameter i and returns where the next value starts.
    const char* BindValue(sqlite3_stmt* insert, int i, const char* p)
    {
        int rc;
        const char tag = *p++;
        if (tag == kInteger) {
            int64_t v;
            std::memcpy(&v, p, sizeof v);
            p += sizeof v;
            rc = sqlite3_bind_int64(insert, i, v);
        } else if (tag == kReal) {
            double v;
            std::memcpy(&v, p, sizeof v);
            p += sizeof v;
            rc = sqlite3_bind_double(insert, i, v);
        } else if (tag == kText) {
            uint64_t n;
            std::memcpy(&n, p, sizeof n);
            p += sizeof n;
            rc = sqlite3_bind_text64(insert, i, p, n, SQLITE_STATIC, SQLITE_UTF8);
            p += n;
        } else {
            rc = sqlite3_bind_null(insert, i);
        }
        if (rc != SQLITE_OK)
            Fail("cannot take a value");
        return p;
    }

    void Exec(const std::string& sql)
    {
        if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            Fail("cannot be written");
    }
    [[noreturn]] void Fail(const std::string& what)
    {
        throw EInOutError("The database \"" + FFileName + "\" " + what + ": " +
                          (FDb ? sqlite3_errmsg(FDb) : "out of memory"));
    }

    std::string FFileName;
    TTempFile FTemp;
    std::string FTableName;
    sqlite3* FDb = nullptr;
    sqlite3_stmt* FInsert = nullptr;
    sqlite3_stmt* FInsertMany = nullptr; // FBatchRows rows at once (none when a batch is one row)
    size_t FBatchRows = 1;
    std::vector<TColumnType> FTypes;
    std::string FRow;
};
} // namespace

std::unique_ptr<TExportWriter> CreateSqliteExport(const std::string& fileName, const std::string& tableName)
{
    // SQLite's allocation statistics take a process-wide lock on every allocation; nothing here
    // reads them. Possible only before SQLite starts, so this is the first call of all.
    [[maybe_unused]] static const int noStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return std::make_unique<SqliteExport>(fileName, tableName);
}

} // namespace lumo
