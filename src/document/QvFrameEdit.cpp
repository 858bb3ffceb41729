// The tab's editing commands: clipboard, rows and columns, size, table name, marks, and the
// commands that leave the tab (spreadsheet program, About, Help, Donate).
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QUrl>

#include "document/FrameBusy.h"
#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "guishared/LoadQueue.h"
#include "guishared/LumoSettings.h"
#include "metadata/SizeDlgUn.h"
#include "model/TableClipboard.h"
#include "tools/DMToolsUn.h"

using namespace lumo;

namespace {
QString HelpLocationSetting;
// Bytes a deletion of scattered rows may move in all (each run moves the rows after it).
constexpr double MaxDeleteMoveBytes = 8e9;
} // namespace

bool TQvFrame::SelectionRect(int64_t& top, int64_t& left, int64_t& bottom, int64_t& right) const
{
    // The bounding block of the selection's ranges: cheap even when every row is selected.
    const QItemSelection selection = FGrid->selectionModel()->selection();
    if (FGrid->WholeViewSelected() && FModel->Paged()) {
        // Select All in a view of pages: every row, not only the page's.
        top = 0, bottom = FModel->ViewRows() - 1;
        left = 0, right = FModel->columnCount() - 1;
        return right >= 0;
    }
    if (selection.isEmpty()) {
        const QModelIndex cur = FGrid->currentIndex();
        if (!cur.isValid())
            return false;
        top = bottom = FModel->ViewRow(cur.row());
        left = right = cur.column();
        return true;
    }
    top = left = INT64_MAX;
    bottom = right = -1;
    for (const QItemSelectionRange& r : selection) {
        top = std::min<int64_t>(top, FModel->ViewRow(r.top()));
        left = std::min<int64_t>(left, r.left());
        bottom = std::max<int64_t>(bottom, FModel->ViewRow(r.bottom()));
        right = std::max<int64_t>(right, r.right());
    }
    return bottom >= top && right >= left;
}

void TQvFrame::StepProgress(int64_t done, int64_t total)
{
    while (total > INT32_MAX) {
        total /= 2;
        done /= 2;
    }
    FProgress->setMaximum(int(std::max<int64_t>(total, 1)));
    FProgress->setValue(int(std::clamp<int64_t>(done, 0, std::max<int64_t>(total, 1))));
    QCoreApplication::processEvents();
}

void TQvFrame::AfterStructureChange()
{
    FDoc->FModifiedData = true;
    SetEdited(true);
    FModel->Reset();
    ResetGridLayout();
}

// ---------------------------------------------------------------- clipboard

