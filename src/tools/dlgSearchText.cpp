/*
 * Builds the text search dialog and supplies the helpers that the other search and replace dialogs
 * share: history rows, the OK and Cancel buttons, and the reordering and joining of history lists.
 * The history goes in and out as one string of lines and lives in the combo box in between. On OK
 * the typed text moves to the top of the list before the dialog closes; on Cancel the list stays
 * as it is. Nothing is stored here; the getters and setters are the way in and out.
 */
#include "tools/dlgSearchText.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

void MoveToTopOfList(QComboBox* combo, const QString& text)
{
    if (text.isEmpty())
        return;
    // Case counts, so "noir" and "Noir" are separate entries.
    const int old = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (old == 0)
        return;
    // Removed before the insert, while its index still holds: with a, b, c and the text c, index 2
    // goes and the list becomes c, a, b.
    if (old > 0)
        combo->removeItem(old);
    combo->insertItem(0, text);
    // Removing or inserting can change the current item and the edit field; this puts both back on
    // text.
    combo->setCurrentIndex(0);
}

QString ListHistory(const QComboBox* combo, int count)
{
    QStringList items;
    // Stops at whichever is smaller, so a count above the list's length is fine and a count of
    // zero gives an empty string.
    for (int i = 0; i < combo->count() && i < count; ++i)
        items << combo->itemText(i);
    return items.join("\r\n");
}

QComboBox* AddHistoryRow(QWidget* owner, QGridLayout* grid, int row, const QString& objectName, const QString& label)
{
    auto* combo = new QComboBox(owner);
    combo->setObjectName(objectName);
    // Must come before completer(), which is null while the combo box has no line edit.
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert); // the list is kept by MoveToTopOfList on OK
    // What the user typed is what is searched and written: "NOIR" must not become a listed "Noir".
    combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
    auto* caption = new QLabel(label, owner);
    caption->setBuddy(combo);
    grid->addWidget(caption, row, 0);
    grid->addWidget(combo, row, 1);
    return combo;
}

void AddOkCancel(QDialog* dialog, QVBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel)
{
    auto* buttons = new QDialogButtonBox(dialog);
    ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    // accept is virtual, so this connection reaches the override that updates the history.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize); // a fixed dialog border
}

TTextSearchDialog::TTextSearchDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Search Text");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    FTexts = new QGridLayout;
    // Row 0 here; the replace dialog adds row 1 to the same grid later, which places it above the
    // options.
    cbSearchText = AddHistoryRow(this, FTexts, 0, "cbSearchText", "&Search for:");
    cbSearchText->setMinimumWidth(260);
    layout->addLayout(FTexts);

    auto* row = new QHBoxLayout;
    auto* options = new QGroupBox("Options", this);
    auto* ol = new QVBoxLayout(options);
    cbSearchCaseSensitive = new QCheckBox("C&ase sensitivity", options);
    cbSearchWholeWords = new QCheckBox("&Whole words only", options);
    cbSearchFromCursor = new QCheckBox("Search from &caret", options);
    cbSearchSelectedOnly = new QCheckBox("&Selected text only", options);
    cbSearchCaseSensitive->setObjectName("cbSearchCaseSensitive");
    cbSearchWholeWords->setObjectName("cbSearchWholeWords");
    cbSearchFromCursor->setObjectName("cbSearchFromCursor");
    cbSearchSelectedOnly->setObjectName("cbSearchSelectedOnly");
    for (QCheckBox* c : {cbSearchCaseSensitive, cbSearchWholeWords, cbSearchFromCursor, cbSearchSelectedOnly})
        ol->addWidget(c);
    row->addWidget(options);
    auto* direction = new QGroupBox("Direction", this);
    auto* dl = new QVBoxLayout(direction);
    rbForward = new QRadioButton("&Forward", direction);
    rbBackward = new QRadioButton("&Backward", direction);
    rgSearchDirection = new QButtonGroup(this);
    rgSearchDirection->addButton(rbForward, 0);
    rgSearchDirection->addButton(rbBackward, 1);
    rbForward->setChecked(true);
    dl->addWidget(rbForward);
    dl->addWidget(rbBackward);
    dl->addStretch(1);
    row->addWidget(direction);
    layout->addLayout(row);

    AddOkCancel(this, layout, btnOK, btnCancel);
}

void TTextSearchDialog::accept()
{
    MoveToTopOfList(cbSearchText, cbSearchText->currentText());
    QDialog::accept();
}

QString TTextSearchDialog::SearchText() const { return cbSearchText->currentText(); }
void TTextSearchDialog::SetSearchText(const QString& text) { cbSearchText->setEditText(text); }
QString TTextSearchDialog::SearchTextHistory() const { return ListHistory(cbSearchText, cbSearchText->count()); }
void TTextSearchDialog::SetSearchTextHistory(const QString& history)
{
    // The edit field is saved because clear empties it and the first addItem selects that item.
    const QString text = cbSearchText->currentText();
    cbSearchText->clear();
    // Any of the three line breaks separates entries, and empty lines are dropped, so a trailing
    // break adds nothing.
    for (const QString& line : history.split(QRegularExpression("\r\n|\n|\r"), Qt::SkipEmptyParts))
        cbSearchText->addItem(line);
    cbSearchText->setEditText(text);
}
bool TTextSearchDialog::SearchCaseSensitive() const { return cbSearchCaseSensitive->isChecked(); }
void TTextSearchDialog::SetSearchCaseSensitive(bool on) { cbSearchCaseSensitive->setChecked(on); }
bool TTextSearchDialog::SearchWholeWords() const { return cbSearchWholeWords->isChecked(); }
void TTextSearchDialog::SetSearchWholeWords(bool on) { cbSearchWholeWords->setChecked(on); }
bool TTextSearchDialog::SearchFromCursor() const { return cbSearchFromCursor->isChecked(); }
void TTextSearchDialog::SetSearchFromCursor(bool on) { cbSearchFromCursor->setChecked(on); }
bool TTextSearchDialog::SearchInSelectionOnly() const { return cbSearchSelectedOnly->isChecked(); }
void TTextSearchDialog::SetSearchInSelectionOnly(bool on) { cbSearchSelectedOnly->setChecked(on); }
bool TTextSearchDialog::SearchBackwards() const { return rbBackward->isChecked(); }
// Checks the wanted button instead of unchecking the other, because an exclusive group ignores the
// unchecking of its checked button.
void TTextSearchDialog::SetSearchBackwards(bool on) { (on ? rbBackward : rbForward)->setChecked(true); }
