#include "document/QvTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "guishared/CellText.h"
#include "model/QvDocument.h"

using namespace lumo;

TQvTableModel::TQvTableModel(TQvDocument& doc, QObject* parent) : QAbstractTableModel(parent), FDoc(doc) {}

bool TQvTableModel::Loading() const { return FDoc.LoadingData(); }

int TQvTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(std::clamp<qint64>(AllRows() - FPageStart, 0, FPageRows));
}

qint64 TQvTableModel::AllRows() const { return FView.Count(FDoc.DD().RowCount()); }

// The last page is kept full instead of starting at a multiple of the page size: 250,000,000 view
// rows with pages of 100,000,000 allow a start of at most 150,000,000. A view shorter than a page
// always starts at 0.
void TQvTableModel::ClampPage() { FPageStart = std::clamp<qint64>(FPageStart, 0, std::max<qint64>(0, AllRows() - FPageRows)); }

QModelIndex TQvTableModel::ViewIndex(int64_t viewRow, int column)
{
    if (viewRow < 0 || viewRow >= AllRows())
        return {};
    // rowCount() also reflects the first-rows stage: with 10,000 rows shown, asking for view row
    // 20,000 goes to CenterPageOn, which brings in the rest.
    if (viewRow < FPageStart || viewRow >= FPageStart + rowCount())
        return CenterPageOn(viewRow, column);
    return index(int(viewRow - FPageStart), column);
}

QModelIndex TQvTableModel::CenterPageOn(int64_t viewRow, int column)
{
    if (viewRow < 0 || viewRow >= AllRows())
        return {};
    // The row comes to the middle of its page, so that the rows around it are at hand.
    const qint64 start = std::clamp<qint64>(viewRow - FPageRows / 2, 0, std::max<qint64>(0, AllRows() - FPageRows));
    if (start != FPageStart) {
        beginResetModel();
        FPageStart = start;
        endResetModel();
    }
    return index(int(viewRow - FPageStart), column);
}

// Measured on the table's row count, not the view's, because the row header shows table row
// numbers even when a filter leaves few rows.
QString TQvTableModel::WidestRowLabel() const { return FLocale.toString(qlonglong(FDoc.DD().RowCount())); }

void TQvTableModel::SetPageRows(int64_t rows)
{
    beginResetModel();
    // A request of zero or less becomes one row, and none can exceed the default that keeps the
    // grid's pixel count in range.
    FPageRows = std::clamp<qint64>(rows, 1, DefaultPageRows);
    ClampPage();
    endResetModel();
}

int TQvTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FDoc.DD().FieldsCount();
}

QString TQvTableModel::HintTitle(int column) const
{
    return "Field Name: " + QString::fromStdString(FDoc.DD().FieldName(column));
}

// Takes a table row, not a grid row; data() translates before calling. Value and type are escaped
// because the result is HTML, and the length counts UTF-16 units, so a character outside the basic
// plane counts as two.
QString TQvTableModel::HintNotes(int64_t row, int column) const
{
    const TDatArray& dd = FDoc.DD();
    const QString value = QString::fromStdString(dd.GetCellValue(row, column));
    int leading, trailing;
    CountSpaces(value, leading, trailing);
    return "<hr><b>Value:</b> " + value.toHtmlEscaped() + "<br/>" + "<b>Type:</b> " +
           QString::fromStdString(dd.GetDataType(row, column)).toHtmlEscaped() + "<br/>" +
           "<b>Length:</b> " + QString::number(value.size()) + "<br/>" +
           "<b>Leading Spaces:</b> " + QString::number(leading) + "<br/>" +
           "<b>Trailing Spaces:</b> " + QString::number(trailing);
}

QVariant TQvTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || Loading())
        return {};
    const TDatArray& dd = FDoc.DD();
    // Checked against the whole view rather than the shown rows, so an index that outlived a
    // shrinking table yields an empty value instead of reaching the engine.
    if (FPageStart + index.row() >= FView.Count(dd.RowCount()) || index.column() >= dd.FieldsCount())
        return {};
    const int64_t row = FView.TableRow(FPageStart + index.row());
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        std::string scratch;
        const std::string_view text = dd.GetCellText(row, col, scratch);
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }
    case Qt::TextAlignmentRole: {
        // The column's type decides first; only other columns have their text parsed, cell by
        // cell. There "1250" goes right, while "abc" and an empty cell go left.
        if (dd.IsDate(col))
            return QVariant(Qt::AlignHCenter | Qt::AlignVCenter);
        if (dd.IsNumeric(col))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        // Numeric text is right-aligned, as a grid with number alignment does.
        std::string scratch;
        const std::string_view text = dd.GetCellText(row, col, scratch);
        double v;
        if (!text.empty() && lumo::TryStrToFloat(text, v, FDoc.FormatSettings))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    }
    case Qt::BackgroundRole:
        // A lost row takes precedence over a marked cell's green background.
        if (dd.RowLost(row))
            return QBrush(QColor(255, 214, 214)); // its bytes went with a cut of the file
        if (dd.GetCellValueMarked(row, col))
            return QBrush(QColor(0, 128, 0));
        return {};
    case Qt::ForegroundRole:
        if (dd.GetCellValueMarked(row, col))
            return QBrush(Qt::white);
        return {};
    case NullRole:
        return dd.GetCellID(row, col) < 0;
    case Qt::ToolTipRole:
        if (dd.RowLost(row))
            return QString("Lost: the file was cut short by another program after it was opened");
        return "<b>" + HintTitle(col).toHtmlEscaped() + "</b>" + HintNotes(row, col);
    default: return {};
    }
}

