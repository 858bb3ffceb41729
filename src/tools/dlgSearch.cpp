/*
 * Builds the grid search dialog and carries its values to and from a settings store, under keys
 * that begin with the section name. Construction builds the controls and then reads the state;
 * closing by OK or Cancel goes through done, which writes it. ReadState and WriteState are virtual
 * so that a derived dialog can add its own controls, and both do nothing without a store.
 */
#include "tools/dlgSearch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

#include "guishared/LumoSettings.h"
#include "tools/dlgSearchText.h"

TqSearchDialog::TqSearchDialog(QWidget* parent, QSettings* store) : TqSearchDialog(parent, store, "TextSearchDialog")
{
    ReadState();
}

// For derived dialogs: builds but does not read, since a virtual call from here would not reach
// the derived ReadState and its controls do not exist yet.
TqSearchDialog::TqSearchDialog(QWidget* parent, QSettings* store, const QString& section)
    : QDialog(parent), FStore(store), FSection(section)
{
    Build();
}

void TqSearchDialog::Build()
{
    setWindowTitle("Search Text");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    auto* layout = new QVBoxLayout(this);
    FTexts = new QGridLayout;
    cbFieldName = new QComboBox(this);
    cbFieldName->setObjectName("cbFieldName");
    auto* fieldLabel = new QLabel("&Field Name:", this);
    fieldLabel->setBuddy(cbFieldName);
    FTexts->addWidget(fieldLabel, 0, 0);
    FTexts->addWidget(cbFieldName, 0, 1);
    cbSearchText = AddHistoryRow(this, FTexts, 1, "cbSearchText", "&Search for:");
    cbSearchText->setMinimumWidth(260);
    layout->addLayout(FTexts);
    auto* options = new QGroupBox("Options", this);
    auto* ol = new QVBoxLayout(options);
    cbSearchCaseSensitive = new QCheckBox("C&ase sensitivity", options);
    cbSearchCaseSensitive->setObjectName("cbSearchCaseSensitive");
    ol->addWidget(cbSearchCaseSensitive);
    layout->addWidget(options);
    AddOkCancel(this, layout, btnOK, btnCancel);
    cbSearchText->setFocus();
}

QString TqSearchDialog::SearchText() const { return cbSearchText->currentText(); }
bool TqSearchDialog::CaseSensitive() const { return cbSearchCaseSensitive->isChecked(); }

void TqSearchDialog::accept()
{
    // The list must be reordered before QDialog::accept, which calls done and so stores it.
    MoveToTopOfList(cbSearchText, cbSearchText->currentText());
    QDialog::accept();
}

// Cancel lands here too, so option changes are stored then as well, though the text is not moved
// up its list.
void TqSearchDialog::done(int result)
{
    WriteState();
    QDialog::done(result);
}

// Dereferences the store, so callers check FStore for null first.
bool TqSearchDialog::ReadBool(const QString& key, bool defaultValue) const
{
    return TLumoSettings::ReadBool(*FStore, FSection + "/" + key, defaultValue);
}

void TqSearchDialog::WriteBool(const QString& key, bool value)
{
    TLumoSettings::WriteBool(*FStore, FSection + "/" + key, value);
}

void TqSearchDialog::ReadList(QComboBox* combo)
{
    const QString name = combo->objectName();
    const QStringList items = FStore->value(FSection + "/" + name + "_Items").toStringList();
    combo->clear();
    combo->addItems(items);
    bool ok = false;
    const int index = FStore->value(FSection + "/" + name + "_ItemIndex").toString().toInt(&ok);
    // With three items, -1 to 2 are accepted; 3, a missing value or one that is not a number
    // leaves the selection made by addItems.
    if (ok && index >= -1 && index < combo->count())
        combo->setCurrentIndex(index);
    // Applied after the index, because selecting an item overwrites the edit field; the text may
    // be one that is not in the list.
    const QVariant text = FStore->value(FSection + "/" + name + "_Text");
    if (text.isValid())
        combo->setEditText(text.toString());
}

void TqSearchDialog::WriteList(const QComboBox* combo, bool withIndex)
{
    const QString name = combo->objectName();
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    FStore->setValue(FSection + "/" + name + "_Items", items);
    FStore->setValue(FSection + "/" + name + "_Text", combo->currentText());
    // When left out, an index already in the store stays as it was.
    if (withIndex)
        FStore->setValue(FSection + "/" + name + "_ItemIndex", combo->currentIndex());
}

void TqSearchDialog::ReadState()
{
    if (!FStore)
        return;
    bool ok = false;
    // Values of a newer layout of the dialog are not read.
    const int version = FStore->value(FSection + "/FormVersion", 0).toString().toInt(&ok);
    if (ok && version < 0)
        return;
    cbSearchCaseSensitive->setChecked(ReadBool("cbSearchCaseSensitive_Checked", false));
    ReadList(cbSearchText);
}

void TqSearchDialog::WriteState()
{
    if (!FStore)
        return;
    FStore->setValue(FSection + "/FormVersion", 0);
    WriteBool("cbSearchCaseSensitive_Checked", cbSearchCaseSensitive->isChecked());
    WriteList(cbSearchText, false);
    FStore->sync();
}
