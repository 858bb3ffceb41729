#include "document/CompareFrameUn.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "guishared/UniformGridView.h"

using namespace lumo;

namespace {
const QColor OnlyInAColour(255, 222, 222), OnlyInBColour(222, 255, 222), ChangedColour(255, 240, 170);

QString Text(const std::optional<std::string>& v) { return v ? QString::fromStdString(*v) : QString(); }
QString Shown(const std::optional<std::string>& v) { return v ? "\"" + QString::fromStdString(*v) + "\"" : "Null"; }

QString Names(const std::vector<std::string>& names)
{
    QStringList out;
    for (const std::string& n : names)
        out << QString::fromStdString(n);
    return out.join(", ");
}
} // namespace

TDiffTableModel::TDiffTableModel(std::shared_ptr<const TDiffRows> rows, QObject* parent)
    : QAbstractTableModel(parent), FRows(std::move(rows))
{
}

int TDiffTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(FRows->Rows.size());
}

int TDiffTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FixedColumns + int(FRows->Columns.size());
}

QVariant TDiffTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const TDiffRow& r = FRows->Rows[size_t(index.row())];
    const int c = index.column() - FixedColumns;
    switch (role) {
    case Qt::DisplayRole:
        if (index.column() == 0)
            return r.SideB ? QString("B") : QString("A");
        if (index.column() == 1)
            return QLocale().toString(qlonglong(r.Row + 1));
        return Text(r.Cells[size_t(c)]);
    case Qt::BackgroundRole:
        if (r.Kind == dkOnlyInA)
            return OnlyInAColour;
        if (r.Kind == dkOnlyInB)
            return OnlyInBColour;
        if (c >= 0 && r.Changed[size_t(c)])
            return ChangedColour;
        return {};
    case Qt::ToolTipRole:
        if (index.column() < FixedColumns)
            return r.Kind == dkOnlyInA ? QString("Only in A") : r.Kind == dkOnlyInB ? QString("Only in B") : QString("Changed");
        if (c >= 0 && r.Changed[size_t(c)]) {
            const QString other = QString("%1: %2").arg(r.SideB ? "A" : "B", Shown(r.Other[size_t(c)]));
            const std::string& note = r.Note[size_t(c)];
            return note.empty() ? other : other + " (" + QString::fromStdString(note) + ")";
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
        return {};
    }
}

QVariant TDiffTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section == 0)
        return QString("Side");
    if (section == 1)
        return QString("Row");
    return QString::fromStdString(FRows->Columns.at(size_t(section - FixedColumns)));
}

TCompareFrame::TCompareFrame(const QString& fileA, const QString& fileB, const TTableDiff& diff,
                             std::shared_ptr<const TDiffRows> rows, bool partlyLoadedA, QWidget* parent)
    : QWidget(parent), FFileA(fileA), FFileB(fileB), FRows(std::move(rows))
{
    setObjectName("CompareFrame");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new QToolBar(this);
    actPreviousDifference = bar->addAction("Previous Difference", this, &TCompareFrame::PreviousDifference);
    actPreviousDifference->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    actNextDifference = bar->addAction("Next Difference", this, &TCompareFrame::NextDifference);
    actNextDifference->setShortcut(QKeySequence(Qt::Key_F8));
    for (QAction* a : {actPreviousDifference, actNextDifference})
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    layout->addWidget(bar);

    QStringList lines;
    lines << QString("A: %1 (%2 rows%3)   B: %4 (%5 rows)")
                 .arg(fileA, QLocale().toString(qlonglong(diff.RowsA)),
                      partlyLoadedA ? QString(", a partial load: Reload reads them all") : QString(), fileB,
                      QLocale().toString(qlonglong(diff.RowsB)));
    lines << (diff.Keys.empty() ? QString("Rows compared as wholes over: %1").arg(Names(diff.Compared))
                                : QString("Key: %1; compared: %2").arg(Names(diff.Keys), Names(diff.Compared)));
    if (!diff.OnlyInA.empty())
        lines << "Fields only in A: " + Names(diff.OnlyInA);
    if (!diff.OnlyInB.empty())
        lines << "Fields only in B: " + Names(diff.OnlyInB);
    for (const TKindChange& k : diff.ChangedKind)
        lines << QString("Field %1 holds %2 in A, %3 in B").arg(QString::fromStdString(k.Field),
                                                                QString::fromStdString(k.A), QString::fromStdString(k.B));
    if (diff.DuplicateKeysA || diff.DuplicateKeysB)
        lines << QString("Keys on more than one row: %1 in A, %2 in B (never paired)")
                     .arg(QLocale().toString(qlonglong(diff.DuplicateKeysA)), QLocale().toString(qlonglong(diff.DuplicateKeysB)));
    FSummary = new QLabel(lines.join("\n"), this);
    FSummary->setObjectName("CompareSummary");
    FSummary->setContentsMargins(6, 4, 6, 4);
    FSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(FSummary);

    FGrid = new TUniformGridView(this); // a comparison of millions of rows lists millions
    FGrid->setObjectName("CompareGrid");
    FGrid->setModel(new TDiffTableModel(FRows, this));
    FGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FGrid->SetRowHeight(FGrid->fontMetrics().height() + 6);
    FGrid->setColumnWidth(0, FGrid->fontMetrics().horizontalAdvance("Side") + 16);
    FGrid->setColumnWidth(1, FGrid->fontMetrics().horizontalAdvance("10,000,000") + 16);
    layout->addWidget(FGrid, 1);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    const auto n = [](int64_t v) { return QLocale().toString(qlonglong(v)); };
    QString text = diff.Same() ? QString("The tables are the same")
                               : QString("%1 only in A, %2 only in B, %3 changed")
                                     .arg(n(diff.OnlyInARows), n(diff.OnlyInBRows), n(diff.Changed));
    const int64_t all = diff.OnlyInARows + diff.OnlyInBRows + diff.Changed;
    if (int64_t(diff.Differences.size()) < all)
        text += QString(" (the first %1 shown)").arg(n(int64_t(diff.Differences.size())));
    FStatus = new QLabel(text, status);
    FStatus->setObjectName("CompareStatus");
    status->addWidget(FStatus, 1);
    layout->addWidget(status);
    if (!FRows->Rows.empty())
        FGrid->setCurrentIndex(FGrid->model()->index(0, TDiffTableModel::FixedColumns));
}

void TCompareFrame::StepDifference(int direction)
{
    const std::vector<int64_t>& first = FRows->FirstRowOf;
    if (first.empty())
        return;
    const int64_t current = std::max(FGrid->currentIndex().row(), 0);
    // The difference the current row belongs to.
    const int64_t at = int64_t(std::upper_bound(first.begin(), first.end(), current) - first.begin()) - 1;
    const int64_t to = std::clamp<int64_t>(at + direction, 0, int64_t(first.size()) - 1);
    const QModelIndex target = FGrid->model()->index(int(first[size_t(to)]), std::max(FGrid->currentIndex().column(), 0));
    FGrid->setCurrentIndex(target);
    FGrid->scrollTo(target);
}
