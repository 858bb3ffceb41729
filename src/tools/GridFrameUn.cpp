/*
 * Shows a table model in a grid that can be searched, filtered by title, sorted, grouped, printed
 * and exported. Data runs from the model given to SetDataSet through the filter model FView into
 * DBGridEh1; the search box and the title editors only change what FView lets through. While a
 * group column is chosen, FStack shows GroupTree instead, filled with a copy of FView's rows.
 * Toolbar and menu commands share their handlers, which work on TmpGrid and leave printing and
 * exporting to dmTools. FGroupColumn, cbGroupBy and the visible page of FStack must agree, which
 * GroupBy and RebuildGroupChoices see to.
 */
#include "tools/GridFrameUn.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "guishared/Pictures.h"
#include "tools/DMToolsUn.h"
#include "tools/dlgSearch.h"

namespace {
// The rows that hold the search text in any column and every title filter's text in its own
// column, both without regard to case; the indicator numbers the rows as they are shown.
class TGridFilterModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void SetSearchText(const QString& text)
    {
        FSearch = text;
        invalidateFilter();
    }
    // The list grows only as far as needed: a first filter on column 3 makes four entries, and the
    // empty ones before it let every row pass. Columns are those of the model, so moving a title
    // does not shift its filter.
    void SetColumnFilter(int column, const QString& text)
    {
        if (column >= FColumnFilters.size())
            FColumnFilters.resize(column + 1);
        FColumnFilters[column] = text;
        invalidateFilter();
    }
    void ClearColumnFilters()
    {
        // The search text is kept, so it goes on filtering.
        FColumnFilters.clear();
        invalidateFilter();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // The base class would pass on the header of the source row, and the numbers would jump
        // about after sorting or filtering; section + 1 counts 1, 2, 3 down the shown rows.
        if (orientation == Qt::Vertical && role == Qt::DisplayRole)
            return section + 1;
        if (orientation == Qt::Horizontal && role == Qt::InitialSortOrderRole)
            return Qt::AscendingOrder;
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }

    // Rows alternately cream (even) and white (odd), as shown; the space below them stays white.
    QVariant data(const QModelIndex& index, int role) const override
    {
        // A colour the source model gives a cell wins over the stripes. The stripes go by the
        // proxy's row, so they still alternate when rows are filtered out or sorted.
        if (role == Qt::BackgroundRole) {
            const QVariant own = QSortFilterProxyModel::data(index, role);
            return own.isValid() ? own : QVariant(index.row() % 2 == 0 ? QColor(255, 251, 240) : QColor(Qt::white));
        }
        return QSortFilterProxyModel::data(index, role);
    }

protected:
    // Title filters are joined by "and", the search over the columns by "or". With "ab" as the
    // filter of column 0 and "x" as the search, the row "Cab", "X1" is shown, while "Cab", "Y1"
    // and "Dot", "X1" are not. The column limit in the first loop skips filters for columns the
    // source does not have.
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const QAbstractItemModel* m = sourceModel();
        for (int c = 0; c < FColumnFilters.size() && c < m->columnCount(); ++c)
            if (!FColumnFilters[c].isEmpty() &&
                !m->index(row, c, parent).data().toString().contains(FColumnFilters[c], Qt::CaseInsensitive))
                return false;
        if (FSearch.isEmpty())
            return true;
        for (int c = 0; c < m->columnCount(); ++c)
            if (m->index(row, c, parent).data().toString().contains(FSearch, Qt::CaseInsensitive))
                return true;
        return false;
    }

private:
    QString FSearch;
    QVector<QString> FColumnFilters;
};

