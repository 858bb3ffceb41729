#include "tools/dlgReplaceText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>

TTextReplaceDialog::TTextReplaceDialog(QWidget* parent) : TTextSearchDialog(parent)
{
    setWindowTitle("Replace text");
    cbReplaceText = new QComboBox(this);
    cbReplaceText->setObjectName("cbReplaceText");
    cbReplaceText->setEditable(true);
    cbReplaceText->setInsertPolicy(QComboBox::NoInsert);
    auto* label = new QLabel("&Replace with:", this);
    label->setBuddy(cbReplaceText);
    FTexts->addWidget(label, 1, 0);
    FTexts->addWidget(cbReplaceText, 1, 1);
    setTabOrder(cbSearchText, cbReplaceText);
}

void TTextReplaceDialog::accept()
{
    MoveToTopOfList(cbReplaceText, cbReplaceText->currentText());
    TTextSearchDialog::accept();
}

QString TTextReplaceDialog::ReplaceText() const { return cbReplaceText->currentText(); }
void TTextReplaceDialog::SetReplaceText(const QString& text) { cbReplaceText->setEditText(text); }
QString TTextReplaceDialog::ReplaceTextHistory() const { return ListHistory(cbReplaceText, cbReplaceText->count()); }
void TTextReplaceDialog::SetReplaceTextHistory(const QString& history)
{
    const QString text = cbReplaceText->currentText();
    cbReplaceText->clear();
    for (const QString& line : history.split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts))
        cbReplaceText->addItem(line);
    cbReplaceText->setEditText(text);
}
