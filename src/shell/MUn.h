#pragma once
// The main window: document tabs, the "File" menu with the recent documents, the banner, files
// dropped from the desktop and files handed over by a later start, start-up and shut-down.
#include <QMainWindow>
#include <functional>
#include <memory>

#include "guishared/LumoSettings.h"
#include "shell/RecentDocsUn.h"

class QTabWidget;
class QToolButton;
class QMenu;
class QAction;
class QLabel;
class TQvFrame;
class TCompareFrame;
class TLumoPropDlgFrm;
class TSingleInstance;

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
    // Takes the files of later starts from now on; false when another instance already does.
    bool ListenForInstances();
    TSingleInstance* Instance() const { return FInstance; }

    // A recent entry was clicked.
    void AdvPreviewMenu1MenuItems1SubItems0Click(QAction* sender);
    // Files dropped on the window, in the order the desktop gave them.
    void DropFiles(const QStringList& fileNames);
    // The arguments a later start handed over.
    void InstanceArguments(const QStringList& arguments);
    const TRecentDocs& Recent() const { return FRecent; }
    QAction* RecentAction(int index) const { return FRecentActions[index]; }

    // The banner: click to donate, "Close" hides it, a double-click on "File" shows it again.
    void DClick();
    void sbCloseClick();
    void ASSBDblClick();
    // Whether the banner is wanted (stored as "D.Visible"); it only shows with a donation page.
    bool BannerWanted() const { return FBannerWanted; }
    QString BannerText() const;

    QToolButton* ASSB = nullptr;
    QMenu* APM = nullptr;
    QAction* OpenActn = nullptr;
    QAction* SaveActn = nullptr;
    QAction* SaveAsActn = nullptr;
    QAction* CompareActn = nullptr;
    QAction* NewTabAct = nullptr;
    QAction* OptionsActn = nullptr;
    QAction* ExitActn = nullptr;
    QWidget* D = nullptr;
    QToolButton* sbClose = nullptr;
    QToolButton* CloseMenuBtn = nullptr;
    // Opens a web page; the desktop's browser unless a test puts its own.
    std::function<void(const QString& url)> OpenUrl;

    static QString Title();
    // The application's help page (what the tabs' "Help" opens).
    static QString HelpLocation();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NewTab();
    // Shows a finished comparison as a tab of its own.
    void AddComparePage(TCompareFrame* page);
    void ClosePage(int index);
    void ShowOptions();
    bool AnyTabBusy() const;
    // Opens the file once the queue reaches it: in a new tab, or in the tab holding it or the
    // first empty one.
    void QueueOpen(const QString& fileName, bool newTab);
    void BuildMenu();
    void BuildBanner();
    void BuildPagerButtons();
    void ShowBanner(bool wanted);
    void PlaceFileButton();
    void ShowAPM();
    void QvFrame1ChangeFile(const QString& fileName);
    void UpdateRecentMenu();
    void SaveRecent();
    // The tab holding the file, or else the first empty tab; null when there is neither.
    TQvFrame* TabFor(const QString& fileName, bool& holdsIt) const;

    std::unique_ptr<TLumoSettings> FSettings;
    TLumoOptions FOptions;
    TLumoPropDlgFrm* FOptionsDlg = nullptr;
    TSingleInstance* FInstance = nullptr;
    QTabWidget* FPC;
    TQvFrame* QvFrame1 = nullptr;
    TRecentDocs FRecent;
    QAction* FRecentActions[TRecentDocs::Count];
    QLabel* FBannerLabel = nullptr;
    int FBannerIndex = 0;
    bool FBannerWanted = true;
    qint64 FMenuOpenedAt = 0; // when the menu last opened, to tell a double-click on "File"
    QString StartFileName;
    bool FCloseWhenIdle = false; // a close waits for a load to stop
};
