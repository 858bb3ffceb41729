/*
 * Adds a replacement row to the grid search dialog and keeps its list in the same settings store,
 * under a section of its own.
 */
#include "tools/dlgReplace.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>

#include "tools/dlgSearchText.h"

TqReplaceDialog::TqReplaceDialog(QWidget* parent, QSettings* store)
    : TqSearchDialog(parent, store, "TextReplaceDialog")
{
    setWindowTitle("Replace text");
    cbReplaceText = AddHistoryRow(this, FTexts, 2, "cbReplaceText", "&Replace with:");
    setTabOrder(cbSearchText, cbReplaceText);
    // Read only now, because the base constructor used here skips reading and the replacement list
    // must exist first.
    ReadState();
}

QString TqReplaceDialog::ReplaceText() const { return cbReplaceText->currentText(); }

void TqReplaceDialog::accept()
{
    MoveToTopOfList(cbReplaceText, cbReplaceText->currentText());
    TqSearchDialog::accept();
}

void TqReplaceDialog::ReadState()
{
    TqSearchDialog::ReadState();
    if (FStore)
        ReadList(cbReplaceText);
}

void TqReplaceDialog::WriteState()
{
    if (!FStore)
        return;
    TqSearchDialog::WriteState();
    // The base wrote this list without its index; writing it again adds the index.
    WriteList(cbSearchText, true);
    WriteList(cbReplaceText, true);
    FStore->sync();
}
