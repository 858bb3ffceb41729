/*
 * Extends the text search dialog with a replacement row; OK puts the replacement on top of its
 * list, then the search dialog does the same for its text and closes.
 */
#include "tools/dlgReplaceText.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>

#include "tools/dlgSearchText.h"
#include <QRegularExpression>

TTextReplaceDialog::TTextReplaceDialog(QWidget* parent) : TTextSearchDialog(parent)
{
    setWindowTitle("Replace text");
    cbReplaceText = AddHistoryRow(this, FTexts, 1, "cbReplaceText", "&Replace with:");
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
    // Clearing the list empties the edit field and the first added item fills it, so the typed
    // text is saved here and put back at the end.
    const QString text = cbReplaceText->currentText();
    cbReplaceText->clear();
    for (const QString& line : history.split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts))
        cbReplaceText->addItem(line);
    cbReplaceText->setEditText(text);
}
