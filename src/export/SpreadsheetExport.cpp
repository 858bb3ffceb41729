// XLS and XLSX workbooks: one sheet "Data", the field names in row 1. The text exports hold
// every value as a text cell (an empty text leaves its cell out); the typed sheets keep numbers
// and dates as numbers, each in the display format it is given.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "export/Biff8Writer.h"
#include "export/ExportWriter.h"
#include "export/SpreadsheetLibs.h"
#include "foundation/MoxErrors.h"
#include "foundation/TempFile.h"
#include "foundation/moxtools.h"

namespace lumo {

namespace {
constexpr int64_t kXlsxMaxRows = 1048576;
constexpr int64_t kXlsxMaxColumns = 16384;
// Built-in number format "@" (text), as the XLS cells get it.
constexpr uint16_t kTextFormat = 49;
// Above this many cells the sheet's XML may pass 4 GB, which needs ZIP64; smaller files stay
// plain ZIP, which every reader takes.
constexpr int64_t kZip64Cells = 40'000'000;

std::string Grouped(int64_t n)
{
    std::string out = n < 0 ? "-" : "";
    AppendGroupedDigits(out, std::to_string(n < 0 ? -n : n), ",");
    return out;
}

void CheckLimits(const char* format, int64_t rows, int64_t columns, int64_t maxRows, int64_t maxColumns)
{
    if (rows + 1 > maxRows)
        throw ELumo("The table has " + Grouped(rows) + " rows: " + format + " sheet holds at most " + Grouped(maxRows) +
                    " rows including the header row");
    if (columns > maxColumns)
        throw ELumo("The table has " + Grouped(columns) + " columns: " + format + " sheet holds at most " +
                    Grouped(maxColumns) + " columns");
}

// ---------------------------------------------------------------- XLSX

class TXlsxExport final : public TExportWriter {
public:
    TXlsxExport(const std::string& target, int64_t rows, int64_t columns)
        : FLib(XlsxLibrary()), FTarget(target), FTemp(target)
    {
        FTemp.CloseFd(); // libxlsxwriter opens the name itself
        lxw_workbook_options options{};
        // Rows go to a temporary file as they come instead of piling up in memory.
        options.constant_memory = LXW_TRUE;
        options.use_zip64 = (rows + 1) * columns > kZip64Cells ? LXW_TRUE : LXW_FALSE;
        FBook = FLib.workbook_new_opt(FTemp.Name().c_str(), &options);
        if (!FBook)
            throw EInOutError("Cannot create file \"" + target + "\": libxlsxwriter could not start the workbook");
        FSheet = FLib.workbook_add_worksheet(FBook, "Data");
        FText = FLib.workbook_add_format(FBook);
        if (!FSheet || !FText) {
            Discard();
            throw EInOutError("Cannot create file \"" + target + "\": libxlsxwriter could not start the workbook");
        }
        FLib.format_set_num_format_index(FText, kTextFormat);
        FDate = FLib.workbook_add_format(FBook);
        if (FDate)
            FLib.format_set_num_format(FDate, "dd/mm/yyyy");
    }

    ~TXlsxExport() override { Discard(); }

    void WriteHeader(const std::vector<std::string>& names) override
    {
        std::vector<std::string_view> views(names.begin(), names.end());
        WriteRow(views);
    }

    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        if (!FBook)
            throw ELumo("The workbook \"" + FTarget + "\" is closed");
        if (FRow >= kXlsxMaxRows || int64_t(cells.size()) > kXlsxMaxColumns)
            CheckLimits("an XLSX", FRow, int64_t(cells.size()), kXlsxMaxRows, kXlsxMaxColumns);
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c].empty())
                continue;
            // The library takes C strings: a NUL character ends the text (XML cannot carry it anyway).
            if (IsValidUtf8(cells[c]))
                FScratch.assign(CutToCellLimit(cells[c]));
            else
                FScratch.assign(CutToCellLimit(SanitizeUtf8(cells[c])));
            const lxw_error err =
                FLib.worksheet_write_string(FSheet, lxw_row_t(FRow), lxw_col_t(c), FScratch.c_str(), FText);
            if (err != LXW_NO_ERROR)
                throw ELumo("Cannot write \"" + FTarget + "\": " + FLib.lxw_strerror(err));
        }
        ++FRow;
    }

    void WriteTypedRow(const std::vector<TSheetCell>& cells)
    {
        if (!FBook)
            throw ELumo("The workbook \"" + FTarget + "\" is closed");
        if (FRow >= kXlsxMaxRows || int64_t(cells.size()) > kXlsxMaxColumns)
            CheckLimits("an XLSX", FRow, int64_t(cells.size()), kXlsxMaxRows, kXlsxMaxColumns);
        for (size_t c = 0; c < cells.size(); ++c) {
            const TSheetCell& cell = cells[c];
            lxw_error err = LXW_NO_ERROR;
            if (cell.Kind == TSheetCell::skNumber) {
                err = FLib.worksheet_write_number(FSheet, lxw_row_t(FRow), lxw_col_t(c), cell.Number,
                                             FormatOf(cell.Format, nullptr));
            } else if (cell.Kind == TSheetCell::skDate) {
                err = FLib.worksheet_write_number(FSheet, lxw_row_t(FRow), lxw_col_t(c), cell.Number,
                                             FormatOf(cell.Format, FDate));
            } else if (cell.Kind == TSheetCell::skText && !cell.Text.empty()) {
                FScratch.assign(CutToCellLimit(IsValidUtf8(cell.Text) ? std::string(cell.Text) : SanitizeUtf8(cell.Text)));
                err = FLib.worksheet_write_string(FSheet, lxw_row_t(FRow), lxw_col_t(c), FScratch.c_str(), nullptr);
            }
            if (err != LXW_NO_ERROR)
                throw ELumo("Cannot write \"" + FTarget + "\": " + FLib.lxw_strerror(err));
        }
        ++FRow;
    }

    void Close() override
    {
        if (!FBook)
            return;
        lxw_workbook* book = FBook;
        FBook = nullptr;
        FSheet = nullptr;
        const lxw_error err = FLib.workbook_close(book); // frees the workbook in every case
        if (err != LXW_NO_ERROR)
            throw EInOutError("Cannot write file \"" + FTarget + "\": " + FLib.lxw_strerror(err));
        FTemp.Commit();
    }

