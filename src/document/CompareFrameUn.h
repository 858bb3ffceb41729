#pragma once
// A comparison tab: the listed differences of two tables as aligned rows (a changed row as its A
// row above its B row), rows only in A or B coloured, changed cells marked with the other side's
// value in their hint, the counts in the status bar. Read-only: it holds its own copy of the rows,
// so the tables may change or close afterwards.
#include <QAbstractTableModel>
#include <QWidget>
#include <memory>

#include "model/DiffRows.h"

class QAction;
class QLabel;
class TUniformGridView;

class TDiffTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDiffTableModel(std::shared_ptr<const lumo::TDiffRows> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Columns before the fields: the side ("A" or "B") and the row as the grid shows it (from 1).
    static constexpr int FixedColumns = 2;

private:
    std::shared_ptr<const lumo::TDiffRows> FRows;
};

class TCompareFrame : public QWidget {
    Q_OBJECT
public:
    // partlyLoadedA: the comparison saw only the rows a partial load of A read.
    TCompareFrame(const QString& fileA, const QString& fileB, const lumo::TTableDiff& diff,
                  std::shared_ptr<const lumo::TDiffRows> rows, bool partlyLoadedA = false, QWidget* parent = nullptr);
    TUniformGridView* Grid() const { return FGrid; }
    QLabel* Summary() const { return FSummary; }
    QLabel* Status() const { return FStatus; }
    QString FileA() const { return FFileA; }
    QString FileB() const { return FFileB; }
    // Moves the current row to the first row of the next / previous difference.
    void NextDifference() { StepDifference(+1); }
    void PreviousDifference() { StepDifference(-1); }

    QAction* actNextDifference;
    QAction* actPreviousDifference;

private:
    void StepDifference(int direction);
    QString FFileA, FFileB;
    std::shared_ptr<const lumo::TDiffRows> FRows;
    TUniformGridView* FGrid;
    QLabel* FSummary;
    QLabel* FStatus;
};
