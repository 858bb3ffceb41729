// An SQLite 3 database holding the table: one table named after it, INTEGER, REAL and TEXT
// columns (dates and timestamps as ISO-8601 texts), Null as NULL. The rows go in through one
// prepared statement in one transaction. The database is built in a new file beside the target
// and renamed over it when complete, so an existing database is replaced, never added to.
#include <sqlite3.h>

#include <utility>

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
        if (sqlite3_open_v2(FTemp.Name().c_str(), &FDb, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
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
        sqlite3_finalize(FInsert);
        sqlite3_close(FDb);
    }

    void SetColumnTypes(const std::vector<TColumnType>& types) override { FTypes = types; }
    bool TypedCells() const override { return true; }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        FTypes.resize(names.size(), ctText);
        std::string create = "CREATE TABLE " + QuoteSqlIdentifier(FTableName) + " (";
        std::string insert = "INSERT INTO " + QuoteSqlIdentifier(FTableName) + " VALUES (";
        for (size_t i = 0; i < names.size(); ++i) {
            const TColumnType t = FTypes[i];
            create += (i ? ", " : "") + QuoteSqlIdentifier(names[i]) +
                      (t == ctInteger ? " INTEGER" : t == ctDouble ? " REAL" : " TEXT");
            insert += i ? ",?" : "?";
        }
        Exec(create + ")");
        Exec("BEGIN");
        if (sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &FInsert, nullptr) != SQLITE_OK)
            Fail("cannot take the rows");
    }

    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        std::vector<TTypedCell> typed(cells.size());
        for (size_t i = 0; i < cells.size(); ++i) {
            typed[i].Kind = cells[i].empty() ? TTypedCell::tcNull : TTypedCell::tcText;
            typed[i].Text = cells[i];
        }
        const std::vector<TColumnType> types = std::exchange(FTypes, std::vector<TColumnType>(cells.size(), ctText));
        WriteTypedRow(typed);
        FTypes = types;
    }

    void WriteTypedRow(const std::vector<TTypedCell>& cells) override
    {
        for (size_t i = 0; i < cells.size() && i < FTypes.size(); ++i) {
            const TTypedCell& c = cells[i];
            const int p = int(i) + 1;
            int rc;
            if (c.Kind == TTypedCell::tcNull) {
                rc = sqlite3_bind_null(FInsert, p);
            } else if (FTypes[i] == ctInteger) {
                rc = sqlite3_bind_int64(FInsert, p, c.Integer);
            } else if (FTypes[i] == ctDouble) {
                rc = sqlite3_bind_double(FInsert, p, c.Number);
            } else if (c.Kind == TTypedCell::tcDate || c.Kind == TTypedCell::tcTimestamp) {
                std::string& iso = FIso;
                iso.clear();
                if (c.Kind == TTypedCell::tcDate)
                    AppendIsoDate(iso, c.Integer);
                else
                    AppendIsoTimestamp(iso, c.Integer);
                rc = sqlite3_bind_text(FInsert, p, iso.data(), int(iso.size()), SQLITE_TRANSIENT);
            } else {
                rc = sqlite3_bind_text64(FInsert, p, c.Text.data(), c.Text.size(), SQLITE_STATIC, SQLITE_UTF8);
            }
            if (rc != SQLITE_OK)
                Fail("cannot take a value");
        }
        if (sqlite3_step(FInsert) != SQLITE_DONE)
            Fail("cannot take a row");
        sqlite3_reset(FInsert);
    }

    void Close() override
    {
        sqlite3_finalize(FInsert);
        FInsert = nullptr;
        Exec("COMMIT");
        if (sqlite3_close(FDb) != SQLITE_OK)
            Fail("cannot be completed");
        FDb = nullptr;
        FTemp.Commit();
    }

private:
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
    std::vector<TColumnType> FTypes;
    std::string FIso;
};
} // namespace

std::unique_ptr<TExportWriter> CreateSqliteExport(const std::string& fileName, const std::string& tableName)
{
    return std::make_unique<SqliteExport>(fileName, tableName);
}

} // namespace lumo
