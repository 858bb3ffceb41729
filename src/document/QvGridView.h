#pragma once
// The document grid: uniform 18-pixel rows, field names as the header (renamed by a
// double-click), row numbers down the side, columns moved by dragging their header, and
// arrow down on the last row appending a row. A view of more rows than a Qt view can count is
// shown a page at a time; keys, the wheel and the scroll bar turn the pages.
#include <QStyledItemDelegate>
#include <functional>

#include "guishared/UniformGridView.h"

class QLineEdit;

// Draws a Null cell as a grey, italic "NULL" while shown() says so; its text stays empty for
// the editor, copies and searches.
class TNullDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TNullDelegate(std::function<bool()> shown, QObject* parent) : QStyledItemDelegate(parent), FShown(std::move(shown)) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    std::function<bool()> FShown;
};

class TQvGridView : public TUniformGridView {
    Q_OBJECT
public:
    explicit TQvGridView(QWidget* parent = nullptr);
    // Opens the inline editor on a field name (what a double-click on the header does).
    void EditFieldName(int column);
    QLineEdit* HeaderEditor() const { return FHeaderEditor; }
    // Select All (command or Ctrl+A) was the last change of the selection: with pages, it means
    // every row of the view, not only the page's.
    bool WholeViewSelected() const { return FWholeView; }
    void selectAll() override;

signals:
    void appendRowRequested();
    void fieldRenamed(int column, const QString& name);
    // A column was dragged from one display position to another.
    void columnMoved(int from, int to);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    // Enter commits and moves to the cell below, as in a spreadsheet.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    // The row header holds the table's largest row number on any page, not only on the one shown.
    QString WidestRowLabel() const override;

private:
    // The current cell moves one row down; on the last row a row is appended first.
    void AdvanceRow();
    // Keys that go past a page's rows (a view longer than a page) move the page first.
    void TurnPage(const QKeyEvent* event);
    void FollowScrollBar(int value);
    bool FWholeView = false;
    void SectionMoved(int logical, int oldVisual, int newVisual);
    void FinishHeaderEdit();
    QLineEdit* FHeaderEditor = nullptr;
    int FHeaderEditColumn = -1;
};