// Column titles with a filter editor under each title.
class TFilterHeader : public QHeaderView {
public:
    explicit TFilterHeader(QTableView* view) : QHeaderView(Qt::Horizontal, view), FView(view)
    {
        // A header that is created by hand starts with clicking and moving turned off; without
        // these calls a click on a title would not sort and the columns could not be dragged.
        setSectionsClickable(true);
        setSectionsMovable(true);
        setHighlightSections(true);
        // The editors are plain child widgets that do not follow the sections, so each resize,
        // move or horizontal scroll has to place them again.
        connect(this, &QHeaderView::sectionResized, this, [this] { Place(); });
        connect(this, &QHeaderView::sectionMoved, this, [this] { Place(); });
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Place(); });
    }

    // Replaces all the editors by count empty ones and reports each change of text as
    // changed(column, text). The callback is copied into every connection, so the caller's object
    // need not outlive this call.
    void Rebuild(int count, const std::function<void(int, const QString&)>& changed)
    {
        qDeleteAll(Editors);
        Editors.clear();
        for (int c = 0; c < count; ++c) {
            auto* e = new QLineEdit(this);
            e->setObjectName(QString("TitleFilter%1").arg(c));
            e->setClearButtonEnabled(true);
            e->setFrame(false);
            e->setPlaceholderText("Filter");
            connect(e, &QLineEdit::textChanged, this, [changed, c](const QString& t) { changed(c, t); });
            e->show();
            Editors << e;
        }
        updateGeometries();
    }

    QSize sizeHint() const override
    {
        // The extra height asked for here is the strip that updateGeometries keeps free below the
        // titles; both have to use FilterHeight, or the editors would be cut off or cover the
        // titles.
        QSize s = QHeaderView::sizeHint();
        s.setHeight(s.height() + FilterHeight());
        return s;
    }

    QVector<QLineEdit*> Editors;

protected:
    void updateGeometries() override
    {
        // The bottom margin shrinks the viewport, where the titles are drawn, and leaves the strip
        // to the editors, which are children of the header itself.
        setViewportMargins(0, 0, 0, FilterHeight());
        QHeaderView::updateGeometries();
        Place();
    }

private:
    int FilterHeight() const { return fontMetrics().height() + 8; }
    // Puts each editor under its section, one pixel in on both sides: a section 100 wide gets an
    // editor of 98. Editors of hidden columns, or of columns the header no longer has, are hidden.
    void Place()
    {
        const int top = viewport()->geometry().bottom() + 1;
        for (int c = 0; c < Editors.size(); ++c) {
            Editors[c]->setGeometry(sectionViewportPosition(c) + 1, top, sectionSize(c) - 2, FilterHeight() - 1);
            Editors[c]->setVisible(c < count() && !isSectionHidden(c));
        }
    }
    QTableView* FView;
};

// The indicator: the record number and a check box that shows whether the row is selected.
class TIndicatorHeader : public QHeaderView {
public:
    explicit TIndicatorHeader(QTableView* view) : QHeaderView(Qt::Vertical, view), FView(view)
    {
        setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setSectionsClickable(true);
    }

protected:
    // Adds room for the box: 3 pixels before it, 13 for the box and 3 after it, 19 in all.
    QSize sectionSizeFromContents(int logicalIndex) const override
    {
        QSize s = QHeaderView::sectionSizeFromContents(logicalIndex);
        s.setWidth(s.width() + kBox + 6);
        return s;
    }
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        // The base class may change the painter's pen or font, so its state is put back before the
        // box is drawn.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        QStyleOptionButton box;
        box.rect = QRect(rect.left() + 3, rect.center().y() - kBox / 2, kBox, kBox);
        box.state = QStyle::State_Enabled;
        // isRowSelected is true only when the whole row is selected, so selecting single cells
        // leaves the box empty. The box is only painted and has no state of its own.
        const bool selected = FView->selectionModel() && FView->selectionModel()->isRowSelected(logicalIndex, {});
        box.state |= selected ? QStyle::State_On : QStyle::State_Off;
        style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, this);
    }

private:
    static constexpr int kBox = 13;
    QTableView* FView;
};

// A grid that says so when it has no rows.
class TGridView : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QTableView::paintEvent(event);
        // The count is that of the filter model, so the text also appears when the filters hide
        // every row, and when there is no model at all.
        if (model() && model()->rowCount() > 0)
            return;
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, "No data");
    }
};

// Both casts are unchecked and hold only because CreateGrid installs exactly these classes; use
// them on no other model or grid.
TGridFilterModel* Filter(QSortFilterProxyModel* m) { return static_cast<TGridFilterModel*>(m); }
TFilterHeader* Titles(QTableView* g) { return static_cast<TFilterHeader*>(g->horizontalHeader()); }

} // namespace

// The order of the calls is the order of the parts from top to bottom. ConnectCommands comes last,
// as it needs the widgets, the actions and the grid's selection model to exist.
TGridFrame::TGridFrame(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true); // the panel colour of the theme
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateToolBar(layout);
    CreatePopupMenu();
    CreateGroupPanel(layout);
    CreateSearchPanel(layout);
    CreateGrid(layout);
    ConnectCommands();
    OpenDocument = [](const QString& fileName) { return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); };
    ExecFindDialog = [](TqSearchDialog& d) { return d.exec(); };
}

