#pragma once
// The common base of the application's modal dialogs: a client area above a bottom bar with
// "OK" and "Cancel". Esc closes with Cancel; Enter runs the OK handler when the dialog has one
// (which decides whether to close), otherwise closes with OK. The dialog's position is kept
// in the dialog store between showings.
#include <QDialog>
#include <functional>

class QPushButton;
class QHBoxLayout;
class QSettings;

class TDlgFrm : public QDialog {
    Q_OBJECT
public:
    explicit TDlgFrm(QWidget* parent = nullptr, QSettings* placementStore = nullptr,
                     const QString& storagePath = "DlgFrm");
    QWidget* Client() const { return FClient; }
    QPushButton* OKBtn() const { return FOK; }
    QPushButton* CancelBtn() const { return FCancel; }
    QHBoxLayout* BottomBar() const { return FBottom; }
    // What a click on OK does besides closing with OK; Enter runs only this.
    std::function<void()> OKBtnClick;
    // Also keep the size (dialogs that are sizeable).
    bool StoreSize = false;
    // Gives every toolbar of the dialog the common heights; runs each time the dialog shows.
    void NormaliseToolbars();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QWidget* FClient;
    QPushButton* FOK;
    QPushButton* FCancel;
    QHBoxLayout* FBottom;
    QSettings* FStore;
    QString FPath;
};
