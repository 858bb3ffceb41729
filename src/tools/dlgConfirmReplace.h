#pragma once
// "Confirm replace": asks about one occurrence; Yes, No, Cancel or Yes to all.
#include <QDialog>

class QLabel;
class QPushButton;

class TConfirmReplaceDialog : public QDialog {
    Q_OBJECT
public:
    // The results of the dialog.
    enum TResult { mrCancel = 2, mrYes = 6, mrNo = 7, mrYesToAll = 10 };
    explicit TConfirmReplaceDialog(QWidget* parent = nullptr);
    // "Replace this occurence of "text"?"
    static QString MessageFor(const QString& replaceText);
    void PrepareShow(const QString& replaceText);
    void reject() override { done(mrCancel); } // Esc is Cancel

    QLabel* imgQuestion;
    QLabel* lblConfirmation;
    QPushButton* btnReplace;
    QPushButton* btnSkip;
    QPushButton* btnCancel;
    QPushButton* btnReplaceAll;
};