// The toolbar on its dock strip, above everything else.
void TGridFrame::CreateToolBar(QVBoxLayout* layout)
{
    adp = new QWidget(this);
    adp->setObjectName("adp");
    adp->setFixedHeight(30);
    auto* dock = new QHBoxLayout(adp);
    dock->setContentsMargins(2, 1, 2, 1);
    tb = new QToolBar(adp);
    tb->setObjectName("tb");
    tb->setIconSize(QSize(16, 16));
    tb->setToolButtonStyle(Qt::ToolButtonIconOnly);
    dock->addWidget(tb);
    dock->addStretch(1);
    layout->addWidget(adp);

    auto command = [this](const QString& name, const QString& hint, const QString& icon) {
        auto* a = new QAction(Pictures::Image(icon), hint, this);
        a->setObjectName(name);
        a->setToolTip(hint);
        tb->addAction(a);
        return a;
    };
    tbPrint = command("tbPrint", "Print", "document-print");
    tbPreview = command("tbPreview", "Preview", "document-print-preview");
    tb->addSeparator();
    tbExport = command("tbExport", "Export Grid", "document-save-as");
    tbExcel = command("tbExcel", "Export Data Into Excel", "x-office-spreadsheet");
    tb->addSeparator();
    tbAutoFormat = command("tbAutoFormat", "Auto format Grid", "zoom-fit-best");
    tbAutoFormat->setCheckable(true);
    tbIncS = command("tbIncS", "Enable Incremental Search", "edit-find");
    tbIncS->setCheckable(true);
    // Checked before toggled is connected, so no handler runs; this matches the search panel,
    // which starts out visible.
    tbIncS->setChecked(true);
    tbShowGroupping = command("tbShowGroupping", "Show Groupping Panel", "view-sort-ascending");
    tbShowGroupping->setCheckable(true);
}

// The grid's context menu; Find has its shortcut anywhere in the frame.
void TGridFrame::CreatePopupMenu()
{
    auto item = [this](const QString& name, const QString& caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        return a;
    };
    miPrint = item("miPrint", "Print");
    miPreview = item("miPreview", "Preview");
    miExport = item("miExport", "Export Data");
    miFind = item("miFind", "Find");
    miFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    // Limits Ctrl+F to the time the focus is inside this frame, so that several frames in one
    // window do not compete for it. The action has to be added to the frame itself for this, not
    // just to the menu.
    miFind->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(miFind);
    PM = new QMenu(this);
    PM->setObjectName("PM");
    PM->addActions({miPrint, miPreview});
    PM->addSeparator();
    PM->addActions({miExport, miFind});
}

// The group panel: the column the rows are grouped on; hidden until asked for.
void TGridFrame::CreateGroupPanel(QVBoxLayout* layout)
{
    GroupPanel = new QWidget(this);
    GroupPanel->setObjectName("GroupPanel");
    auto* gl = new QHBoxLayout(GroupPanel);
    gl->setContentsMargins(4, 2, 4, 2);
    gl->addWidget(new QLabel("Group by:", GroupPanel));
    cbGroupBy = new QComboBox(GroupPanel);
    cbGroupBy->setObjectName("cbGroupBy");
    cbGroupBy->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    gl->addWidget(cbGroupBy);
    gl->addStretch(1);
    // Matches tbShowGroupping, which starts unchecked.
    GroupPanel->hide();
    layout->addWidget(GroupPanel);
}

// The search panel: its text filters the rows while typing.
void TGridFrame::CreateSearchPanel(QVBoxLayout* layout)
{
    SearchPanel = new QWidget(this);
    SearchPanel->setObjectName("SearchPanel");
    auto* sl = new QHBoxLayout(SearchPanel);
    sl->setContentsMargins(4, 2, 4, 2);
    SearchEdit = new QLineEdit(SearchPanel);
    SearchEdit->setObjectName("SearchEdit");
    SearchEdit->setPlaceholderText("Search...");
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setMaximumWidth(300);
    sl->addWidget(new QLabel("Search:", SearchPanel));
    sl->addWidget(SearchEdit);
    sl->addStretch(1);
    layout->addWidget(SearchPanel);
}

