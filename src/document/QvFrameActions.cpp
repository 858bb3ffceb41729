// The tab's toolbar in its groups and the grid's pop-up menu with its shortcuts.
#include <QAction>
#include <QMenu>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "guishared/Pictures.h"
#include "tools/FlowLayoutUn.h"

void TQvFrame::CreateToolBar(QVBoxLayout* layout)
{
    auto* bar = new QWidget(this);
    bar->setObjectName("ToolBar");
    // The groups wrap onto a second row when the window is too narrow for all of them.
    auto* row = new TFlowLayout(bar, 10);
    row->setContentsMargins(2, 2, 2, 0);
    QToolBar* group = nullptr;
    // Each group is a small toolbar with its caption underneath.
    auto startGroup = [&](const QString& caption) {
        auto* box = new QWidget(bar);
        auto* column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // No window title: the caption is the label below, and the bar needs no show/hide command.
        group = new QToolBar(box);
        group->setObjectName("tbg" + caption);
        group->setAccessibleName(caption);
        group->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        group->setIconSize(QSize(22, 22));
        auto* label = new QLabel(caption, box);
        label->setAlignment(Qt::AlignCenter);
        QFont small = label->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        label->setFont(small);
        label->setEnabled(false); // a caption, not a control
        column->addWidget(group);
        column->addWidget(label);
        row->addWidget(box);
        box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        FGroups << group;
    };
    auto action = [&](const QString& text, const QString& name, const QString& hint) {
        QAction* a = group->addAction(text);
        a->setObjectName(name);
        a->setIcon(Pictures::ImageFor(name));
        a->setToolTip(hint.isEmpty() ? text : hint);
        return a;
    };
    startGroup("File");
    tbOpen = action("Open", "tbOpen", "Open");
    tbSave = action("Save     ", "tbSave", "Save");
    tbSaveAs = action("Save As", "tbSaveAs", "Save As");
    tbAddTab = action("New", "tbAddTab", "New");
    startGroup("Clipboard");
    tbPaste = action("Paste", "tbPaste", "Paste");
    tbCopy = action("Copy", "tbCopy", "Copy");
    tbCut = action("Cut", "tbCut", "Cut");
    startGroup("Load");
    tbPartial = action("Partial", "tbPartial", "Load 1000 Records Only");
    tbPartial->setCheckable(true);
    tbRefresh = action("Reload", "tbRefresh", "Reload Data");
    startGroup("Find");
    tbFind = action("Search ", "tbFind", "Search");
    rbRepeatSearch = action("Repeat ", "rbRepeatSearch", "Repeat Search");
    tbReS = action("Replace", "tbReS", "Replace");
    startGroup("Export");
    tbExcelExport = action("Excel", "tbExcelExport", "Export Data Into Excel");
    startGroup("Layout");
    tbInsertColumn = action("Insert Column", "tbInsertColumn", "Insert Column");
    tbDeleteColumns = action("Delete Colum(s)", "tbDeleteColumns", "Delete Column");
    tbAddRow = action("Add Row  ", "tbAddRow", "Insert Row");
    tbDeleteRows = action("Delete Row(s)", "tbDeleteRows", "Delete Row");
    startGroup("Miscellaneous");
    tbMetadata = action("Metadata", "tbMetadata", "Table Metadata");
    tbAutoFormat = action("Fit to content", "tbAutoFormat", "Fit to content");
    tbMark = action("Mark", "tbMark", "Mark Value");
    tbUnMark = action("UnMark", "tbUnMark", "Un Mark Values");
    tbAbout = action("About", "tbAbout", "About");
    tbHelp = action("Help", "tbHelp", "Ask question and hope for the best");
    tbDonate = action("Donate", "tbDonate", "Donate");
    FToolBar = FGroups.first();
    layout->addWidget(bar);

    actFieldMetadata = new QAction("Field Metadata...", this);
    actFieldMetadata->setObjectName("actFieldMetadata");
    actFieldMetadata->setIcon(Pictures::ImageFor("actFieldMetadata"));
    actMetadata = new QAction("Metadata...", this);
    actMetadata->setObjectName("actMetadata");
    actMetadata->setIcon(Pictures::ImageFor("actMetadata"));
    connect(tbMetadata, &QAction::triggered, actMetadata, &QAction::trigger);
}

