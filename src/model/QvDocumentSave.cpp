// Saving a document's table: QVD and QVX through their writers, everything else through the
// export writers. Rows go out in display order of the columns, each fetched once.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "foundation/OrderedChunks.h"
#include "foundation/moxtools.h"
#include "model/CellBytes.h"
#include "model/CellValues.h"
#include "model/SheetCell.h"
#include "model/QvDocument.h"

namespace lumo {

bool TQvDocument::CheckFieldNames(int32_t* duplicateColumn, std::string* message) const
{
    const TFP& fp = FDD->OutputFields();
    for (size_t c = 0; c < fp.size(); ++c) {
        if (Trim(fp[c]->FieldName).empty()) {
            if (duplicateColumn)
                *duplicateColumn = int32_t(c);
            if (message)
                *message = "Field " + std::to_string(c + 1) + " has no name, Please give it one first!";
            return false;
        }
        int uses = 0;
        for (const TQvdField* f : fp)
            uses += f->FieldName == fp[c]->FieldName;
        if (uses > 1) {
            if (duplicateColumn)
                *duplicateColumn = int32_t(c);
            if (message)
                *message = "Field: " + fp[c]->FieldName + " is duplicated, Please currect it first!";
            return false;
        }
    }
    return true;
}

namespace {
std::string BackupName(const std::string& name)
{
    const time_t now = time(nullptr);
    struct tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    return name + "." + stamp + ".bak";
}

// Keeps the existing file's content under the backup name while the file itself stays in
// place until the new one replaces it: a failed save then still leaves both.
void MakeBackup(const std::string& name, const std::string& backup)
{
    if (link(name.c_str(), backup.c_str()) == 0)
        return;
    const int err = errno;
    if (err == EEXIST)
        throw EInOutError("Cannot make a backup of \"" + name + "\": \"" + backup + "\" exists");
    std::remove(backup.c_str());
    try {
        AppendFileToFile(name, backup);
    } catch (const ELumo& e) {
        std::remove(backup.c_str());
        throw EInOutError("Cannot make a backup of \"" + name + "\": " + e.what());
    }
}
// The display texts of one row at a time, in display order; the views live until the next Fetch.
class TRowTexts {
public:
    explicit TRowTexts(const TDatArray& dd)
        : FDD(dd), FRows(dd), FRecord(dd.OutputFields().size()), FScratch(FRecord.size()), FCells(FRecord.size())
    {
    }
    const std::vector<std::string_view>& Fetch(int64_t row)
    {
        FRows.Read(row, FRecord.data());
        for (size_t c = 0; c < FCells.size(); ++c)
            FCells[c] = FDD.GetCellTextD(FRecord, int32_t(c), FScratch[c]);
        return FCells;
    }

private:
    const TDatArray& FDD;
    TDatArray::TRowSymbols FRows;
    TDataRecord FRecord;
    std::vector<std::string> FScratch;
    std::vector<std::string_view> FCells;
};

// Values no row uses any more (deleted rows, overwritten cells, a partial load) are left out of
// the written symbol tables, the others keep their order. The value counts say which fields may
// hold such values; the rows themselves decide which values go.
void LeaveOutUnusedValues(const TDatArray& dd, TColumnStore& out)
{
    const TFP& fp = dd.OutputFields();
    std::vector<size_t> cols;
    for (size_t c = 0; c < fp.size(); ++c)
        // Rows left out of the output may take the only uses of some values with them.
        if ((dd.TasksFailed() || fp[c]->NumberOfUnusedValues > 0 || dd.OutputRowCount() < dd.RowCount()) &&
            fp[c]->Values->Count() > 0)
            cols.push_back(c);
    if (cols.empty())
        return;
    std::vector<std::vector<uint8_t>> used(cols.size());
    for (size_t k = 0; k < cols.size(); ++k)
        used[k].assign(size_t(fp[cols[k]]->Values->Count()), 0);
    const TDatArray::TRowSymbols rows(dd);
    std::vector<uint32_t> row(fp.size());
    for (int64_t r = 0; r < dd.OutputRowCount(); ++r) {
        rows.Read(r, row.data());
        for (size_t k = 0; k < cols.size(); ++k) {
            const uint32_t s = row[cols[k]];
            if (s < used[k].size())
                used[k][s] = 1;
        }
    }
    for (size_t k = 0; k < cols.size(); ++k) {
        TQvdField& f = out.Fields[cols[k]];
        uint32_t next = 0;
        std::vector<uint32_t> saved(used[k].size());
        for (size_t j = 0; j < saved.size(); ++j)
            saved[j] = used[k][j] ? next++ : NullSymbol;
        if (next == saved.size())
            continue; // every value is used: the symbol table stays as it is
        f.SavedSymbols = std::move(saved);
        f.SavedSymbolCount = int32_t(next);
    }
}
} // namespace

void TQvDocument::SaveToFile(const std::string& fileName, bool makeBackup, const std::vector<uint32_t>* rowsShown,
                             const std::vector<int32_t>* columns)
{
    const TDatArray::TOutputRows shown(*FDD, rowsShown);
    const TDatArray::TOutputColumns chosen(*FDD, columns);
    std::string message;
    if (!CheckFieldNames(nullptr, &message))
        throw ELumo(message);
    const std::string name = CleanFileName(fileName);
    if (FDD->LostRowCount() > 0)
        throw EReader("The file " + FLoadedName + " was cut short by another program while it was open: " +
                      FormatThousands(double(FDD->LostRowCount()), 0, FormatSettings) + " of its " +
                      FormatThousands(double(FDD->RowCount()), 0, FormatSettings) +
                      " rows are lost. Delete the lost rows (they show empty and marked) to save the others");
    if (FDD->SourceChanged() && !FCutNoticed)
        throw EReader("The file " + FFileName +
                      " was cut short by another program while it was open, so the table no longer holds its "
                      "data: open it again before saving");
    if (TableMayMixVersions())
        throw EReader("The file " + FLoadedName +
                      " was changed by another program while it was open, so the table may mix two versions of "
                      "it: open it again before saving");
    const TExportKind kind = ExportKindOf(name);
    FDD->WaitForCounts(); // the writer needs exact Null counts; the length measure may go on meanwhile
    const int64_t rows = FDD->OutputRowCount();

    FLastBackup.clear();
    // Taken once the output is open: an output refused at the start (too large for its format,
    // a file in use) leaves no backup behind.
    const std::function<void()> backup = [&] {
        if (makeBackup && FileExists(name)) {
            FLastBackup = BackupName(name);
            MakeBackup(name, FLastBackup);
        }
    };

    ResetStatusInfo();
    FStatusInfo.Max = rows;
    FUpdateFrequency = static_cast<int32_t>(std::max<double>(1, std::nearbyint(double(rows) / 10.0)));
    if (kind == ekQvd)
        SaveQvd(name, backup);
    else if (kind == ekQvx)
        SaveQvx(name, backup);
    else if (kind == ekSpreadsheet)
        SaveSheet(name, backup);
    else
        SaveExport(name, kind, backup);
    if ((kind == ekQvd || kind == ekQvx) && name == FLoadedName && !rowsShown && !columns) {
        // The file now holds exactly this table: the next save has no rows left behind to warn of.
        FLoadedRows = FFileRows = rows;
        FLoadState = "Full Load";
        FKnownStamp = FileStampOf(name);
    }
    UpdateProgressStatus();
    FStatusInfo.Position = FStatusInfo.Max;
    if (OnStatus)
        OnStatus(FStatusInfo);
}


// One more row written: the status follows every tenth of the table.
void TQvDocument::RowSaved()
{
    ++FRecords;
    if (FRecords % FUpdateFrequency == 0)
        UpdateProgressStatus();
}

// A QVD shares the table's dictionaries and symbol bytes; its records are packed from the rows.
void TQvDocument::SaveQvd(const std::string& name, const std::function<void()>& backup)
{
    TDatArray& dd = *FDD;
    const TFP& fp = dd.OutputFields();
    const int64_t rows = dd.OutputRowCount();
    // The file's fields: the columns shown, in their order, sharing the table's dictionaries.
    TColumnStore fields;
    fields.FormatSettings = FStore->FormatSettings;
    fields.SetNumberOfFields(int32_t(fp.size()));
    for (size_t c = 0; c < fp.size(); ++c) {
        const TQvdField& src = *fp[c];
        TQvdField& dst = fields.Fields[c];
        dst.CopyDescription(src);
        dst.Layout.Bias = src.NumberOfNulls > 0 ? QvdNullBias : src.Layout.Bias;
        dst.Values->ShareData(*src.Values);
    }
    LeaveOutUnusedValues(dd, fields);
    TQvdFile out(fields);
    out.SetFileName(name);
    out.TableName = TableName;
    out.Comment = FQVD->Comment;
    out.Lineage = FQVD->Lineage;
    out.LineageFromFile = FQVD->LineageFromFile;
    backup();
    // The rows go from the table straight into the packed records.
    out.NoOfRecords = rows;
    const TDatArray::TRowSymbols symbols(dd);
    out.WriteFile([&symbols](int64_t r, uint32_t* row) { symbols.Read(r, row); });
    FRecords = rows;
}

// A QVX holds every value as a QV dual: numbers with their texts, texts, Nulls; each field
// declares the number format a QVD would.
void TQvDocument::SaveQvx(const std::string& name, const std::function<void()>& backup)
{
    TDatArray& dd = *FDD;
    const TFP& fp = dd.OutputFields();
    const int64_t rows = dd.OutputRowCount();
    TQVXFile out;
    out.FileName = name;
    out.TableName = TableName;
    out.SetNumberOfFields(int32_t(fp.size()));
    for (size_t c = 0; c < fp.size(); ++c)
        out.Fields[c].FieldName = fp[c]->FieldName;
    out.SetDualType(true);
    for (size_t c = 0; c < fp.size(); ++c) {
        const TQvdNumberFormat format = SavedNumberFormat(*fp[c], FStore->FormatSettings);
        TQwField& f = out.Fields[c];
        TryQvxFieldAttrTypeFromText(format.Type, f.FType);
        f.nDec = format.nDec;
        f.UseThou = format.UseThou;
        f.Fmt = format.Fmt;
        f.Dec = format.Dec;
        f.Thou = format.Thou;
    }
    out.WriteHeader();
    backup();
    const TDatArray::TRowSymbols symbols(dd);
    TDataRecord record(fp.size());
    std::vector<std::string> scratch(fp.size());
    TTrValues values(fp.size());
    for (int64_t r = 0; r < rows; ++r) {
        symbols.Read(r, record.data());
        for (size_t c = 0; c < fp.size(); ++c) {
            TTrValue& v = values[c];
            v.ValueIsNull = record[c] == NullSymbol;
            v.StrValue.assign(dd.GetCellTextD(record, int32_t(c), scratch[c]));
            v.IsNumber = !v.ValueIsNull && QvdSymbolNumber(*fp[c], record[c], v.Number);
        }
        out.WriteRecord(values);
        RowSaved();
    }
    out.FinishWriting();
}

// A workbook: numbers and dates as number cells whose format shows the grid's text, texts as
// text cells.
void TQvDocument::SaveSheet(const std::string& name, const std::function<void()>& backup)
{
    TDatArray& dd = *FDD;
    const TFP& fp = dd.OutputFields();
    const int64_t rows = dd.OutputRowCount();
    const std::unique_ptr<TSheetWriter> out =
        CreateTypedSpreadsheet(name, ExtractFileExtLower(name) == ".xlsx", rows, int64_t(fp.size()));
    std::vector<TSheetCell> cells(fp.size());
    for (size_t c = 0; c < fp.size(); ++c) {
        cells[c].Kind = fp[c]->FieldName.empty() ? TSheetCell::skEmpty : TSheetCell::skText;
        cells[c].Text = fp[c]->FieldName;
    }
    out->WriteRow(cells);
    backup();
    const TDatArray::TRowSymbols symbols(dd);
    TDataRecord record(fp.size());
    std::vector<std::string> scratch(fp.size()), formats(fp.size());
    for (int64_t r = 0; r < rows; ++r) {
        symbols.Read(r, record.data());
        for (size_t c = 0; c < fp.size(); ++c)
            cells[c] = SheetCellOf(*fp[c], record[c], dd.GetCellTextD(record, int32_t(c), scratch[c]),
                                   FStore->FormatSettings, formats[c]);
        out->WriteRow(cells);
        RowSaved();
    }
    ShowStatusText("Writing File: " + name);
    out->Close();
    ShowStatusText("Done Writing File: " + name);
}

// Every other output but the spreadsheets (SaveSheet): the display texts of the cells, or typed
// cells for the outputs that keep numbers and dates.
void TQvDocument::SaveExport(const std::string& name, TExportKind kind, const std::function<void()>& backup)
{
    TDatArray& dd = *FDD;
    const TFP& fp = dd.OutputFields();
    const int64_t rows = dd.OutputRowCount();
    TRowTexts row(dd);
    TExportOptions options = ExportOptions;
    options.TableName = TableName;
    options.Rows = rows;
    options.Columns = int64_t(fp.size());
    std::unique_ptr<TExportWriter> out = CreateExport(kind, name, options);
    std::unique_ptr<TCellValues> values;
    if (out->TypedCells()) {
        values = std::make_unique<TCellValues>(dd);
        out->SetColumnTypes(values->Types());
    }
    std::vector<std::string> names;
    for (const TQvdField* f : fp)
        names.push_back(f->FieldName);
    out->WriteHeader(names);
    backup();
    if (out->CanFormatRows()) {
        // Rows formatted in chunks on all cores, written in order; a repeated value is formatted once.
        TExportWriter& writer = *out;
        const TCellBytes cells =
            values ? TCellBytes(dd,
                                [&writer, &values](size_t c, uint32_t s, std::string_view text, std::string& o) {
                                    writer.FormatTypedCell(c, values->Cell(c, s, text), o);
                                })
                   : TCellBytes(dd, [&writer](size_t c, std::string_view text, std::string& o) {
                         writer.FormatCell(c, text, o);
                     });
        FormatRowsInOrder(
            rows, 8192,
            [&](int64_t from, int64_t to, std::string& buffer) {
                TCellBytes::TCursor cursor; // one per thread
                for (int64_t r = from; r < to; ++r) {
                    buffer.append(writer.RowStart());
                    cells.AppendRow(r, writer.CellSeparator(), buffer, cursor);
                    buffer.append(writer.RowEnd());
                }
            },
            [&](std::string_view bytes, int64_t done) {
                writer.WriteFormatted(bytes);
                FRecords = done;
                UpdateProgressStatus();
            });
    } else if (values) {
        std::vector<TFieldDictionary> dictionaries;
        for (size_t c = 0; c < fp.size(); ++c)
            dictionaries.push_back({fp[c]->Values->Count(), [&values, &fp, c](uint32_t s, std::string& scratch) {
                                        const std::string_view text =
                                            values->NeedsText(c) ? fp[c]->Values->StrView(int32_t(s), scratch)
                                                                 : std::string_view();
                                        return values->Cell(c, s, text);
                                    }});
        out->SetDictionaries(dictionaries);
        WriteTypedRows(*out, *values);
    } else {
        for (int64_t r = 0; r < rows; ++r) {
            out->WriteRow(row.Fetch(r));
            RowSaved();
        }
    }
    out->Close();
}

// Typed rows one at a time; a display text is looked up only for the columns that write texts.
void TQvDocument::WriteTypedRows(TExportWriter& out, const TCellValues& values)
{
    const TDatArray& dd = *FDD;
    const size_t n = dd.OutputFields().size();
    const TDatArray::TRowSymbols symbols(dd);
    TDataRecord record(n);
    std::vector<std::string> scratch(n);
    std::vector<TTypedCell> cells(n);
    for (int64_t r = 0; r < dd.OutputRowCount(); ++r) {
        symbols.Read(r, record.data());
        for (size_t c = 0; c < n; ++c) {
            const std::string_view text =
                values.NeedsText(c) ? dd.GetCellTextD(record, int32_t(c), scratch[c]) : std::string_view();
            cells[c] = values.Cell(c, record[c], text);
        }
        out.WriteTypedRow(cells);
        RowSaved();
    }
}

} // namespace lumo