private:
    // One workbook format per display format; past TBiff8Workbook::MaxFormats the fallback.
    lxw_format* FormatOf(std::string_view format, lxw_format* fallback)
    {
        if (format.empty())
            return fallback;
        const auto it = FFormats.find(std::string(format));
        if (it != FFormats.end())
            return it->second;
        if (FFormats.size() >= TBiff8Workbook::MaxFormats)
            return fallback;
        lxw_format* f = FLib.workbook_add_format(FBook);
        if (!f)
            return fallback;
        FLib.format_set_num_format(f, std::string(format).c_str());
        FFormats.emplace(std::string(format), f);
        return f;
    }

    void Discard()
    {
        if (!FBook)
            return;
        // Freeing does not close the row spool of constant-memory mode.
        if (FSheet && FSheet->optimize_tmpfile) {
            fclose(FSheet->optimize_tmpfile);
            FSheet->optimize_tmpfile = nullptr;
            FSheet->file = nullptr;
        }
        FLib.lxw_workbook_free(FBook);
        FBook = nullptr;
        FSheet = nullptr;
    }

    const TXlsxLibrary& FLib;
    std::string FTarget;
    TTempFile FTemp;
    lxw_workbook* FBook = nullptr;
    lxw_worksheet* FSheet = nullptr;
    lxw_format* FText = nullptr;
    lxw_format* FDate = nullptr;
    std::map<std::string, lxw_format*> FFormats;
    int64_t FRow = 0;
    std::string FScratch;
};

// ---------------------------------------------------------------- XLS

struct TGObjectUnref {
    void operator()(gpointer p) const { GsfLibrary().g_object_unref(p); }
};
template <class T>
using TGPtr = std::unique_ptr<T, TGObjectUnref>;

struct TFileClose {
    void operator()(FILE* f) const { fclose(f); }
};

std::string GsfMessage(GsfOutput* output)
{
    const GError* err = output ? GsfLibrary().gsf_output_error(output) : nullptr;
    return err && err->message ? err->message : "unknown error";
}

class TXlsExport final : public TExportWriter {
public:
    // The library is loaded first: a missing one fails the output before any row is taken.
    explicit TXlsExport(const std::string& target) : FGsf(GsfLibrary()), FTarget(target), FTemp(target), FBook("Data") {}

    void WriteHeader(const std::vector<std::string>& names) override
    {
        std::vector<std::string_view> views(names.begin(), names.end());
        WriteRow(views);
    }

    void WriteRow(const std::vector<std::string_view>& cells) override
    {
        if (FTemp.Fd() < 0)
            throw ELumo("The workbook \"" + FTarget + "\" is closed");
        if (FBook.RowCount() >= TBiff8Workbook::MaxRows || int64_t(cells.size()) > TBiff8Workbook::MaxColumns)
            CheckLimits("an XLS", FBook.RowCount(), int64_t(cells.size()), TBiff8Workbook::MaxRows,
                        TBiff8Workbook::MaxColumns);
        FBook.AddRow(cells);
    }