void TQvFrame::CreateGridMenu()
{
    // The grid's actions in a menu of its own that pops up without an event loop of its own: a
    // menu run in one lives on the stack as the grid's child, and a tab closed meanwhile (a
    // hand-over, a finished load) would delete it with the grid.
    FGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    FGridMenu = new QMenu(FGrid);
    connect(FGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        FGridMenu->clear();
        FGridMenu->addActions(FGrid->actions());
        FGridMenu->popup(FGrid->viewport()->mapToGlobal(at));
    });
    // The pop-up's items carry the shortcuts, for the grid alone: an open cell editor keeps
    // its own Ctrl+C, Ctrl+V and Ctrl+A.
    auto item = [this](const QString& text, QAction* target, const QKeySequence& key = {}) {
        auto* a = new QAction(text, FGrid);
        a->setIcon(target ? target->icon() : QIcon());
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetShortcut);
        }
        if (target)
            connect(a, &QAction::triggered, target, &QAction::trigger);
        FGrid->addAction(a);
        return a;
    };
    auto separator = [this] {
        auto* s = new QAction(FGrid);
        s->setSeparator(true);
        FGrid->addAction(s);
    };
    item("Open", tbOpen);
    item("Save", tbSave, QKeySequence(Qt::CTRL | Qt::Key_S));
    item("Save As", tbSaveAs);
    miSaveInViewOrder = item("Save in View Order...", nullptr);
    miSaveInViewOrder->setObjectName("miSaveInViewOrder");
    miSaveInViewOrder->setIcon(Pictures::ImageFor("tbSaveAs"));
    connect(miSaveInViewOrder, &QAction::triggered, this, &TQvFrame::SaveInViewOrderCmd);
    miCompareWith = item("Compare With...", nullptr);
    miCompareWith->setObjectName("miCompareWith");
    miCompareWith->setIcon(Pictures::ImageFor("miCompareWith"));
    connect(miCompareWith, &QAction::triggered, this, &TQvFrame::CompareWithCmd);
    separator();
    miSelectAll = item("Select All", nullptr, QKeySequence(Qt::CTRL | Qt::Key_A));
    miSelectAll->setObjectName("miSelectAll");
    miSelectAll->setIcon(Pictures::ImageFor("miSelectAll"));
    connect(miSelectAll, &QAction::triggered, this, &TQvFrame::SelectAllCmd);
    item("Cut", tbCut, QKeySequence(Qt::CTRL | Qt::Key_X));
    item("Copy", tbCopy, QKeySequence(Qt::CTRL | Qt::Key_C));
    item("Paste", tbPaste, QKeySequence(Qt::CTRL | Qt::Key_V));
    item("Search...", tbFind, QKeySequence(Qt::CTRL | Qt::Key_F));
    item("Repeat Search...", rbRepeatSearch, QKeySequence(Qt::Key_F3));
    item("Replace...", tbReS, QKeySequence(Qt::CTRL | Qt::Key_R));
    separator();
    item("Metadata...", actMetadata, QKeySequence(Qt::Key_F5));
    item("Field Metadata...", actFieldMetadata, QKeySequence(Qt::Key_F6));
    separator();
    miRenameTable = item("Rename Table...", nullptr);
    miRenameTable->setObjectName("miRenameTable");
    miRenameTable->setIcon(Pictures::ImageFor("miRenameTable"));
    connect(miRenameTable, &QAction::triggered, this, &TQvFrame::RenameTableCmd);
    miChangeSize = item("Change Size...", nullptr);
    miChangeSize->setObjectName("miChangeSize");
    miChangeSize->setIcon(Pictures::ImageFor("miChangeSize"));
    connect(miChangeSize, &QAction::triggered, this, &TQvFrame::ChangeSizeCmd);
    separator();
    item("Insert Column", tbInsertColumn, QKeySequence(Qt::CTRL | Qt::Key_Insert));
    item("Delete Column(s)", tbDeleteColumns, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    separator();
    item("Insert Row", tbAddRow, QKeySequence(Qt::SHIFT | Qt::Key_Insert));
    item("Delete Row(s)", tbDeleteRows, QKeySequence(Qt::SHIFT | Qt::Key_Delete));
}
