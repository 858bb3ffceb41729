#pragma once
// The grid search dialog "Search Text": a field, the text with its history, the case option.
// Its values live in the settings store the caller hands over, read when the dialog is created
// and written when it closes.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;
class QSettings;

class TqSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TqSearchDialog(QWidget* parent = nullptr, QSettings* store = nullptr);

    QString SearchText() const;
    bool CaseSensitive() const;

    QComboBox* cbFieldName;
    QComboBox* cbSearchText;
    QCheckBox* cbSearchCaseSensitive;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void accept() override;
    void done(int result) override;

protected:
    TqSearchDialog(QWidget* parent, QSettings* store, const QString& section);
    virtual void ReadState();
    virtual void WriteState();
    QSettings* FStore;
    QString FSection;
    QGridLayout* FTexts;

    // Stored values are keyed as control name, underscore, property name.
    bool ReadBool(const QString& key, bool defaultValue) const;
    void WriteBool(const QString& key, bool value);
    void ReadList(QComboBox* combo);
    void WriteList(const QComboBox* combo, bool withIndex);

private:
    void Build();
};