void TQvFrame::CopyCmd()
{
    int64_t top, left, bottom, right;
    if (Busy() || !SelectionRect(top, left, bottom, right))
        return;
    TFrameBusy busy(FBusy, FProgress);
    const int64_t rows = bottom - top + 1;
    const std::vector<bool> shown = ShownColumns();
    const std::string text =
        SelectionText(FDoc->DD(), top, bottom, left, right, [&](int64_t done) { return StepProgress(done, rows), true; },
                      FModel->View().Rows(), &shown);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void TQvFrame::CutCmd()
{
    int64_t top, left, bottom, right;
    if (Busy() || !SelectionRect(top, left, bottom, right))
        return;
    CopyCmd();
    TFrameBusy busy(FBusy, FProgress);
    TDatArray& dd = FDoc->DD();
    const TEditHistory::TGroup step(FDoc->History(), "Cut");
    std::string scratch;
    bool changed = false;
    QString error;
    const std::vector<bool> shown = ShownColumns(); // what the copy took
    try {
        for (int64_t r = top; r <= bottom; ++r) {
            const int64_t row = FModel->TableRow(r);
            for (int64_t c = left; c <= right; ++c)
                if (shown[size_t(c)] && !dd.GetCellText(row, c, scratch).empty()) {
                    FDoc->History().SetCellValue(row, c, "");
                    changed = true;
                }
            if (((r - top) & 0xFFF) == 0xFFF)
                StepProgress(r - top, bottom - top + 1);
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what()); // the cells emptied so far stay empty
    }
    if (changed) {
        FDoc->FModifiedData = true;
        SetEdited(true);
    }
    FGrid->viewport()->update();
    CurrentCellChanged(); // the description shows the emptied cell
    if (!error.isEmpty())
        ShowError(error);
}

void TQvFrame::PasteCmd()
{
    int64_t top, left, bottom, right;
    if (Busy() || !SelectionRect(top, left, bottom, right))
        return;
    const QByteArray bytes = QGuiApplication::clipboard()->text().toUtf8();
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    const std::vector<std::string_view> lines = PastedLines(text);
    if (lines.empty())
        return;
    TFrameBusy busy(FBusy, FProgress);
    const int firstRow = FGrid->verticalScrollBar()->value(), firstColumn = FGrid->horizontalScrollBar()->value();
    const int64_t page = FModel->PageStart();
    TDatArray& dd = FDoc->DD();
    TEditHistory& history = FDoc->History();
    const TEditHistory::TGroup step(history, "Paste");
    bool written = false;
    QString error;
    try {
        // Rows missing below the rows shown are added first, so that they end with the pasted block.
        while (FModel->View().Count(dd.RowCount()) < top + int64_t(lines.size())) {
            const int64_t shown = FModel->View().Count(dd.RowCount());
            history.InsertRow(dd.RowCount());
            FModel->RowsInserted(dd.RowCount() - 1, 1, shown);
            written = true;
        }
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::vector<std::string_view> cells = PastedCells(lines[i]);
            while (dd.FieldsCount() < left + int64_t(cells.size())) {
                history.InsertCols(dd.FieldsCount(), 1);
                written = true;
            }
            for (size_t j = 0; j < cells.size(); ++j) {
                history.SetCellValue(FModel->TableRow(top + int64_t(i)), left + int64_t(j), cells[j]);
                written = true;
            }
            if ((i & 0xFFF) == 0xFFF)
                StepProgress(int64_t(i), int64_t(lines.size()));
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what()); // the cells before stay written
    }
    if (written)
        AfterStructureChange();
    FGrid->setCurrentIndex(FModel->ViewIndex(top, int(left)));
    if (FModel->PageStart() == page)
        FGrid->verticalScrollBar()->setValue(firstRow);
    FGrid->horizontalScrollBar()->setValue(firstColumn);
    FGrid->setFocus();
    if (!error.isEmpty())
        ShowError(error);
}

// ---------------------------------------------------------------- rows and columns

void TQvFrame::AddRowCmd()
{
    int64_t top, left, bottom, right;
    if (Busy())
        return;
    if (!SelectionRect(top, left, bottom, right))
        top = -1, left = 0;
    // The new row stands right below the selection's first row, in the table and in the view.
    const int64_t tableRow = top < 0 ? 0 : FModel->TableRow(top) + 1;
    FDoc->History().InsertRow(tableRow);
    FModel->RowsInserted(tableRow, 1, top + 1);
    AfterStructureChange();
    FGrid->setCurrentIndex(FModel->ViewIndex(top + 1, int(left)));
}