QVariant TQvTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= FDoc.DD().FieldsCount())
            return {};
        const QString name = QString::fromStdString(FDoc.DD().FieldName(section));
        if (role == Qt::DisplayRole) {
            // The view's marks are added for display only; EditRole returns the bare name, so they
            // cannot end up in a renamed field.
            const std::string marks = FView.TitleMarks(FDoc.DD().FP[size_t(section)]->ID);
            return marks.empty() ? name : name + " " + QString::fromStdString(marks);
        }
        if (role == Qt::EditRole)
            return name;
        if (role == Qt::ToolTipRole) {
            QString tip = name;
            for (const TRowFilter& f : FView.Filters())
                if (f.FieldId == FDoc.DD().FP[size_t(section)]->ID)
                    tip += "\n" + QString::fromStdString(f.Label);
            return tip;
        }
        if (role == Qt::TextAlignmentRole)
            return QVariant(Qt::AlignCenter);
        return {};
    }
    // Table rows count from 0, hence the added 1: in an unsorted, unfiltered view whose page
    // starts at 70,000,000, the first label is row 70,000,001.
    if (role == Qt::DisplayRole) // the table's row number, also in a sorted or filtered view
        return FLocale.toString(qlonglong(FView.TableRow(FPageStart + section)) + 1); // "#,##0"
    if (role == Qt::TextAlignmentRole)
        return QVariant(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags TQvTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool TQvTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || Loading())
        return false;
    try {
        // The edit goes through the history, addressed by table row, so it hits the right cell in
        // a sorted or filtered view.
        FDoc.History().SetCellValue(FView.TableRow(FPageStart + index.row()), index.column(), value.toString().toStdString());
    } catch (const std::exception& e) {
        // The cell keeps its value; the message is shown once the editor has closed.
        emit editFailed(QString::fromUtf8(e.what()));
        return false;
    }
    FDoc.FModifiedData = true;
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    emit tableEdited();
    return true;
}

void TQvTableModel::Reset()
{
    beginResetModel();
    FollowTable();
    ClampPage();
    endResetModel();
}

void TQvTableModel::ResetNewTable()
{
    beginResetModel();
    FView.Clear();
    FViewTableRows = FDoc.DD().RowCount();
    FPageStart = 0;
    endResetModel();
}

void TQvTableModel::RenameField(int column, const QString& name)
{
    if (column < 0 || column >= FDoc.DD().FieldsCount())
        return;
    FDoc.History().RenameField(column, name.toStdString());
    emit headerDataChanged(Qt::Horizontal, column, column);
    emit tableEdited();
}

void TQvTableModel::AppendRow()
{
    const int64_t viewRow = AllRows();
    const int row = int(viewRow - FPageStart);
    // A full page moves on to hold the new row.
    const bool fits = row < FPageRows;
    if (fits)
        beginInsertRows({}, row, row);
    else
        beginResetModel();
    const int64_t tableRow = FDoc.DD().RowCount();
    FDoc.History().InsertRow(tableRow);
    FView.RowsInserted(tableRow, 1, viewRow);
    FViewTableRows = FDoc.DD().RowCount();
    FDoc.FModifiedData = true;
    if (fits) {
        endInsertRows();
    } else {
        FPageStart = AllRows();
        ClampPage();
        endResetModel();
    }
    emit tableEdited();
}

// ---------------------------------------------------------------- the view

void TQvTableModel::FollowTable()
{
    const TDatArray& dd = FDoc.DD();
    // With an active view, a differing row count means rows changed without RowsInserted or
    // RowsDeleted being told. Edited values alone don't make the view stale.
    bool stale = FView.Active() && dd.RowCount() != FViewTableRows;
    for (const TSortStep& s : FView.Sorts())
        stale = stale || ColumnOfField(dd, s.FieldId) < 0;
    // A Marked filter is exempt from the column check, so a missing field doesn't make it stale.
    for (const TRowFilter& f : FView.Filters())
        stale = stale || (f.Kind != TFilterKind::Marked && ColumnOfField(dd, f.FieldId) < 0);
    if (stale)
        FView.Reapply(dd, FTextOrder);
    FViewTableRows = dd.RowCount();
}

template <class F> void TQvTableModel::ChangeView(F&& change)
{
    if (Loading())
        return;
    beginResetModel();
    try {
        FollowTable();
        change();
    } catch (...) {
        endResetModel();
        throw;
    }
    FViewTableRows = FDoc.DD().RowCount();
    FPageStart = 0; // a new order or filter starts at its top
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

void TQvTableModel::SortBy(int column, bool descending)
{
    ChangeView([&] { FView.Sort(FDoc.DD(), column, descending, FTextOrder); });
}

void TQvTableModel::OriginalOrder()
{
    ChangeView([&] { FView.OriginalOrder(FDoc.DD(), FTextOrder); });
}

void TQvTableModel::AddFilter(TRowFilter filter)
{
    ChangeView([&] { FView.Filter(FDoc.DD(), std::move(filter)); });
}

void TQvTableModel::ClearFilters()
{
    ChangeView([&] { FView.ClearFilters(FDoc.DD(), FTextOrder); });
}

// To be called once the table already holds the new rows, as the count is read back here. No model
// signal is emitted, so the caller has to refresh the grid, for instance with Reset.
void TQvTableModel::RowsInserted(int64_t tableRow, int64_t count, int64_t viewRow)
{
    FView.RowsInserted(tableRow, count, viewRow);
    FViewTableRows = FDoc.DD().RowCount();
}

void TQvTableModel::RowsDeleted(const std::vector<int64_t>& tableRows)
{
    FView.RowsDeleted(tableRows);
    FViewTableRows = FDoc.DD().RowCount();
}
