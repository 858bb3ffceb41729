#pragma once
// "Search Text": the text, its history, the options and the direction of a text search.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QRadioButton;
class QButtonGroup;
class QPushButton;

// Puts text at the top of the combo's list: inserted, or moved up from its old place. An empty
// text leaves the list alone.
void MoveToTopOfList(QComboBox* combo, const QString& text);
// A labelled, editable history list in row `row` of a dialog's grid of texts.
QComboBox* AddHistoryRow(QWidget* owner, class QGridLayout* grid, int row, const QString& objectName,
                         const QString& label);
// The OK (default) and Cancel buttons at the foot of a search dialog, wired to accept and reject;
// the dialog keeps the size its contents need.
void AddOkCancel(class QDialog* dialog, class QVBoxLayout* layout, QPushButton*& ok, QPushButton*& cancel);
// The first count items of the list, joined by CR LF.
QString ListHistory(const QComboBox* combo, int count = 10);

class TTextSearchDialog : public QDialog {
    Q_OBJECT
public:
    explicit TTextSearchDialog(QWidget* parent = nullptr);

    QString SearchText() const;
    void SetSearchText(const QString& text);
    // The history, one text per line, newest first.
    QString SearchTextHistory() const;
    void SetSearchTextHistory(const QString& history);
    bool SearchCaseSensitive() const;
    void SetSearchCaseSensitive(bool on);
    bool SearchWholeWords() const;
    void SetSearchWholeWords(bool on);
    bool SearchFromCursor() const;
    void SetSearchFromCursor(bool on);
    bool SearchInSelectionOnly() const;
    void SetSearchInSelectionOnly(bool on);
    bool SearchBackwards() const;
    void SetSearchBackwards(bool on);

    QComboBox* cbSearchText;
    QCheckBox* cbSearchCaseSensitive;
    QCheckBox* cbSearchWholeWords;
    QCheckBox* cbSearchFromCursor;
    QCheckBox* cbSearchSelectedOnly;
    QRadioButton* rbForward;
    QRadioButton* rbBackward;
    QButtonGroup* rgSearchDirection;
    QPushButton* btnOK;
    QPushButton* btnCancel;

    void accept() override;

protected:
    // The rows of texts above the options (the replace dialog adds its own).
    QGridLayout* FTexts;
};