// The grid over the filter model, and the tree that replaces it while the rows are grouped.
void TGridFrame::CreateGrid(QVBoxLayout* layout)
{
    // A layout of its own for the grid area, so that InsertAboveGrid can put a widget at its top,
    // below the panels.
    FBody = new QVBoxLayout;
    FBody->setContentsMargins(0, 0, 0, 0);
    FBody->setSpacing(0);
    layout->addLayout(FBody, 1);
    FStack = new QStackedWidget(this);
    FBody->addWidget(FStack, 1);

    FView = new TGridFilterModel(this);
    FView->setSortCaseSensitivity(Qt::CaseSensitive);
    // Sorts by the stored values instead of the shown texts: where the model gives numbers, 9
    // comes before 10, while as texts "10" would come first.
    FView->setSortRole(Qt::EditRole);
    auto* grid = new TGridView(FStack);
    grid->setObjectName("DBGridEh1");
    DBGridEh1 = grid;
    TmpGrid = DBGridEh1;
    // Installed before setModel, so that the headers receive the model together with the grid.
    // Titles() relies on this header's type.
    DBGridEh1->setHorizontalHeader(new TFilterHeader(DBGridEh1));
    DBGridEh1->setVerticalHeader(new TIndicatorHeader(DBGridEh1));
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGridEh1->verticalHeader()->setDefaultSectionSize(DBGridEh1->fontMetrics().height() + 6);
    DBGridEh1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Has to come before setSortingEnabled, which sorts at once by the current marker; section -1
    // leaves the source order.
    DBGridEh1->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder); // the rows as stored
    DBGridEh1->horizontalHeader()->setSortIndicatorShown(true);
    DBGridEh1->setModel(FView);
    DBGridEh1->setSortingEnabled(true);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QPalette rows = DBGridEh1->palette();
    rows.setColor(QPalette::Base, Qt::white);
    rows.setColor(QPalette::AlternateBase, QColor(255, 251, 240)); // cream
    DBGridEh1->setPalette(rows);
    DBGridEh1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridEh1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PM->popup(DBGridEh1->viewport()->mapToGlobal(p)); });
    FStack->addWidget(DBGridEh1);

    FGroupModel = new QStandardItemModel(this);
    GroupTree = new QTreeView(FStack);
    GroupTree->setObjectName("GroupTree");
    GroupTree->setModel(FGroupModel);
    GroupTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GroupTree->setAlternatingRowColors(true);
    GroupTree->setPalette(rows);
    GroupTree->setUniformRowHeights(true);
    FStack->addWidget(GroupTree);
}

// The commands, the panels' toggles, and the groups rebuilt whenever the shown rows change.
void TGridFrame::ConnectCommands()
{
    // The indicator's check boxes are painted from the selection, so its whole viewport is redrawn
    // whenever the selection changes. The selection model exists only since setModel, and a new
    // model for the grid would bring a new one that is not connected here.
    auto selectionRepaint = [this] { DBGridEh1->verticalHeader()->viewport()->update(); };
    connect(DBGridEh1->selectionModel(), &QItemSelectionModel::selectionChanged, this, selectionRepaint);

    connect(tbPrint, &QAction::triggered, this, &TGridFrame::PrintCmd);
    connect(miPrint, &QAction::triggered, this, &TGridFrame::PrintCmd);
    connect(tbPreview, &QAction::triggered, this, &TGridFrame::PreviewCmd);
    connect(miPreview, &QAction::triggered, this, &TGridFrame::PreviewCmd);
    connect(tbExport, &QAction::triggered, this, &TGridFrame::ExportCmd);
    connect(miExport, &QAction::triggered, this, &TGridFrame::ExportCmd);
    connect(tbExcel, &QAction::triggered, this, &TGridFrame::ExcelCmd);
    connect(miFind, &QAction::triggered, this, &TGridFrame::FindCmd);
    // Only switching on has an effect; switching off leaves the widths as they are.
    connect(tbAutoFormat, &QAction::toggled, this, [this](bool down) {
        if (down && dmTools)
            dmTools->OptimizeGrid(DBGridEh1);
    });
    connect(tbIncS, &QAction::toggled, this, [this](bool down) {
        SearchPanel->setVisible(down);
        if (!down)
            SearchEdit->clear(); // a hidden panel filters nothing
    });
    connect(SearchEdit, &QLineEdit::textChanged, this, [this](const QString& t) { Filter(FView)->SetSearchText(t); });
    // Closing the panel also ends the grouping: index 0 is "(none)", which reaches GroupBy as -1.
    connect(tbShowGroupping, &QAction::toggled, this, [this](bool down) {
        GroupPanel->setVisible(down);
        if (!down)
            cbGroupBy->setCurrentIndex(0);
    });
    // The list has "(none)" in front, so entry 1 stands for column 0.
    connect(cbGroupBy, &QComboBox::currentIndexChanged, this, [this](int i) { GroupBy(i - 1); });
    // GroupTree holds copies of the rows, so sorting, filtering and resets have to fill it anew.
    // RebuildGroups returns early when no column is chosen.
    connect(FView, &QAbstractItemModel::layoutChanged, this, [this] { RebuildGroups(); });
    connect(FView, &QAbstractItemModel::modelReset, this, [this] { RebuildGroups(); });
    connect(FView, &QAbstractItemModel::rowsInserted, this, [this] { RebuildGroups(); });
    connect(FView, &QAbstractItemModel::rowsRemoved, this, [this] { RebuildGroups(); });
}

