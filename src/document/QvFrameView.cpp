// The tab's view commands: sort, filter and hidden columns. They change what the grid shows,
// never the table or what a save writes; the outputs of what is shown (Save in View Order, the
// workbook of Excel) follow them.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QFileInfo>
#include <QMenu>

#include "document/FrameBusy.h"
#include "document/QvFrameUn.h"
#include "guishared/LumoSettings.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "model/ValueSearch.h"
#include "guishared/Pictures.h"

using namespace lumo;

namespace {
// A value as a filter's label shows it.
QString Quoted(const std::string& text) { return "\"" + QString::fromStdString(text) + "\""; }
} // namespace

// The menus share one QAction per command, so a change to an action shows in both of them. The
// actions belong to the frame, not to a menu. FGrid and FModel must exist before this runs, since
// it adds actions to the one and connects to the other.
void TQvFrame::CreateViewMenus()
{
    // Column -1 in the grid's menu: the current cell's column.
    auto item = [this](const QString& text, const char* name, const std::function<void()>& run) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setIcon(Pictures::ImageFor(name));
        connect(a, &QAction::triggered, this, run);
        return a;
    };
    // The header menu sets FHeaderColumn while it is open; the grid's leaves it at -1.
    miSortAscending = item("Sort Ascending", "miSortAscending", [this] { SortCmd(FHeaderColumn, false); });
    miSortDescending = item("Sort Descending", "miSortDescending", [this] { SortCmd(FHeaderColumn, true); });
    miOriginalOrder = item("Original Order", "miOriginalOrder", [this] { OriginalOrderCmd(); });
    miFilterByValue = item("Filter by This Value", "miFilterByValue", [this] { FilterByValueCmd(false); });
    miExcludeValue = item("Exclude This Value", "miExcludeValue", [this] { FilterByValueCmd(true); });
    miFilterField = item("Filter Field...", "miFilterField", [this] { FilterFieldCmd(FHeaderColumn); });
    miShowMarkedRows = item("Show Marked Rows Only", "miShowMarkedRows", [this] { ShowMarkedRowsCmd(); });
    miClearFilters = item("Clear Filters", "miClearFilters", [this] { ClearFiltersCmd(); });
    miHideColumn = item("Hide Column", "miHideColumn", [this] { HideColumnCmd(FHeaderColumn); });
    miShowAllColumns = item("Show All Columns", "miShowAllColumns", [this] { ShowAllColumnsCmd(); });

    // The grid's pop-up holds them in a submenu each, below its older items; the title's menu
    // lists them flat.
    auto* separator = new QAction(FGrid);
    separator->setSeparator(true);
    FGrid->addAction(separator);
    auto submenu = [this](const QString& title, const char* name, const QList<QAction*>& actions) {
        auto* m = new QMenu(title, this);
        m->setObjectName(name);
        m->setIcon(Pictures::ImageFor(name));
        m->addActions(actions);
        // A widget's action list takes actions, not menus, so the submenu goes in through its
        // menuAction.
        FGrid->addAction(m->menuAction());
    };
    submenu("Sort", "SortMenu", {miSortAscending, miSortDescending, miOriginalOrder});
    submenu("Filter", "FilterMenu", {miFilterByValue, miExcludeValue, miFilterField, miShowMarkedRows, miClearFilters});
    submenu("Columns", "ColumnsMenu", {miHideColumn, miShowAllColumns});

    // The two value filters are not in this menu: they read the current cell, which need not lie
    // in the column whose title was clicked.
    FHeaderMenu = new QMenu(this);
    FHeaderMenu->setObjectName("HeaderMenu");
    FHeaderMenu->addActions({miSortAscending, miSortDescending, miOriginalOrder});
    FHeaderMenu->addSeparator();
    FHeaderMenu->addActions({miFilterField, miClearFilters});
    FHeaderMenu->addSeparator();
    FHeaderMenu->addActions({miHideColumn, miShowAllColumns});
    QHeaderView* header = FGrid->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this, header](const QPoint& at) {
        const int column = header->logicalIndexAt(at);
        // Beyond the last column logicalIndexAt gives -1 and no menu opens. exec returns only
        // after the menu has closed and the chosen action has run, so the handlers still find
        // FHeaderColumn set; clearing it earlier would send them to the current cell's column.
        if (column >= 0)
            HeaderMenu(column)->exec(header->viewport()->mapToGlobal(at));
        FHeaderColumn = -1;
    });
    // Sections come back visible after every reset of the model.
    connect(FModel, &QAbstractItemModel::modelReset, this, &TQvFrame::ApplyHiddenColumns);
}

// Whoever opens this menu has to put FHeaderColumn back to -1 afterwards, or the grid's own menu
// would go on acting on this column.
QMenu* TQvFrame::HeaderMenu(int column)
{
    FHeaderColumn = column;
    return FHeaderMenu;
}