void TQvFrame::DeleteRowsCmd()
{
    int64_t top, left, bottom, right;
    TDatArray& dd = FDoc->DD();
    if (Busy() || dd.RowCount() <= 1 || !SelectionRect(top, left, bottom, right))
        return;
    // The rows shown may lie anywhere in the table: they go run by run, the last run first, as
    // one step. Each run moves the rows after it, so very many runs of a large table are refused
    // rather than left to run for hours.
    std::vector<int64_t> rows;
    rows.reserve(size_t(bottom - top + 1));
    for (int64_t r = top; r <= bottom; ++r)
        rows.push_back(FModel->TableRow(r));
    std::sort(rows.begin(), rows.end());
    std::vector<std::pair<int64_t, int64_t>> runs; // first row, count; the last run first
    double moved = 0;
    for (size_t end = rows.size(); end > 0;) {
        size_t start = end - 1;
        while (start > 0 && rows[start - 1] + 1 == rows[start])
            --start;
        runs.emplace_back(rows[start], int64_t(end - start));
        moved += double(dd.RowCount() - rows[start]) * double(std::max<int64_t>(dd.RecordByteSize, 4));
        end = start;
    }
    if (runs.size() > 1 && moved > MaxDeleteMoveBytes) {
        ShowError(QString("The rows selected lie in %1 separate places of the table, too many to delete at once: "
                          "delete them in Original Order, or fewer at a time")
                      .arg(QLocale().toString(qlonglong(runs.size()))));
        return;
    }
    {
        TEditHistory::TGroup group(FDoc->History(), "Delete Rows");
        for (const auto& [from, count] : runs)
            FDoc->History().DeleteRows(from, count);
    }
    FModel->RowsDeleted(rows);
    AfterStructureChange();
    // The selection stays where it was, inside the rows that are left.
    const QModelIndex first = FModel->ViewIndex(std::min(top, FModel->ViewRows() - 1), int(left));
    FGrid->setCurrentIndex(first);
    const int64_t lastShown = FModel->PageStart() + FModel->rowCount() - 1;
    FGrid->selectionModel()->select(
        QItemSelection(first, FModel->index(int(std::min(bottom, lastShown) - FModel->PageStart()), int(right))),
        QItemSelectionModel::ClearAndSelect);
}

void TQvFrame::InsertColumnCmd()
{
    int64_t top, left, bottom, right;
    if (Busy())
        return;
    if (!SelectionRect(top, left, bottom, right))
        top = 0, left = 0;
    std::vector<int> widths = ColumnWidths();
    widths.insert(widths.begin() + std::min<int64_t>(left, int64_t(widths.size())), FGrid->horizontalHeader()->defaultSectionSize());
    FDoc->History().InsertCols(left, 1);
    AfterStructureChange();
    SetColumnWidths(widths);
    FGrid->setCurrentIndex(FModel->ViewIndex(std::max<int64_t>(top, 0), int(left)));
}

void TQvFrame::DeleteColumnsCmd()
{
    int64_t top, left, bottom, right;
    TDatArray& dd = FDoc->DD();
    if (Busy() || dd.FieldsCount() <= 1 || !SelectionRect(top, left, bottom, right))
        return;
    const int32_t before = dd.FieldsCount();
    std::vector<int> widths = ColumnWidths();
    FDoc->History().DeleteCols(left, right - left + 1); // all of them: nothing happens
    if (dd.FieldsCount() == before)
        return;
    widths.erase(widths.begin() + left, widths.begin() + std::min<int64_t>(right + 1, int64_t(widths.size())));
    AfterStructureChange();
    SetColumnWidths(widths);
    FGrid->setCurrentIndex(FModel->ViewIndex(top, int(std::min<int64_t>(left, dd.FieldsCount() - 1))));
}

bool TQvFrame::ConfirmGrowth(int64_t addRows, int64_t addColumns)
{
    // A mistyped size must not start hours of work or ask for more memory than there is:
    // every empty row costs its packed record when saved and, once written, its slot.
    constexpr int64_t manyRows = 10'000'000, manyColumns = 1'000;
    const TDatArray& dd = FDoc->DD();
    const int64_t need = addRows * (int64_t(sizeof(uint32_t)) + std::max<int64_t>(dd.RecordByteSize, 1)) +
                         addColumns * (2048 + int64_t(sizeof(uint32_t)) * dd.UnpackedRowCount());
    const int64_t available = FreeMemory();
    const QString what = QString("%L1 empty rows and %L2 empty columns").arg(addRows).arg(addColumns);
    if (available >= 0 && need > available) {
        ShowError(QString("Not enough memory to add %1: they would need about %L2 MB, %L3 MB are available.")
                      .arg(what).arg(need >> 20).arg(available >> 20));
        return false;
    }
    if (addRows <= manyRows && addColumns <= manyColumns)
        return true;
    return AskYesNo(QString("Change Size adds %1 to the table. A table this large takes minutes to search, "
                            "count and save.\n\nContinue?").arg(what));
}