TGridFrame::~TGridFrame()
{
    // Takes the models apart while the frame is still whole. Dropping the source resets FView,
    // which calls RebuildGroups, and that needs FGroupModel, a child that is deleted only after
    // this body.
    DBGridEh1->setModel(nullptr);
    FView->setSourceModel(nullptr);
}

// Shows another model; null empties the grid and leaves no title editors and only "(none)" to
// group by. The frame does not delete the model. The search text stays and applies to the new rows
// as well.
void TGridFrame::SetDataSet(QAbstractItemModel* dataSet)
{
    if (FDataSet)
        disconnect(FDataSet, nullptr, this, nullptr);
    FDataSet = dataSet;
    // Cleared before the new source is set, so that filters meant for the old columns are not
    // applied to the new ones.
    Filter(FView)->ClearColumnFilters();
    FView->setSourceModel(dataSet);
    auto rebuildFilters = [this] {
        Titles(DBGridEh1)->Rebuild(FView->columnCount(), [this](int c, const QString& t) {
            Filter(FView)->SetColumnFilter(c, t);
        });
        RebuildGroupChoices();
    };
    rebuildFilters();
    if (dataSet) {
        // Connected after setSourceModel, so FView handles each signal first and rebuildFilters
        // already sees its new column count.
        connect(dataSet, &QAbstractItemModel::modelReset, this, rebuildFilters);
        connect(dataSet, &QAbstractItemModel::columnsInserted, this, rebuildFilters);
        connect(dataSet, &QAbstractItemModel::columnsRemoved, this, rebuildFilters);
    }
}

QVector<QLineEdit*> TGridFrame::TitleFilters() const { return Titles(DBGridEh1)->Editors; }

// Each widget goes to the top, so the last one inserted stands above the earlier ones.
void TGridFrame::InsertAboveGrid(QWidget* w) { FBody->insertWidget(0, w); }

// The headers receive a copy of the frame's window colour, read at the time of the call.
void TGridFrame::ColourTitles()
{
    QPalette p = DBGridEh1->horizontalHeader()->palette();
    p.setColor(QPalette::Button, palette().color(QPalette::Window));
    DBGridEh1->horizontalHeader()->setPalette(p);
    DBGridEh1->verticalHeader()->setPalette(p);
}

void TGridFrame::prepare1()
{
    // The commands this frame carries elsewhere (properties, scripts, imports) are not built
    // here, so there are no separators of theirs to hide.
    TmpGrid = DBGridEh1;
    // Lets fsSavePlacement and fsRestorePlacement handle the grid's layout; while the flag is
    // true, both leave it alone.
    ResetGrid = false;
    ColourTitles();
}

void TGridFrame::prepare2() { prepare1(); }

void TGridFrame::PrintCmd()
{
    // dmTools is null before start-up and after shut-down; the command then does nothing.
    if (dmTools)
        dmTools->PrintGrid(TmpGrid, QString());
}

void TGridFrame::PreviewCmd()
{
    if (dmTools)
        dmTools->PrintPreviewGrid(TmpGrid, QString());
}

void TGridFrame::ExportCmd()
{
    if (dmTools)
        dmTools->ExportGrid(TmpGrid);
}