// Sorts and filters go through here. The change runs at once and at most once, so callers may
// capture their locals by reference and move from them. While the tab is busy nothing happens at
// all.
void TQvFrame::ChangeView(const std::function<void()>& change)
{
    if (Busy())
        return;
    // Read before the change, which may reset the model and with it the current index. Without a
    // current cell column() is -1, and column 0 is taken.
    const int column = std::max(FGrid->currentIndex().column(), 0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString error;
    try {
        change();
    } catch (const std::exception& e) {
        // The error is only kept here, so that the wait cursor is gone and the grid and the note
        // are up to date before the message appears.
        error = QString::fromUtf8(e.what());
    }
    QApplication::restoreOverrideCursor();
    // The current cell goes to the first row and stays in its column as far as there is one:
    // column 7 of a grid that now has 5 columns becomes 4. A filter that leaves no rows leaves no
    // cell to set.
    if (FModel->rowCount() > 0 && FModel->columnCount() > 0)
        FGrid->setCurrentIndex(FModel->index(0, std::min(column, FModel->columnCount() - 1)));
    FGrid->scrollToTop();
    CurrentCellChanged(); // the same position may hold another cell now
    ShowViewNote();
    if (!error.isEmpty())
        ShowError(error);
}

void TQvFrame::SortCmd(int column, bool descending)
{
    // With no current cell either, column stays -1 and the range check below ends the command.
    if (column < 0)
        column = FGrid->currentIndex().column();
    if (column < 0 || column >= FModel->columnCount())
        return;
    ChangeView([&] { FModel->SortBy(column, descending); });
}

void TQvFrame::OriginalOrderCmd()
{
    // With no sort in force the view is left alone, as ChangeView would still move the current
    // cell to the first row.
    if (!FModel->View().Sorts().empty())
        ChangeView([&] { FModel->OriginalOrder(); });
}

void TQvFrame::FilterByValueCmd(bool exclude)
{
    const QModelIndex cur = FGrid->currentIndex();
    if (!cur.isValid() || Busy())
        return;
    const TDatArray& dd = FDoc->DD();
    // Two steps: the grid's row counts from the start of the page, the view's row from the start
    // of the view, and the table's row is what the document is asked for. On a page starting at
    // 1000, grid row 5 is view row 1005, which TableRow then maps to the table.
    const int64_t row = FModel->TableRow(FModel->ViewRow(cur.row()));
    TRowFilter f;
    f.Kind = exclude ? TFilterKind::NotEqual : TFilterKind::Equal;
    // The filter keeps the field's ID rather than the column's position, which changes when
    // columns are moved.
    f.FieldId = dd.FP[size_t(cur.column())]->ID;
    // A negative cell ID marks NULL. It is kept apart from the empty string, so the labels differ
    // too: = NULL against = "".
    f.Null = dd.GetCellID(row, cur.column()) < 0;
    f.Text = f.Null ? std::string() : dd.GetCellValue(row, cur.column());
    f.Label = (QString(exclude ? "\u2260 " : "= ") + (f.Null ? QString("NULL") : Quoted(f.Text))).toStdString();
    ChangeView([&] { FModel->AddFilter(std::move(f)); });
}

void TQvFrame::FilterFieldCmd(int column)
{
    if (column < 0)
        column = FGrid->currentIndex().column();
    // Busy is tested here as well as in ChangeView, so that a busy tab does not ask for a text it
    // would then ignore.
    if (column < 0 || column >= FModel->columnCount() || Busy())
        return;
    QString text;
    if (!AskText("Filter " + QString::fromStdString(FDoc->DD().FieldName(column)) + " (* and ? as in Search)", text))
        return;
    // Cancelling ends silently above; an empty text that was confirmed gets a message.
    if (text.isEmpty()) {
        ShowError("Search string cannot be blank");
        return;
    }
    TRowFilter f;
    f.Kind = TFilterKind::Pattern;
    f.FieldId = FDoc->DD().FP[size_t(column)]->ID;
    f.Pattern = MakeSearchPattern(text.toStdString(), false);
    f.Label = ("like " + Quoted(text.toStdString())).toStdString();
    ChangeView([&] { FModel->AddFilter(std::move(f)); });
}

void TQvFrame::ShowMarkedRowsCmd()
{
    // No field or value is set: this filter tests the row itself.
    TRowFilter f;
    f.Kind = TFilterKind::Marked;
    f.Label = "marked rows";
    ChangeView([&] { FModel->AddFilter(std::move(f)); });
}

void TQvFrame::ClearFiltersCmd()
{
    if (!FModel->View().Filters().empty())
        ChangeView([&] { FModel->ClearFilters(); });
}

// Empty when no filter is set, even if the view is sorted, because a sort leaves the number of
// rows as it is. Otherwise it reads like "1,200 of 5,000 rows", with the separators of the user's
// locale.
QString TQvFrame::ViewNote() const
{
    if (FModel->View().Filters().empty())
        return {};
    const QLocale locale;
    return QString("%1 of %2 rows")
        .arg(locale.toString(qlonglong(FModel->View().Count(FDoc->DD().RowCount()))),
             locale.toString(qlonglong(FDoc->DD().RowCount())));
}

void TQvFrame::ShowViewNote()
{
    const QString note = ViewNote();
    Panel(spRecords)->setText(note.isEmpty() ? QString::fromStdString(FDoc->RecordsText()) : note);
}

// ---------------------------------------------------------------- hidden columns

void TQvFrame::HideColumnCmd(int column)
{
    if (column < 0)
        column = FGrid->currentIndex().column();
    if (column < 0 || column >= FModel->columnCount())
        return;
    // The last column shown stays: a grid of no columns has nothing left to click.
    int shown = 0;
    for (bool s : ShownColumns())
        shown += s ? 1 : 0;
    if (shown <= 1)
        return;
    // Kept by field ID, so the field stays hidden when its column moves. An ID entered twice does
    // no harm: the lookup needs one match, and showing the columns again clears the whole list.
    FHiddenFields.push_back(FDoc->DD().FP[size_t(column)]->ID);
    ApplyHiddenColumns();
}

void TQvFrame::ShowAllColumnsCmd()
{
    FHiddenFields.clear();
    ApplyHiddenColumns();
}

// FHiddenFields is the record and the grid's hidden state is derived from it. Each column is set
// either way, so this also brings columns back once their IDs have left the list. IDs without a
// field in the table match nothing.
void TQvFrame::ApplyHiddenColumns()
{
    const TDatArray& dd = FDoc->DD();
    for (int32_t c = 0; c < dd.FieldsCount() && c < FModel->columnCount(); ++c) {
        const int32_t id = dd.FP[size_t(c)]->ID;
        FGrid->setColumnHidden(c, std::find(FHiddenFields.begin(), FHiddenFields.end(), id) != FHiddenFields.end());
    }
}

std::vector<bool> TQvFrame::ShownColumns() const
{
    std::vector<bool> shown(size_t(FDoc->DD().FieldsCount()), true);
    for (size_t c = 0; c < shown.size(); ++c)
        shown[c] = !FGrid->isColumnHidden(int(c));
    return shown;
}

// An empty list means that no column is hidden, and callers rely on that. Of 4 fields with column
// 1 hidden the result is 0, 2, 3; with none hidden it is empty, not 0 to 3.
std::vector<int32_t> TQvFrame::ShownColumnList() const
{
    const std::vector<bool> shown = ShownColumns();
    std::vector<int32_t> columns;
    for (size_t c = 0; c < shown.size(); ++c)
        if (shown[c])
            columns.push_back(int32_t(c));
    if (columns.size() == shown.size())
        columns.clear();
    return columns;
}

// ---------------------------------------------------------------- saving the view

// The outputs read the view's rows and the columns shown through the document while they write;
// the tab stays busy so that neither changes meanwhile.
void TQvFrame::SaveShown(const QString& fileName, bool makeBackup)
{
    // A local guard, so the busy state ends with this function whether the save returns or throws.
    const TFrameBusy busy(FBusy);
    const std::vector<int32_t> columns = ShownColumnList();
    // The document gets a pointer to the local list, which lives until the call returns; a null
    // pointer stands for all fields.
    FDoc->SaveToFile(fileName.toStdString(), makeBackup, FModel->View().Rows(), columns.empty() ? nullptr : &columns);
}

void TQvFrame::SaveInViewOrderCmd()
{
    if (Busy())
        return;
    const TDatArray& dd = FDoc->DD();
    const int64_t shown = FModel->View().Count(dd.RowCount());
    const int64_t fields = int64_t(ShownColumnList().size());
    // A view that is only sorted loses nothing and is saved without a question. Otherwise the
    // question names just what is cut, such as "1,200 of 5,000 rows and 3 of 4 fields".
    if (shown < dd.RowCount() || fields > 0) {
        const QLocale locale;
        auto part = [&locale](int64_t some, int64_t all, const char* what) {
            return QString("%1 of %2 %3").arg(locale.toString(qlonglong(some)), locale.toString(qlonglong(all)), what);
        };
        QStringList parts;
        if (shown < dd.RowCount())
            parts << part(shown, dd.RowCount(), "rows");
        if (fields > 0)
            parts << part(fields, dd.FieldsCount(), "fields");
        if (!AskYesNo("The saved file will hold " + parts.join(" and ")))
            return;
    }
    const QString name = AskSaveName();
    if (name.isEmpty())
        return;
    // Both names are made absolute first, so a relative name for the open file is recognised too.
    // Saving over it would replace the table with the rows and order of the view.
    if (QFileInfo(name).absoluteFilePath() == QFileInfo(Filename()).absoluteFilePath()) {
        ShowError("Save in View Order writes another file: " + Filename() + " keeps the table's rows and order");
        return;
    }
    try {
        // Without options a backup is made.
        SaveShown(name, FOptions ? FOptions->Backup : true);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
    }
}