void TQvFrame::ChangeSizeCmd()
{
    if (Busy())
        return;
    TDatArray& dd = FDoc->DD();
    TSizeDlgFrm dialog(this, FSettings ? &FSettings->Machine() : nullptr);
    dialog.seRows->setValue(int(std::clamp<int64_t>(dd.RowCount(), 1, dialog.seRows->maximum())));
    dialog.seColumns->setValue(std::max(1, dd.FieldsCount()));
    if (ExecSizeDialog(dialog) != QDialog::Accepted)
        return;
    const int64_t rows = dialog.seRows->value(), columns = dialog.seColumns->value();
    const int64_t addRows = std::max<int64_t>(0, rows - dd.RowCount());
    const int64_t addColumns = std::max<int64_t>(0, columns - dd.FieldsCount());
    if (!ConfirmGrowth(addRows, addColumns))
        return;
    TEditHistory& history = FDoc->History();
    const TEditHistory::TGroup step(history, "Change Size");
    bool changed = false;
    if (rows < dd.RowCount()) {
        history.DeleteRows(rows, dd.RowCount() - rows);
        changed = true;
    }
    if (addRows > 0) {
        history.AppendRows(addRows);
        changed = true;
    }
    if (columns < dd.FieldsCount()) {
        history.DeleteCols(columns, dd.FieldsCount() - columns);
        changed = true;
    }
    if (addColumns > 0) {
        history.InsertCols(dd.FieldsCount(), addColumns);
        changed = true;
    }
    if (changed)
        AfterStructureChange();
}

// ---------------------------------------------------------------- table name, selection, marks

void TQvFrame::RenameTableCmd()
{
    if (Busy())
        return;
    QString name = QString::fromStdString(FDoc->TableName);
    if (!AskText("Table Name", name) || name.toStdString() == FDoc->TableName)
        return;
    FDoc->History().RenameTable(name.toStdString());
    SetEdited(true); // a new name is written by the next save like any other change
}

void TQvFrame::SelectAllCmd()
{
    if (Busy() || FModel->rowCount() == 0 || FModel->columnCount() == 0)
        return;
    FGrid->selectAll();
}

void TQvFrame::MarkCmd()
{
    int64_t top, left, bottom, right;
    if (Busy() || !SelectionRect(top, left, bottom, right))
        return;
    FDoc->DD().MarkCells(top, left, bottom, right, FModel->View().Rows());
    FGrid->viewport()->update();
}

void TQvFrame::UnMarkCmd()
{
    if (Busy())
        return;
    FDoc->DD().UnMarkAll();
    FGrid->viewport()->update();
}

// ---------------------------------------------------------------- leaving the tab

void TQvFrame::ExcelCmd()
{
    if (Busy())
        return;
    const QString file = TdmTools::NewTemporaryWorkbook();
    if (file.isEmpty()) {
        ShowError("Cannot create a temporary file for the workbook");
        return;
    }
    try {
        SaveShown(file, false);
    } catch (const std::exception& e) {
        QFile::remove(file);
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // No program for workbooks: nothing happens, and nothing is left behind.
    if (!OpenUrl(QUrl::fromLocalFile(file)))
        QFile::remove(file);
}

void TQvFrame::AboutCmd()
{
    if (!Busy())
        ShowAbout();
}

QString TQvFrame::HelpLocation()
{
    if (!HelpLocationSetting.isEmpty())
        return HelpLocationSetting;
    // The user guide installed beside the program, or the one of the source tree it was built from.
    const QString app = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {app + "/../share/doc/lumo/USER_GUIDE.md", QString(LUMO_SOURCE_DOCS "/USER_GUIDE.md")})
        if (QFileInfo::exists(candidate))
            return QUrl::fromLocalFile(QFileInfo(candidate).canonicalFilePath()).toString();
    return QString();
}

void TQvFrame::SetHelpLocation(const QString& location) { HelpLocationSetting = location; }

void TQvFrame::HelpCmd()
{
    const QString where = HelpLocation();
    if (!Busy() && !where.isEmpty())
        OpenUrl(QUrl(where));
}

void TQvFrame::DonateCmd()
{
    if (Busy() || !FSettings)
        return;
    const QString page = FSettings->DonateAddress();
    if (!page.isEmpty())
        OpenUrl(QUrl(page));
}
