/*
 * Builds a print preview window around a QPrintPreviewWidget, with a toolbar, a scale menu and a
 * status bar. The checked item of the scale menu is the one record of the chosen scale. SetScale
 * changes it and ApplyScale carries it over to the preview, which can be repeated after the pages
 * were rebuilt. When no item is checked, the preview keeps the zoom it has.
 */
#include "tools/DefPreviewFrmUn.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "guishared/Pictures.h"

// The printer goes straight to the preview widget, which lays out its pages for it. Of the
// buttons, only Close and the Scale menu are connected here; the others are public members to be
// connected from outside.
TDefPreviewFrm::TDefPreviewFrm(QPrinter* printer, QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Print Preview");
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ToolBar = new QToolBar(this);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(ToolBar);
    tbPrint = AddButton("Print", "Print", "document-print");
    tbSetup = AddButton("Setup", "Printer setup", "document-page-setup");
    tbScale = AddButton("Scale", "Scale", "zoom-fit-best");
    tbPrevious = AddButton("Previous", "Previous page", "go-previous");
    tbNext = AddButton("Next", "Next page", "go-next");
    tbStop = AddButton("Stop", "Stop", "process-stop");
    tbClose = AddButton("Close", "Close preview", "window-close");

    pmScale = new QMenu(this);
    auto* group = new QActionGroup(this);
    // A zoom by clicking the page may match no item.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Must stay in the order of TScale: the position i is stored as the item's data, passed to
    // SetScale, and used by ApplyScale as the index into ScalePercents.
    const QStringList items = {"500%", "200%", "150%", "100%", "75%", "50%", "25%", "10%", "Page Width", "Whole Page"};
    for (int i = 0; i < items.size(); ++i) {
        if (i == scPageWidth)
            pmScale->addSeparator();
        QAction* a = pmScale->addAction(items[i]);
        a->setCheckable(true);
        a->setData(i);
        group->addAction(a);
        ScaleItems << a;
        // Unlike toggled, triggered is not sent by setChecked, so SetScale can check the item
        // without calling itself again. Choosing the item that is already checked unchecks it
        // first, as the group allows that; SetScale then checks it again and reapplies the scale.
        connect(a, &QAction::triggered, this, [this, i] { SetScale(i); });
    }
    ScaleItems[scWholePage]->setChecked(true);
    // The button drops the menu down under itself.
    tbScale->setMenu(pmScale);
    tbScale->setPopupMode(QToolButton::InstantPopup);

    Preview = new QPrintPreviewWidget(printer, this);
    layout->addWidget(Preview, 1);
    StatusBar = new QStatusBar(this);
    StatusPanel0 = new QLabel(StatusBar);
    StatusPanel0->setMinimumWidth(160);
    StatusPanel1 = new QLabel(StatusBar);
    StatusBar->addWidget(StatusPanel0);
    StatusBar->addWidget(StatusPanel1, 1);
    layout->addWidget(StatusBar);
    connect(tbClose, &QToolButton::clicked, this, &QDialog::close);
    resize(900, 700);
}

// The object name is made from the caption, so "Print" gives "tbPrint"; changing a caption also
// changes the name by which the button can be found.
QToolButton* TDefPreviewFrm::AddButton(const QString& caption, const QString& hint, const QString& icon)
{
    auto* b = new QToolButton(ToolBar);
    b->setText(caption);
    b->setToolTip(hint);
    b->setIcon(Pictures::Image(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setObjectName("tb" + caption);
    ToolBar->addWidget(b);
    return b;
}

void TDefPreviewFrm::SetScale(int item)
{
    // A number outside the menu is ignored, and the scale stays as it was.
    if (item < 0 || item >= ScaleItems.size())
        return;
    ScaleItems[item]->setChecked(true);
    ApplyScale();
}

int TDefPreviewFrm::Scale() const
{
    for (int i = 0; i < ScaleItems.size(); ++i)
        if (ScaleItems[i]->isChecked())
            return i;
    return -1;
}

void TDefPreviewFrm::ApplyScale()
{
    const int item = Scale();
    if (item < 0)
        return; // a zoom of its own: kept
    if (item == scWholePage) {
        Preview->fitInView();
    } else if (item == scPageWidth) {
        Preview->fitToWidth();
    } else {
        // Leaves the fitting modes first, so that the factor below holds when the window is
        // resized. The eight percentages come before the two fitting items, so the index is within
        // ScalePercents; 75 / 100.0 gives 0.75, where a whole-number division would give 0.
        Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
        Preview->setZoomFactor(ScalePercents[item] / 100.0);
    }
}

// Rounded, not cut off: a factor of 0.29 times 100 is slightly below 29 in floating point and
// would otherwise show as 28.
int TDefPreviewFrm::Percent() const { return int(std::lround(Preview->zoomFactor() * 100)); }
