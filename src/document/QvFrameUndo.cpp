// Undo and Redo in a tab: the commands over the document's edit history, and the grid brought
// back in line with the table afterwards.
#include <QAction>
#include <QHeaderView>
#include <QToolBar>
#include <map>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "guishared/Pictures.h"

using namespace lumo;

void TQvFrame::CreateUndoActions()
{
    // Beside Paste, Copy and Cut: the buttons of the Clipboard group.
    QToolBar* clipboard = FGroups.value(1);
    for (QToolBar* g : FGroups)
        if (g->accessibleName() == "Clipboard")
            clipboard = g;
    auto button = [&](const QString& text, const QString& name) {
        QAction* a = clipboard->addAction(text);
        a->setObjectName(name);
        a->setIcon(Pictures::ImageFor(name));
        return a;
    };
    tbUndo = button("Undo", "tbUndo");
    tbRedo = button("Redo", "tbRedo");
    connect(tbUndo, &QAction::triggered, this, &TQvFrame::UndoCmd);
    connect(tbRedo, &QAction::triggered, this, &TQvFrame::RedoCmd);
    // The pop-up's items carry the keys, for the grid alone (an open cell editor keeps its own).
    auto item = [this](const QString& text, QAction* target, const QKeySequence& key) {
        auto* a = new QAction(text, FGrid);
        a->setIcon(target->icon());
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, target, &QAction::trigger);
        return a;
    };
    FMenuUndo = item("Undo", tbUndo, QKeySequence(Qt::CTRL | Qt::Key_Z));
    FMenuRedo = item("Redo", tbRedo, QKeySequence(Qt::CTRL | Qt::Key_Y));
    auto* separator = new QAction(FGrid);
    separator->setSeparator(true);
    FGrid->insertActions(miSelectAll, {FMenuUndo, FMenuRedo, separator});
    FDoc->History().OnChanged = [this] { UpdateUndoActions(); };
    UpdateUndoActions();
}

void TQvFrame::UpdateUndoActions()
{
    const TEditHistory& h = FDoc->History();
    const QString undo = h.CanUndo() ? "Undo " + QString::fromStdString(h.UndoCaption()) : QString("Undo");
    const QString redo = h.CanRedo() ? "Redo " + QString::fromStdString(h.RedoCaption()) : QString("Redo");
    for (QAction* a : {tbUndo, FMenuUndo}) {
        a->setEnabled(h.CanUndo());
        a->setToolTip(undo);
    }
    for (QAction* a : {tbRedo, FMenuRedo}) {
        a->setEnabled(h.CanRedo());
        a->setToolTip(redo);
    }
}

void TQvFrame::UndoCmd() { StepHistory(true); }

void TQvFrame::RedoCmd() { StepHistory(false); }

void TQvFrame::StepHistory(bool back)
{
    TEditHistory& h = FDoc->History();
    if (Busy() || !(back ? h.CanUndo() : h.CanRedo()))
        return;
    // The widths belong to the fields, wherever the step puts their columns.
    const TDatArray& dd = FDoc->DD();
    std::map<int32_t, int> widths;
    for (int c = 0; c < FModel->columnCount() && size_t(c) < dd.FFPPos.size(); ++c)
        widths[dd.FFPPos[size_t(c)]] = FGrid->columnWidth(c);
    QString error;
    try {
        back ? h.Undo() : h.Redo();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what()); // the history is gone; the table stays as far as it got
    }
    AfterUndoRedo();
    for (int c = 0; c < FModel->columnCount() && size_t(c) < dd.FFPPos.size(); ++c)
        if (const auto w = widths.find(dd.FFPPos[size_t(c)]); w != widths.end())
            FGrid->setColumnWidth(c, w->second);
    if (!error.isEmpty())
        ShowError(error);
}

void TQvFrame::AfterUndoRedo()
{
    const QModelIndex current = FGrid->currentIndex();
    const int64_t currentRow = current.isValid() ? FModel->ViewRow(current.row()) : 0; // the reset may move the page
    FModel->Reset();
    ResetGridLayout();
    SetEdited(FDoc->History().Modified());
    if (FModel->rowCount() > 0 && FModel->columnCount() > 0) {
        const int64_t row = std::clamp<int64_t>(currentRow, 0, FModel->ViewRows() - 1);
        const int col = std::clamp(current.isValid() ? current.column() : 0, 0, FModel->columnCount() - 1);
        FGrid->setCurrentIndex(FModel->ViewIndex(row, col));
    }
    CurrentCellChanged();
    UpdateUndoActions();
}
