#pragma once
// The options dialog. One instance lives as long as the main window; its check boxes are the
// live state of the options.
#include "guishared/DgUn.h"
#include "guishared/LumoSettings.h"

class QCheckBox;
class QComboBox;

class TLumoPropDlgFrm : public TDlgFrm {
    Q_OBJECT
public:
    TLumoPropDlgFrm(TLumoSettings& settings, QWidget* parent = nullptr);
    // Reads the stored options into the controls, then applies the theme.
    void RestoreOptions();
    // Writes the options from the controls.
    void WriteOptions();
    TLumoOptions Options() const;
    static const QStringList& ThemeNames();

    QCheckBox* cbBackup;
    QCheckBox* cbSingleCopy;
    QCheckBox* cbAutoFormatGrid;
    QCheckBox* cbPartilalLoad;
    QCheckBox* cbShowNulls;
    QComboBox* cbStyle;

signals:
    void themeChanged(int index);

protected:
    void done(int result) override;

private:
    void cbStyleCloseUp();
    TLumoSettings& FSettings;
};
