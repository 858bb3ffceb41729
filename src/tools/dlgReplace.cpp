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
    cbReplaceText = new QComboBox(this);
    cbReplaceText->setObjectName("cbReplaceText");
    cbReplaceText->setEditable(true);
    cbReplaceText->setInsertPolicy(QComboBox::NoInsert);
    auto* label = new QLabel("&Replace with:", this);
    label->setBuddy(cbReplaceText);
    FTexts->addWidget(label, 2, 0);
    FTexts->addWidget(cbReplaceText, 2, 1);
    setTabOrder(cbSearchText, cbReplaceText);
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
    WriteList(cbSearchText, true);
    WriteList(cbReplaceText, true);
    FStore->sync();
}
