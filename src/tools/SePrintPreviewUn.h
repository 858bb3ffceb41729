#pragma once
// The preview of a printed text: starts with the whole page, " Page: n" in the status bar,
// a left click on the page zooms in, another button zooms out.
#include "tools/DefPreviewFrmUn.h"

class TSynEditPrint;
class QsciScintillaBase;

class TSePrintPreviewFrm : public TDefPreviewFrm {
    Q_OBJECT
public:
    TSePrintPreviewFrm(TSynEditPrint* printer, QsciScintillaBase* editor, QWidget* parent = nullptr);
    // What a click on the page does: the left button zooms in, any other out.
    void PageClick(Qt::MouseButton button);
    std::function<bool(QPrinter*)> ExecPrintDialog;
    std::function<bool(QPrinter*)> ExecPrinterSetupDialog;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PageChanged();
    TSynEditPrint* FPrinter;
    QsciScintillaBase* FEditor;
};
