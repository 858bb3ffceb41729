#pragma once
// The preview of a printed grid: pages with page-of-pages in the status bar, buttons enabled by
// the state of the preview, Next and Previous repeating while held, Esc to close.
#include <QPointer>
#include <QTimer>
#include <functional>

#include "tools/DefPreviewFrmUn.h"

class TmoxPreviewFormEh : public TDefPreviewFrm {
    Q_OBJECT
public:
    TmoxPreviewFormEh(QPrinter* printer, QWidget* parent = nullptr);

    // Draws the pages on the preview's printer.
    std::function<void(QPrinter*)> PrintPages;
    // The printer-setup handler; "Setup" is enabled only with one and a setup owner.
    std::function<void(TmoxPreviewFormEh*)> PrinterSetup;
    QPointer<QWidget> SetupOwner;
    // Asks the print dialog before printing from the preview.
    std::function<bool(QPrinter*)> ExecPrintDialog;
    QString JobTitle;
    // The localisable texts of the grid preview.
    static QString PageOfPagesFormat() { return "Page %1 of %2"; }
    static QString PreviewCaption() { return "Preview"; }

    // Shows the window with its pages: restored when minimized, in front, visible.
    void ShowPages();
    // Rebuilds the pages (after a new page setup).
    void Rebuild();
    void UpdateState();
    bool Printing() const { return FPrinting; }

    QPointer<QToolButton> FPressedButton;
    QTimer RepeatTimer;
    // One tick of the repeat timer: steps while the pressed button is still down.
    void RepeatTick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Step(QToolButton* button);
    void ButtonPressed(QToolButton* button);
    void ButtonReleased();
    void ButtonClicked(QToolButton* button);
    bool FPrinting = false;
    bool FNeedClose = false;
    bool FRepeated = false;
};
