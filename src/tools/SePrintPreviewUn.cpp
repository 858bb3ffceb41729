/*
 * Shows a text's printed pages in a preview window and lets the user page, zoom, set up and print.
 * The preview asks for its pages through paintRequested, which runs the same PrintTo as real
 * printing, so both share one layout. Paging and redrawing end in PageChanged, which brings the
 * page label and the arrow buttons up to date.
 */
#include "tools/SePrintPreviewUn.h"

#include <Qsci/qsciscintillabase.h>
#include <QAction>
#include <QGraphicsView>
#include <QLabel>
#include <QMouseEvent>
#include <QPrintPreviewWidget>
#include <QPrinterInfo>
#include <QToolButton>
#include <algorithm>

#include "tools/SynEditPrintUn.h"

TSePrintPreviewFrm::TSePrintPreviewFrm(TSynEditPrint* printer, QsciScintillaBase* editor, QWidget* parent)
    : TDefPreviewFrm(printer, parent), FPrinter(printer), FEditor(editor)
{
    setWindowState(Qt::WindowMaximized);
    // The printer passed in is ignored because PrintTo belongs to TSynEditPrint. The painter ends
    // when the lambda returns, which completes the pages.
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter*) {
        QPainter painter(FPrinter);
        FPrinter->PrintTo(painter, FEditor);
    });
    connect(Preview, &QPrintPreviewWidget::previewChanged, this, &TSePrintPreviewFrm::PageChanged);
    connect(tbPrint, &QToolButton::clicked, this, [this] {
        // A dialog function that is not set counts as accepted, so printing starts at once.
        if (!ExecPrintDialog || ExecPrintDialog(FPrinter))
            FPrinter->Print(FEditor);
    });
    connect(tbSetup, &QToolButton::clicked, this, [this] {
        if (!ExecPrinterSetupDialog || ExecPrinterSetupDialog(FPrinter)) {
            Preview->updatePreview();
            ApplyScale();
        }
    });
    connect(tbPrevious, &QToolButton::clicked, this, [this] {
        Preview->setCurrentPage(Preview->currentPage() - 1);
        PageChanged();
    });
    connect(tbNext, &QToolButton::clicked, this, [this] {
        Preview->setCurrentPage(Preview->currentPage() + 1);
        PageChanged();
    });
    tbStop->setEnabled(false);
    // The page is drawn in a graphics view inside the preview widget.
    for (QGraphicsView* view : Preview->findChildren<QGraphicsView*>())
        view->viewport()->installEventFilter(this);
}

// The pages are generated first, because choosing page 1 and reading the page count both depend on
// them.
void TSePrintPreviewFrm::showEvent(QShowEvent* event)
{
    TDefPreviewFrm::showEvent(event);
    Preview->updatePreview();
    Preview->setCurrentPage(1);
    const QPrinterInfo def = QPrinterInfo::defaultPrinter();
    if (!def.isNull()) {
        tbPrint->setToolTip("Print (" + def.printerName() + ")");
        tbPrint->setStatusTip("Print the document on " + def.printerName());
    }
    ApplyScale();
    PageChanged();
}

void TSePrintPreviewFrm::PageChanged()
{
    StatusPanel0->setText(" Page: " + QString::number(Preview->currentPage()));
    tbPrevious->setEnabled(Preview->currentPage() > 1);
    tbNext->setEnabled(Preview->currentPage() < Preview->pageCount());
}

// From the whole-page view a left click goes to 100 percent; after that it doubles up to 400, so
// 150 becomes 300, then 400. Other buttons halve down to 25 in whole numbers, so 75 becomes 37.
void TSePrintPreviewFrm::PageClick(Qt::MouseButton button)
{
    int percent;
    if (button == Qt::LeftButton)
        percent = Preview->zoomMode() == QPrintPreviewWidget::FitInView ? 100 : std::min(400, Percent() * 2);
    else
        percent = std::max(25, Percent() / 2);
    for (QAction* a : ScaleItems)
        a->setChecked(false);
    // ScaleItems and ScalePercents are matched by index and must keep the same order. A percentage
    // outside the list leaves no item checked.
    const int* hit = std::find(std::begin(ScalePercents), std::end(ScalePercents), percent);
    if (hit != std::end(ScalePercents))
        ScaleItems[int(hit - std::begin(ScalePercents))]->setChecked(true);
    Preview->setZoomMode(QPrintPreviewWidget::CustomZoom);
    Preview->setZoomFactor(percent / 100.0);
}

// Returning true keeps the press from the graphics view, so a click on the page only zooms.
bool TSePrintPreviewFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        PageClick(static_cast<QMouseEvent*>(event)->button());
        return true;
    }
    return TDefPreviewFrm::eventFilter(watched, event);
}
