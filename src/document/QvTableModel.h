#pragma once
// The grid's view of a document's table: a thin adapter that asks the engine for each cell as
// it is painted. Nothing is decoded ahead of time, so tables of tens of millions of rows open
// at once.
#include <QAbstractTableModel>
#include <QLocale>

#include "model/RowView.h"

namespace lumo {
class TQvDocument;
}

class TQvTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // True for a Null cell (its display text is empty, as for an empty text).
    static constexpr int NullRole = Qt::UserRole + 1;
    explicit TQvTableModel(lumo::TQvDocument& doc, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Writes a cell through the engine; a failed conversion raises the engine's error.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Called after the document's table changed shape (load, structural edits).
    void Reset();
    // After a load: a new table, with no sort or filter of the old one.
    void ResetNewTable();
    // A field was renamed.
    void RenameField(int column, const QString& name);
    // The table grew by one row at its end.
    void AppendRow();
    // The cell hint: "Field Name: ..." title and the small HTML notes.
    QString HintTitle(int column) const;
    QString HintNotes(int64_t row, int column) const;

    void SetLocale(const QLocale& locale) { FLocale = locale; }

    // ---- the sorted and filtered view: the grid's rows are positions in it ----
    const lumo::TRowView& View() const { return FView; }
    int64_t TableRow(int64_t viewRow) const { return FView.TableRow(viewRow); }

    // ---- pages: a Qt view hangs on more rows than its pixels can count (about 119 M rows of
    // 18 pixels), so a longer view is shown a page of rows at a time. The grid's rows are the
    // page's; the frame works in view rows and asks for a page that holds the one it wants.
    int64_t ViewRows() const { return AllRows(); }
    int64_t PageStart() const { return FPageStart; }
    int64_t ViewRow(int gridRow) const { return FPageStart + gridRow; }
    // The grid's index of a view row, after moving the page around it when it lies outside.
    QModelIndex ViewIndex(int64_t viewRow, int column);
    // The same, the page always moved to have the row in its middle (when the view has pages).
    QModelIndex CenterPageOn(int64_t viewRow, int column);
    bool Paged() const { return AllRows() > FPageRows; }
    // The widest text the row header shows on any page.
    QString WidestRowLabel() const;
    // Tests use short pages.
    void SetPageRows(int64_t rows);
    // How texts are put in order (the desktop's collation); byte order when not set.
    void SetTextOrder(lumo::TTextOrder order) { FTextOrder = std::move(order); }
    void SortBy(int column, bool descending);
    void OriginalOrder();
    void AddFilter(lumo::TRowFilter filter);
    void ClearFilters();
    // Rows were inserted or deleted through the grid (table rows; the inserted ones shown at viewRow).
    void RowsInserted(int64_t tableRow, int64_t count, int64_t viewRow);
    void RowsDeleted(const std::vector<int64_t>& tableRows);

signals:
    void editFailed(const QString& message);
    // A cell, a field name or the rows changed through the grid.
    void tableEdited();

public:
    lumo::TQvDocument& Document() const { return FDoc; }

private:
    bool Loading() const;
    lumo::TQvDocument& FDoc;
    QLocale FLocale;
    qint64 AllRows() const;
    // A page's rows: 18-pixel rows then use 1.8 G of the 2.1 G pixels a view can count.
    static constexpr qint64 DefaultPageRows = 100000000;
    qint64 FPageRows = DefaultPageRows;
    qint64 FPageStart = 0; // the view row of the grid's first row
    // Keeps the page inside the view after its rows changed.
    void ClampPage();
    // The view follows changes made through the grid; a change made another way (Change Size,
    // an undo) shows as another row count and makes it compute its rows anew.
    void FollowTable();
    template <class F> void ChangeView(F&& change);
    lumo::TRowView FView;
    lumo::TTextOrder FTextOrder;
    int64_t FViewTableRows = 0; // the table's rows as the view knows them
};
