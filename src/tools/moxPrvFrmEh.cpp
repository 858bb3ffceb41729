/*
 * Runs the print preview window: the preview widget asks for its pages, PrintPages draws them, and
 * UpdateState sets buttons, status text, scale marks and title from the widget's state. FPrinting
 * is set for the length of a paint request; a close asked for meanwhile is remembered in
 * FNeedClose and carried out by the next UpdateState that finds the printing over. Previous and
 * Next share one timer that repeats the step while the button is held.
 */
#include "tools/moxPrvFrmEh.h"

#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolButton>

TmoxPreviewFormEh::TmoxPreviewFormEh(QPrinter* printer, QWidget* parent) : TDefPreviewFrm(printer, parent)
{
    setWindowTitle(PreviewCaption());
    setWindowState(Qt::WindowMaximized);
    connect(Preview, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) {
        FPrinting = true;
        UpdateState();
        if (PrintPages)
            PrintPages(p);
        FPrinting = false;
    });
    connect(Preview, &QPrintPreviewWidget::previewChanged, this, &TmoxPreviewFormEh::UpdateState);
    connect(tbPrint, &QToolButton::clicked, this, [this] {
        // Without a dialog handler the print starts at once; with one, only when it returns true.
        if (!ExecPrintDialog || ExecPrintDialog(nullptr))
            Preview->print();
    });
    connect(tbSetup, &QToolButton::clicked, this, [this] {
        if (PrinterSetup)
            PrinterSetup(this);
    });
    // Printing runs to its end inside one paint request, so there is never a run to stop.
    connect(tbStop, &QToolButton::clicked, this, [this] { FPrinting = false; });
    // Qt emits released before clicked, so ButtonReleased leaves FRepeated for ButtonClicked to
    // read.
    for (QToolButton* b : {tbPrevious, tbNext}) {
        connect(b, &QToolButton::pressed, this, [this, b] { ButtonPressed(b); });
        connect(b, &QToolButton::released, this, &TmoxPreviewFormEh::ButtonReleased);
        connect(b, &QToolButton::clicked, this, [this, b] { ButtonClicked(b); });
    }
    connect(&RepeatTimer, &QTimer::timeout, this, &TmoxPreviewFormEh::RepeatTick);
}

void TmoxPreviewFormEh::ShowPages()
{
    Rebuild();
    if (isMinimized())
        showNormal();
    showMaximized();
    raise();
    activateWindow();
}

void TmoxPreviewFormEh::Rebuild()
{
    Preview->updatePreview();
    ApplyScale();
    UpdateState();
}

void TmoxPreviewFormEh::UpdateState()
{
    if (!FPrinting && FNeedClose) {
        // Cleared before close, so that an UpdateState during the close does not start another.
        FNeedClose = false;
        close();
        return;
    }
    const int page = Preview->currentPage(), count = Preview->pageCount();
    tbStop->setEnabled(FPrinting);
    tbClose->setEnabled(!FPrinting);
    tbPrint->setEnabled(!FPrinting); // without a printer the print goes to a PDF file
    tbSetup->setEnabled(!FPrinting && PrinterSetup && SetupOwner);
    tbPrevious->setEnabled(page > 1);
    tbNext->setEnabled(page < count);
    StatusPanel0->setText(PageOfPagesFormat().arg(page).arg(count));
    int item = -1;
    switch (Preview->zoomMode()) {
    case QPrintPreviewWidget::FitInView:
        item = scWholePage;
        break;
    case QPrintPreviewWidget::FitToWidth:
        item = scPageWidth;
        break;
    default:
        // The index in ScalePercents is also used for ScaleItems; a percentage not listed leaves
        // item at -1 and the marks unchanged.
        for (int i = 0; i < int(std::size(ScalePercents)); ++i)
            if (ScalePercents[i] == Percent())
                item = i;
    }
    if (item >= 0)
        ScaleItems[item]->setChecked(true);
    setWindowTitle(PreviewCaption() + " - " + JobTitle);
}

void TmoxPreviewFormEh::Step(QToolButton* button)
{
    const int page = Preview->currentPage();
    if (button == tbNext && page < Preview->pageCount())
        Preview->setCurrentPage(page + 1);
    else if (button == tbPrevious && page > 1)
        Preview->setCurrentPage(page - 1);
    UpdateState();
}

void TmoxPreviewFormEh::ButtonPressed(QToolButton* button)
{
    FPressedButton = button;
    // Reset at each press, since a release outside the button sends no click to clear it.
    FRepeated = false;
    // First repeat after 400 ms, then every 100 ms: held for 650 ms, the button steps at 400, 500
    // and 600.
    RepeatTimer.setInterval(400);
    RepeatTimer.start();
}

void TmoxPreviewFormEh::RepeatTick()
{
    RepeatTimer.setInterval(100);
    // isDown turns false while the mouse is dragged off the button, which pauses the steps without
    // stopping the timer.
    if (FPressedButton && FPressedButton->isDown()) {
        FRepeated = true;
        Step(FPressedButton);
    }
}

void TmoxPreviewFormEh::ButtonReleased()
{
    RepeatTimer.stop();
    FPressedButton = nullptr;
}

void TmoxPreviewFormEh::ButtonClicked(QToolButton* button)
{
    // After a held press the release must not add a step.
    if (FRepeated) {
        FRepeated = false;
        return;
    }
    Step(button);
}

void TmoxPreviewFormEh::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        if (FPrinting)
            FPrinting = false;
        else
            close();
        return;
    }
    TDefPreviewFrm::keyPressEvent(event);
}

void TmoxPreviewFormEh::closeEvent(QCloseEvent* event)
{
    if (FPrinting) {
        // Stop printing first; the close follows when the preview reports the stop.
        FNeedClose = true;
        FPrinting = false;
        event->ignore();
        return;
    }
    TDefPreviewFrm::closeEvent(event); // hides the window; the data module owns it
}