    void WriteTypedRow(const std::vector<TSheetCell>& cells)
    {
        if (FTemp.Fd() < 0)
            throw ELumo("The workbook \"" + FTarget + "\" is closed");
        if (FBook.RowCount() >= TBiff8Workbook::MaxRows || int64_t(cells.size()) > TBiff8Workbook::MaxColumns)
            CheckLimits("an XLS", FBook.RowCount(), int64_t(cells.size()), TBiff8Workbook::MaxRows,
                        TBiff8Workbook::MaxColumns);
        FBook.AddTypedRow(cells);
    }

    void Close() override
    {
        if (FTemp.Fd() < 0)
            return;
        const TGsfLibrary& gsf = FGsf;

        std::unique_ptr<FILE, TFileClose> file(fdopen(FTemp.Fd(), "wb"));
        if (!file)
            throw EInOutError("Cannot write file \"" + FTarget + "\": " + std::strerror(errno));
        FTemp.ReleaseFd();
        auto fail = [&](GsfOutput* output) {
            throw EInOutError("Cannot write file \"" + FTarget + "\": " + GsfMessage(output));
        };
        {
            // The wrapper leaves the FILE open: flushing and syncing it stay here.
            TGPtr<GsfOutput> sink(gsf.gsf_output_stdio_new_FILE(FTemp.Name().c_str(), file.get(), TRUE));
            if (!sink)
                fail(nullptr);
            TGPtr<GsfOutfile> ole(gsf.gsf_outfile_msole_new(sink.get()));
            if (!ole)
                fail(sink.get());
            TGPtr<GsfOutput> stream(gsf.gsf_outfile_new_child(ole.get(), "Workbook", FALSE));
            if (!stream)
                fail(GSF_OUTPUT(ole.get()));
            FBook.Write([&](const uint8_t* data, size_t size) {
                if (!gsf.gsf_output_write(stream.get(), size, data))
                    fail(stream.get());
            });
            if (!gsf.gsf_output_close(stream.get()))
                fail(stream.get());
            if (!gsf.gsf_output_close(GSF_OUTPUT(ole.get())))
                fail(GSF_OUTPUT(ole.get()));
            // Closing the compound file closes its sink too.
            if ((!gsf.gsf_output_is_closed(sink.get()) && !gsf.gsf_output_close(sink.get())) || gsf.gsf_output_error(sink.get()))
                fail(sink.get());
        }
        if (fflush(file.get()) != 0)
            throw EInOutError("Cannot write file \"" + FTarget + "\": " + std::strerror(errno));
        if (fclose(file.release()) != 0)
            throw EInOutError("Cannot write file \"" + FTarget + "\": " + std::strerror(errno));
        FTemp.Commit(); // synced by its name: the descriptor went with the FILE

    }

private:
    const TGsfLibrary& FGsf;
    std::string FTarget;
    TTempFile FTemp;
    TBiff8Workbook FBook;
};
template <class TBook>
class TTypedSheet final : public TSheetWriter {
public:
    template <class... A>
    explicit TTypedSheet(A&&... args) : FBook(std::forward<A>(args)...)
    {
    }
    void WriteRow(const std::vector<TSheetCell>& cells) override { FBook.WriteTypedRow(cells); }
    void Close() override { FBook.Close(); }

private:
    TBook FBook;
};
} // namespace

std::unique_ptr<TSheetWriter> CreateTypedSpreadsheet(const std::string& fileName, bool xlsx, int64_t rows,
                                                     int64_t columns)
{
    if (xlsx) {
        CheckLimits("an XLSX", rows, columns, kXlsxMaxRows, kXlsxMaxColumns);
        return std::make_unique<TTypedSheet<TXlsxExport>>(fileName, rows, columns);
    }
    CheckLimits("an XLS", rows, columns, TBiff8Workbook::MaxRows, TBiff8Workbook::MaxColumns);
    return std::make_unique<TTypedSheet<TXlsExport>>(fileName);
}

std::unique_ptr<TExportWriter> CreateSpreadsheetExport(const std::string& fileName, int64_t rows, int64_t columns)
{
    const std::string ext = ExtractFileExtLower(CleanFileName(fileName));
    if (ext == ".xlsx") {
        CheckLimits("an XLSX", rows, columns, kXlsxMaxRows, kXlsxMaxColumns);
        return std::make_unique<TXlsxExport>(fileName, rows, columns);
    }
    if (ext == ".xls") {
        CheckLimits("an XLS", rows, columns, TBiff8Workbook::MaxRows, TBiff8Workbook::MaxColumns);
        return std::make_unique<TXlsExport>(fileName);
    }
    throw ELumo("Not a spreadsheet file name: " + fileName);
}

std::string SpreadsheetColumnName(int n)
{
    if (n < 1 || n > 702)
        return {};
    if (n <= 26)
        return std::string(1, char(64 + n));
    return {char(64 + (n - 1) / 26), char(65 + (n - 1) % 26)};
}

} // namespace lumo
