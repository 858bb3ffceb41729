#pragma once
// The main window: document tabs, the "File" menu, the options, start-up and shut-down.
#include <QMainWindow>
#include <memory>

#include "shell/LumoSettings.h"

class QTabWidget;
class QToolButton;
class QMenu;
class QAction;
class TQvFrame;
class TLumoPropDlgFrm;

class TMFrm : public QMainWindow {
    Q_OBJECT
public:
    // settings: the stores to use (the default files when null).
    explicit TMFrm(std::unique_ptr<TLumoSettings> settings = nullptr, QWidget* parent = nullptr);
    ~TMFrm() override;

    // Creates a tab and makes it active.
    TQvFrame* AddPage();
    TQvFrame* ActiveFrame() const;
    TQvFrame* Frame(int index) const;
    QTabWidget* PC() const { return FPC; }
    TLumoPropDlgFrm* OptionsDialog() const { return FOptionsDlg; }
    const TLumoOptions& Options() const { return FOptions; }
    TLumoSettings& Settings() { return *FSettings; }
    // Puts the window where it was last closed (normal or maximised); false when nothing is stored.
    bool RestorePlacement();
    // Start-up: the first tab, with the start file loaded when it names an existing file.
    void Start(const QString& startFileName);

    QToolButton* ASSB;
    QMenu* APM;
    QAction* OpenActn;
    QAction* SaveActn;
    QAction* SaveAsActn;
    QAction* NewTabAct;
    QAction* OptionsActn;
    QAction* ExitActn;

    static QString Title();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void NewTab();
    void ClosePage(int index);
    void ShowOptions();
    bool AnyTabLoading() const;

    std::unique_ptr<TLumoSettings> FSettings;
    TLumoOptions FOptions;
    TLumoPropDlgFrm* FOptionsDlg = nullptr;
    QTabWidget* FPC;
    TQvFrame* QvFrame1 = nullptr;
};