// Writes the model behind the grid to a temporary workbook and opens it. With FView as that model,
// the rows are the filtered ones in their shown order; hidden columns are included, since hiding
// belongs to the header and not to the model.
void TGridFrame::ExcelCmd()
{
    if (!dmTools || !FDataSet || !TmpGrid->model())
        return;
    const QString file = TdmTools::NewTemporaryWorkbook();
    if (file.isEmpty()) {
        dmTools->ShowError("Cannot create a temporary file for the workbook");
        return;
    }
    try {
        dmTools->DataSetToXLS(file, true, *TmpGrid->model());
    } catch (const std::exception& e) {
        // Removes what may have been written before the failure, then shows the reason.
        QFile::remove(file);
        dmTools->ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // No program for workbooks: nothing happens, and nothing is left behind.
    if (!OpenDocument(file)) {
        QFile::remove(file);
        FExcelFile.clear();
        return;
    }
    // Kept only for a workbook that was opened; the file stays on disk because the spreadsheet
    // program may be reading it.
    FExcelFile = file;
}

// Entry c of the dialog's list is model column c, and the current cell's column is offered first.
// A cancelled dialog or an empty text ends the search without a beep; a search without a match
// beeps.
void TGridFrame::FindCmd()
{
    QAbstractItemModel* m = TmpGrid->model();
    if (!m || m->columnCount() == 0)
        return;
    TqSearchDialog dlg(window(), Store);
    for (int c = 0; c < m->columnCount(); ++c)
        dlg.cbFieldName->addItem(m->headerData(c, Qt::Horizontal).toString());
    const QModelIndex current = TmpGrid->currentIndex();
    dlg.cbFieldName->setCurrentIndex(current.isValid() ? current.column() : 0);
    if (ExecFindDialog(dlg) != QDialog::Accepted || dlg.SearchText().isEmpty())
        return;
    const int column = std::max(0, dlg.cbFieldName->currentIndex());
    const Qt::CaseSensitivity cs = dlg.CaseSensitive() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // From the row after the current one, round to the rows before it.
    const int rows = m->rowCount();
    // With 5 rows and the current cell in row 3 of the searched column, the rows are tried in the
    // order 4, 0, 1, 2, 3. The current row comes last, so it is found again if it is the only
    // match. In another column the search starts at row 0. Without rows the loop does not run, so
    // there is no division by zero.
    const int start = current.isValid() && current.column() == column ? current.row() + 1 : 0;
    for (int i = 0; i < rows; ++i) {
        const int r = (start + i) % rows;
        const QModelIndex idx = m->index(r, column);
        if (idx.data().toString().contains(dlg.SearchText(), cs)) {
            TmpGrid->setCurrentIndex(idx);
            TmpGrid->scrollTo(idx);
            return;
        }
    }
    QApplication::beep();
}

void TGridFrame::RebuildGroupChoices()
{
    // Clearing and filling the list changes its current index, which would call GroupBy for each
    // step. With the signals blocked, the column and the visible page have to be reset by hand
    // below.
    const QSignalBlocker block(cbGroupBy);
    cbGroupBy->clear();
    cbGroupBy->addItem("(none)");
    if (FDataSet)
        for (int c = 0; c < FDataSet->columnCount(); ++c)
            cbGroupBy->addItem(FDataSet->headerData(c, Qt::Horizontal).toString());
    FGroupColumn = -1;
    FStack->setCurrentWidget(DBGridEh1);
}

void TGridFrame::GroupBy(int column)
{
    // A column outside the data set counts as none, so -1 or an old number ends the grouping.
    FGroupColumn = FDataSet && column >= 0 && column < FDataSet->columnCount() ? column : -1;
    // Needed when the call does not come from the list: column 2 selects entry 3. The signals are
    // blocked so that this does not call GroupBy again.
    if (cbGroupBy->currentIndex() != FGroupColumn + 1) {
        const QSignalBlocker block(cbGroupBy);
        cbGroupBy->setCurrentIndex(FGroupColumn + 1);
    }
    // Shows the panel, so that the grouping can be seen and ended there.
    if (FGroupColumn >= 0 && !tbShowGroupping->isChecked())
        tbShowGroupping->setChecked(true);
    RebuildGroups();
    FStack->setCurrentWidget(FGroupColumn >= 0 ? static_cast<QWidget*>(GroupTree) : DBGridEh1);
}

// Fills the tree from FView's current rows, one bold parent per distinct text in the group column
// and its rows below it. Clearing deletes the old items, so pointers to them must not be kept. The
// order of the rows within a group is that of the grid.
void TGridFrame::RebuildGroups()
{
    FGroupModel->clear();
    if (FGroupColumn < 0 || FGroupColumn >= FView->columnCount())
        return;
    QStringList titles;
    for (int c = 0; c < FView->columnCount(); ++c)
        titles << FView->headerData(c, Qt::Horizontal).toString();
    FGroupModel->setHorizontalHeaderLabels(titles);
    // Groups in the order their first row is shown, so sorting the grid orders them too.
    QVector<QStandardItem*> groups;
    QHash<QString, QStandardItem*> byValue;
    for (int r = 0; r < FView->rowCount(); ++r) {
        const QString key = FView->index(r, FGroupColumn).data().toString();
        // A reference into the hash: a new key starts as null, and the assignment below stores the
        // group for later rows. It must not be used after another key is added, as the hash may
        // then move its entries.
        QStandardItem*& group = byValue[key];
        if (!group) {
            group = new QStandardItem;
            group->setData(key, Qt::UserRole);
            groups << group;
        }
        QList<QStandardItem*> row;
        for (int c = 0; c < FView->columnCount(); ++c) {
            auto* it = new QStandardItem(FView->index(r, c).data().toString());
            it->setTextAlignment(Qt::Alignment(FView->index(r, c).data(Qt::TextAlignmentRole).toInt()));
            row << it;
        }
        group->appendRow(row);
    }
    // The captions wait until all rows are in, because they end with the number of rows: three
    // rows with "Paris" under the title "City" give "City: Paris (3)".
    for (QStandardItem* g : groups) {
        g->setText(QString("%1: %2 (%3)").arg(titles[FGroupColumn], g->data(Qt::UserRole).toString()).arg(g->rowCount()));
        QFont bold = g->font();
        bold.setBold(true);
        g->setFont(bold);
        FGroupModel->appendRow(g);
        // Spanning is set by row number in the view, so the group has to be in the model first.
        GroupTree->setFirstColumnSpanned(FGroupModel->rowCount() - 1, {}, true);
    }
    GroupTree->expandAll();
}

void TGridFrame::SavePlacement(QSettings& store)
{
    store.beginGroup(objectName());
    store.setValue("tbShowGroupping_Down", tbShowGroupping->isChecked());
    store.setValue("tbAutoFormat_Down", tbAutoFormat->isChecked());
    store.setValue("tbIncS_Down", tbIncS->isChecked());
    // The group is closed before fsSavePlacement, which writes the object name into its key
    // itself; inside the group the name would stand there twice.
    store.endGroup();
    fsSavePlacement(store);
}

// A missing value falls back to the button's present state, so an empty store changes nothing.
// setChecked runs the toggled handlers only when the state really changes. The header's layout is
// restored last, so saved widths win over those that the automatic format has just set.
void TGridFrame::RestorePlacement(QSettings& store)
{
    store.beginGroup(objectName());
    tbShowGroupping->setChecked(store.value("tbShowGroupping_Down", tbShowGroupping->isChecked()).toBool());
    tbAutoFormat->setChecked(store.value("tbAutoFormat_Down", tbAutoFormat->isChecked()).toBool());
    tbIncS->setChecked(store.value("tbIncS_Down", tbIncS->isChecked()).toBool());
    store.endGroup();
    fsRestorePlacement(store);
}

void TGridFrame::fsSavePlacement(QSettings& store)
{
    // The key joins the object name and Tag: a frame named "Grid" with Tag 2 uses "Grid/G_2", so
    // frames of the same name can keep separate layouts by their Tag.
    if (ResetGrid)
        return;
    // Column order, widths, sort marker and hidden columns, as the header keeps them.
    store.setValue(objectName() + "/G_" + QString::number(Tag), DBGridEh1->horizontalHeader()->saveState());
}

void TGridFrame::fsRestorePlacement(QSettings& store)
{
    if (!ResetGrid) {
        const QVariant layout = store.value(objectName() + "/G_" + QString::number(Tag));
        if (layout.isValid())
            DBGridEh1->horizontalHeader()->restoreState(layout.toByteArray());
    }
    ColourTitles();
    // Sets the panel by its button even when the button's state did not change and its handler
    // therefore did not run.
    GroupPanel->setVisible(tbShowGroupping->isChecked());
}
