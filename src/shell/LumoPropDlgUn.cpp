#include "shell/LumoPropDlgUn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "tools/ThemeUn.h"

const QStringList& TLumoPropDlgFrm::ThemeNames()
{
    static const QStringList names = {"Office 2003 Blue", "Office 2003 Silver", "Office 2003 Olive",
                                      "Office 2007 Luna", "Office 2007 Obsidian ", "Office 2007 Silver",
                                      "Office 2010 Blue", "Office 2010 Silver", "Office 2010 Black",
                                      "Windows XP",       "Whidbey",            "Windows Vista",
                                      "Windows 7",        "Terminal "};
    return names;
}

TLumoPropDlgFrm::TLumoPropDlgFrm(TLumoSettings& settings, QWidget* parent)
    : TDlgFrm(parent, &settings.Ini(), "DlgFrm"), FSettings(settings)
{
    setWindowTitle("Options");
    setObjectName("LumoPropDlgFrm");
    auto* layout = new QVBoxLayout(Client());
    cbBackup = new QCheckBox("Make a backup", Client());
    cbSingleCopy = new QCheckBox("Single Copy", Client());
    cbAutoFormatGrid = new QCheckBox("Auto Format Grid", Client());
    cbPartilalLoad = new QCheckBox("Parrtial Load By Default", Client());
    cbShowNulls = new QCheckBox("Show Nulls", Client());
    cbShowNulls->setToolTip("Null cells show a grey NULL; copies, searches and saves see them empty as before");
    cbBackup->setObjectName("cbBackup");
    cbSingleCopy->setObjectName("cbSingleCopy");
    cbAutoFormatGrid->setObjectName("cbAutoFormatGrid");
    cbPartilalLoad->setObjectName("cbPartilalLoad");
    cbShowNulls->setObjectName("cbShowNulls");
    for (QCheckBox* c : {cbBackup, cbSingleCopy, cbAutoFormatGrid, cbPartilalLoad, cbShowNulls}) {
        c->setChecked(true);
        layout->addWidget(c);
    }
    auto* row = new QFormLayout;
    cbStyle = new QComboBox(Client());
    cbStyle->setObjectName("cbStyle");
    cbStyle->addItems(ThemeNames());
    cbStyle->setCurrentIndex(-1);
    row->addRow(new QLabel("Theme:", Client()), cbStyle);
    layout->addLayout(row);
    layout->addStretch(1);
    connect(cbStyle, QOverload<int>::of(&QComboBox::activated), this, [this](int) { cbStyleCloseUp(); });
    OKBtnClick = [this] { WriteOptions(); };
    resize(320, 240);
}

TLumoOptions TLumoPropDlgFrm::Options() const
{
    TLumoOptions o;
    o.Backup = cbBackup->isChecked();
    o.SingleCopy = cbSingleCopy->isChecked();
    o.AutoFormatGrid = cbAutoFormatGrid->isChecked();
    o.PartialLoad = cbPartilalLoad->isChecked();
    o.ShowNulls = cbShowNulls->isChecked();
    o.Style = cbStyle->currentIndex();
    return o;
}

void TLumoPropDlgFrm::RestoreOptions()
{
    TLumoOptions o;
    FSettings.ReadOptions(o);
    cbBackup->setChecked(o.Backup);
    cbSingleCopy->setChecked(o.SingleCopy);
    cbAutoFormatGrid->setChecked(o.AutoFormatGrid);
    cbPartilalLoad->setChecked(o.PartialLoad);
    cbShowNulls->setChecked(o.ShowNulls);
    cbStyle->setCurrentIndex(o.Style >= 0 && o.Style < ThemeNames().size() ? o.Style : -1);
    cbStyleCloseUp();
}

void TLumoPropDlgFrm::cbStyleCloseUp()
{
    if (cbStyle->currentIndex() < 0)
        cbStyle->setCurrentIndex(0);
    lumo::ApplyTheme(cbStyle->currentIndex());
    emit themeChanged(cbStyle->currentIndex());
}

void TLumoPropDlgFrm::WriteOptions() { FSettings.WriteOptions(Options()); }

void TLumoPropDlgFrm::done(int result)
{
    // Closing in any way keeps what the controls show (Cancel does not undo a change).
    WriteOptions();
    TDlgFrm::done(result);
}
