#include "shell/MUn.h"
#include "shell/About.h"
#include "model/TextTable.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidgetAction>

#include "document/CompareFrameUn.h"
#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "foundation/moxtools.h"
#include "guishared/LoadQueue.h"
#include "guishared/Pictures.h"
#include "guishared/UniformGridView.h"
#include "shell/LumoPropDlgUn.h"
#include "shell/SingleInstanceUn.h"

namespace {
const char* const kBannerTexts[] = {
    "Lumo is free. If it saves you time, please consider a small donation.",
    "Enjoying Lumo? A donation keeps it growing. Thank you!",
    "Help keep Lumo free: click here to support its development.",
};

bool SupportedFile(const QString& name)
{
    const QString ext = QFileInfo(name).suffix().toUpper();
    lumo::TTextKind kind;
    return ext == "QVD" || ext == "QVX" || lumo::TextKindOfName(name.toStdString(), kind);
}
} // namespace

QString TMFrm::Title() { return QString("Lumo QlikView Data File Editor") + lumo::PlatformSuffix(); }

QString TMFrm::HelpLocation() { return qApp->property("HelpLocation").toString(); }

TMFrm::TMFrm(std::unique_ptr<TLumoSettings> settings, QWidget* parent)
    : QMainWindow(parent), FSettings(settings ? std::move(settings) : std::make_unique<TLumoSettings>())
{
    setObjectName("MFrm");
    setWindowTitle(Title());
    qApp->setProperty("HelpLocation", FSettings->HelpAddress());
    resize(1280, 800); // the size to come back to from maximized, before any placement is stored
    OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    BuildBanner();
    D->setParent(central);
    column->addWidget(D);
    FPC = new QTabWidget(central);
    FPC->setObjectName("PC");
    FPC->setTabsClosable(true);
    FPC->setMovable(true);
    column->addWidget(FPC, 1);
    setCentralWidget(central);

    BuildMenu();
    ASSB = new QToolButton(FPC);
    ASSB->setObjectName("ASSB");
    ASSB->setText("File");
    ASSB->setFixedSize(58, 22);
    // The tab strip starts 60 px in, leaving room for the "File" button over it.
    FPC->setStyleSheet("QTabWidget::tab-bar { left: 60px; }");
    ASSB->raise();
    ASSB->installEventFilter(this);
    APM->installEventFilter(this);
    connect(ASSB, &QToolButton::clicked, this, &TMFrm::ShowAPM);
    BuildPagerButtons();

    connect(OpenActn, &QAction::triggered, this, [this] {
        if (TQvFrame* f = ActiveFrame())
            f->OpenCmd();
    });
    connect(SaveActn, &QAction::triggered, this, [this] {
        if (TQvFrame* f = ActiveFrame())
            f->SaveCmd();
    });
    connect(SaveAsActn, &QAction::triggered, this, [this] {
        if (TQvFrame* f = ActiveFrame())
            f->SaveAsCmd();
    });
    connect(CompareActn, &QAction::triggered, this, [this] {
        if (TQvFrame* f = ActiveFrame())
            f->CompareWithCmd();
    });
    connect(NewTabAct, &QAction::triggered, this, &TMFrm::NewTab);
    connect(OptionsActn, &QAction::triggered, this, &TMFrm::ShowOptions);
    connect(ExitActn, &QAction::triggered, this, &QWidget::close);
    connect(FPC, &QTabWidget::tabCloseRequested, this, &TMFrm::ClosePage);

    connect(&TLoadQueue::Instance(), &TLoadQueue::idle, this, [this] {
        if (FCloseWhenIdle)
            close();
    });
    FInstance = new TSingleInstance(this);
    connect(FInstance, &TSingleInstance::argumentsReceived, this, &TMFrm::InstanceArguments);

    // Restoring the options applies the stored theme, before the window first shows.
    FOptionsDlg = new TLumoPropDlgFrm(*FSettings, this);
    // The check boxes are the live state of the options.
    auto sync = [this] {
        FOptions = FOptionsDlg->Options();
        FInstance->Active = FOptions.SingleCopy;
    };
    for (QCheckBox* c : {FOptionsDlg->cbBackup, FOptionsDlg->cbSingleCopy, FOptionsDlg->cbAutoFormatGrid,
                         FOptionsDlg->cbPartilalLoad})
        connect(c, &QCheckBox::toggled, this, sync);
    connect(FOptionsDlg->cbStyle, QOverload<int>::of(&QComboBox::currentIndexChanged), this, sync);
    FOptionsDlg->RestoreOptions();
    sync();

    setAcceptDrops(true);
    FBannerIndex = int(QRandomGenerator::global()->bounded(3));
    FBannerLabel->setText(BannerText());
    // The banner's state and the recent list come back with the window.
    ShowBanner(FSettings->ReadBool("P/D_Visible", true));
    FRecent.Restore(FSettings->Ini());
    UpdateRecentMenu();
}

TMFrm::~TMFrm() = default;

void TMFrm::BuildMenu()
{
    APM = new QMenu(this);
    APM->setObjectName("APM");
    auto add = [this](const QString& text, const QString& name, QKeySequence key = {}) {
        QAction* a = APM->addAction(text);
        a->setObjectName(name);
        a->setIcon(Pictures::ImageFor(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            addAction(a); // the shortcut works with the menu closed
        }
        return a;
    };
    OpenActn = add("Open", "OpenActn");
    SaveActn = add("Save", "SaveActn");
    SaveAsActn = add("Save As", "SaveAsActn");
    CompareActn = add("Compare With...", "CompareActn");
    NewTabAct = add("New Tab", "NewTabAct", QKeySequence(Qt::CTRL | Qt::Key_T));
    OptionsActn = add("Options...", "OptionsActn", QKeySequence(Qt::Key_F10));
    APM->addSeparator();
    ExitActn = add("Exit", "ExitActn", QKeySequence(Qt::ALT | Qt::Key_F4));

    // A caption of its own: a section's text is drawn by few styles, most show a bare line.
    auto* recentCaption = new QWidgetAction(APM);
    auto* recentLabel = new QLabel("Recent Documents", APM);
    recentLabel->setObjectName("RecentCaption");
    recentLabel->setContentsMargins(8, 4, 8, 2);
    QFont bold = recentLabel->font();
    bold.setBold(true);
    recentLabel->setFont(bold);
    recentCaption->setDefaultWidget(recentLabel);
    APM->addSeparator();
    APM->addAction(recentCaption);
    for (int i = 0; i < TRecentDocs::Count; ++i) {
        QAction* a = APM->addAction(QString());
        a->setObjectName(QString("AdvPreviewMenu1MenuItems1SubItems%1").arg(i));
        a->setVisible(false);
        connect(a, &QAction::triggered, this, [this, a] { AdvPreviewMenu1MenuItems1SubItems0Click(a); });
        FRecentActions[i] = a;
    }

    APM->addSeparator();
    auto* closeItem = new QWidgetAction(APM);
    auto* holder = new QWidget(APM);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(4, 2, 4, 2);
    row->addStretch(1);
    CloseMenuBtn = new QToolButton(holder);
    CloseMenuBtn->setObjectName("CloseMenuBtn");
    CloseMenuBtn->setText("Close Menu");
    CloseMenuBtn->setIcon(Pictures::Image("window-close"));
    CloseMenuBtn->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    row->addWidget(CloseMenuBtn);
    closeItem->setDefaultWidget(holder);
    APM->addAction(closeItem);
    connect(CloseMenuBtn, &QToolButton::clicked, APM, &QMenu::close);
}

void TMFrm::BuildBanner()
{
    D = new QWidget(this);
    D->setObjectName("D");
    D->setAttribute(Qt::WA_StyledBackground);
    D->setFixedHeight(35);
    D->setToolTip("Click to Donate");
    D->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(D);
    row->setContentsMargins(10, 2, 6, 2);
    FBannerLabel = new QLabel(D);
    FBannerLabel->setObjectName("DText");
    row->addWidget(FBannerLabel, 1);
    sbClose = new QToolButton(D);
    sbClose->setObjectName("sbClose");
    sbClose->setText("Close");
    sbClose->setCursor(Qt::ArrowCursor);
    row->addWidget(sbClose);
    D->installEventFilter(this);
    FBannerLabel->installEventFilter(this);
    connect(sbClose, &QToolButton::clicked, this, &TMFrm::sbCloseClick);
}

void TMFrm::BuildPagerButtons()
{
    auto* corner = new QWidget(FPC);
    auto* row = new QHBoxLayout(corner);
    row->setContentsMargins(0, 0, 2, 0);
    row->setSpacing(0);
    auto button = [&](const QString& hint, const QString& icon, auto handler) {
        auto* b = new QToolButton(corner);
        b->setToolTip(hint);
        b->setIcon(Pictures::Image(icon));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, handler);
        row->addWidget(b);
        return b;
    };
    button("Insert new page", "tab-new", [this] { NewTab(); });
    QToolButton* list = button("Page List", "view-list", [] {});
    auto* pages = new QMenu(list);
    connect(pages, &QMenu::aboutToShow, this, [this, pages] {
        pages->clear();
        for (int i = 0; i < FPC->count(); ++i)
            pages->addAction(FPC->tabText(i), this, [this, i] { FPC->setCurrentIndex(i); });
    });
    list->setMenu(pages);
    list->setPopupMode(QToolButton::InstantPopup);
    button("First", "go-first", [this] { FPC->setCurrentIndex(0); });
    button("Previous", "go-previous", [this] { FPC->setCurrentIndex(std::max(0, FPC->currentIndex() - 1)); });
    button("Next", "go-next", [this] { FPC->setCurrentIndex(std::min(FPC->count() - 1, FPC->currentIndex() + 1)); });
    button("Last", "go-last", [this] { FPC->setCurrentIndex(FPC->count() - 1); });
    FPC->setCornerWidget(corner, Qt::TopRightCorner);
}

bool TMFrm::RestorePlacement()
{
    const QByteArray geometry = FSettings->Ini().value("P/Placement").toByteArray();
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

bool TMFrm::ListenForInstances() { return FInstance->Listen(); }

void TMFrm::Start(const QString& startFileName)
{
    StartFileName = startFileName;
    PlaceFileButton();
    TQvFrame* frame = AddPage();
    if (!StartFileName.isEmpty() && QFileInfo(StartFileName).isFile())
        TLoadQueue::Instance().Post([frame, name = StartFileName] { frame->OpenFile(name); }, frame);
}

void TMFrm::QueueOpen(const QString& fileName, bool newTab)
{
    TLoadQueue::Instance().Post(
        [this, fileName, newTab] {
            if (newTab) {
                AddPage()->OpenFile(fileName);
                return;
            }
            // Looked up when the file's turn comes: an earlier file of the queue may hold it now.
            bool holdsIt = false;
            TQvFrame* f = TabFor(fileName, holdsIt);
            if (holdsIt)
                FPC->setCurrentWidget(f);
            else
                (f ? f : AddPage())->OpenFile(fileName);
        },
        this);
}

TQvFrame* TMFrm::Frame(int index) const { return qobject_cast<TQvFrame*>(FPC->widget(index)); }

TQvFrame* TMFrm::ActiveFrame() const { return qobject_cast<TQvFrame*>(FPC->currentWidget()); }

bool TMFrm::AnyTabBusy() const
{
    for (int i = 0; i < FPC->count(); ++i)
        if (Frame(i) && Frame(i)->Busy())
            return true;
    return false;
}

TQvFrame* TMFrm::AddPage()
{
    auto* frame = new TQvFrame(&FOptions, FSettings.get(), FPC);
    frame->setObjectName(QString("QvFrame1%1").arg(FPC->count() + 1));
    const int index = FPC->addTab(frame, "Unknown");
    if (QWidget* close = FPC->tabBar()->tabButton(index, QTabBar::RightSide))
        close->setToolTip("Close");
    FPC->setCurrentIndex(index);
    // The caption names the file, or "Unknown", with a star while changes are unsaved.
    auto caption = [this, frame] {
        const int i = FPC->indexOf(frame);
        if (i < 0)
            return;
        const QString name = frame->Filename();
        const QString shown = name.isEmpty() ? QString("Unknown") : QFileInfo(name).fileName();
        FPC->setTabText(i, frame->Edited() ? shown + " *" : shown);
        FPC->setTabToolTip(i, name);
    };
    connect(frame, &TQvFrame::changeFile, this, caption);
    connect(frame, &TQvFrame::changeFile, this, &TMFrm::QvFrame1ChangeFile);
    connect(frame, &TQvFrame::editedChanged, this, caption);
    connect(frame, &TQvFrame::newTabRequested, this, &TMFrm::NewTab);
    connect(frame, &TQvFrame::comparisonReady, this, &TMFrm::AddComparePage);
    frame->ShowAbout = [this] { TAboutFrm::Execute(this, FSettings.get()); };
    if (!HelpLocation().isEmpty())
        TQvFrame::SetHelpLocation(HelpLocation()); // otherwise Help opens the user guide
    FSettings->Ini().setValue("SQL/FormVersion", 0);
    QvFrame1 = frame;
    frame->Grid()->setFocus();
    return frame;
}

void TMFrm::NewTab()
{
    if (TQvFrame* f = ActiveFrame(); f && f->LoadingData())
        return;
    AddPage();
}

void TMFrm::AddComparePage(TCompareFrame* page)
{
    const int index = FPC->addTab(page, QString("%1 \u2194 %2").arg(QFileInfo(page->FileA()).fileName(),
                                                                  QFileInfo(page->FileB()).fileName()));
    FPC->setTabToolTip(index, page->FileA() + "\n" + page->FileB());
    if (QWidget* close = FPC->tabBar()->tabButton(index, QTabBar::RightSide))
        close->setToolTip("Close");
    FPC->setCurrentIndex(index);
    page->Grid()->setFocus();
}

void TMFrm::ClosePage(int index)
{
    if (FPC->count() <= 1 || !FPC->widget(index))
        return; // the last tab stays
    TQvFrame* frame = Frame(index);
    if (!frame) {
        // A comparison: read-only, nothing to lose.
        QWidget* page = FPC->widget(index);
        FPC->removeTab(index);
        page->deleteLater();
        return;
    }
    if (frame->Busy()) {
        // The tab cannot go away under its own load: stop the load, close once it has returned.
        frame->CancelLoad();
        TLoadQueue::Instance().Post([this, frame] { ClosePage(FPC->indexOf(frame)); }, frame);
        return;
    }
    // The question and a save it leads to let events in: tabs may have moved, closed or come.
    const QPointer<TQvFrame> asked = frame;
    if (!frame->ConfirmDiscard() || !asked || asked->Busy())
        return;
    index = FPC->indexOf(frame);
    if (index < 0 || FPC->count() <= 1)
        return;
    QWidget* page = frame;
    if (FPC->currentIndex() == index && index > 0)
        FPC->setCurrentIndex(index - 1);
    FPC->removeTab(index);
    if (QvFrame1 == page)
        QvFrame1 = Frame(FPC->count() - 1);
    TLoadQueue::Instance().Drop(page);
    page->deleteLater();
}

void TMFrm::ShowOptions()
{
    FOptionsDlg->exec();
    FOptions = FOptionsDlg->Options();
    FInstance->Active = FOptions.SingleCopy;
    for (int i = 0; i < FPC->count(); ++i) // "Show Nulls" may have changed
        if (TQvFrame* f = Frame(i))
            f->Grid()->viewport()->update();
}

// ---- recent documents, dropped files, later starts ----

void TMFrm::QvFrame1ChangeFile(const QString& fileName)
{
    FRecent.ChangeFile(fileName);
    UpdateRecentMenu();
    SaveRecent(); // kept even if the program ends abnormally
}

void TMFrm::SaveRecent()
{
    FRecent.Save(FSettings->Ini());
    FSettings->Ini().sync();
}

void TMFrm::UpdateRecentMenu()
{
    for (int i = 0; i < TRecentDocs::Count; ++i) {
        const TRecentEntry& e = FRecent.Entry(i);
        FRecentActions[i]->setText(e.Title);
        FRecentActions[i]->setToolTip(e.Title);
        FRecentActions[i]->setVisible(e.Visible);
    }
}

TQvFrame* TMFrm::TabFor(const QString& fileName, bool& holdsIt) const
{
    // A tab that holds the file wins over an empty one before it, so a file is never open twice.
    TQvFrame* empty = nullptr;
    for (int i = 0; i < FPC->count(); ++i) {
        TQvFrame* f = Frame(i);
        if (!f)
            continue;
        if (f->Filename() == fileName) {
            holdsIt = true;
            return f;
        }
        if (!empty && f->Filename().isEmpty())
            empty = f;
    }
    holdsIt = false;
    return empty;
}

void TMFrm::AdvPreviewMenu1MenuItems1SubItems0Click(QAction* sender)
{
    int index = -1;
    for (int i = 0; i < TRecentDocs::Count; ++i)
        if (FRecentActions[i] == sender)
            index = i;
    if (index < 0)
        return;
    const QString title = FRecent.Entry(index).Title;
    if (title.isEmpty() || !QFileInfo(title).isFile()) {
        FRecent.Hide(index);
        UpdateRecentMenu();
        SaveRecent();
        return;
    }
    QueueOpen(title, false);
}

void TMFrm::DropFiles(const QStringList& fileNames)
{
    for (const QString& name : fileNames) {
        if (!SupportedFile(name))
            continue; // other files are passed over; the rest of the drop goes on
        QueueOpen(name, false);
    }
}

void TMFrm::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TMFrm::dropEvent(QDropEvent* event)
{
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            names << url.toLocalFile();
    event->acceptProposedAction();
    DropFiles(names);
}

void TMFrm::InstanceArguments(const QStringList& arguments)
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (arguments.isEmpty())
        return;
    StartFileName = arguments.first();
    if (QFileInfo(StartFileName).isFile())
        QueueOpen(StartFileName, true);
}

// ---- banner and "File" button ----

QString TMFrm::BannerText() const { return kBannerTexts[FBannerIndex]; }

void TMFrm::ShowBanner(bool wanted)
{
    FBannerWanted = wanted;
    // Without a donation page there is nothing to click through to.
    D->setVisible(wanted && !FSettings->DonateAddress().isEmpty());
    PlaceFileButton();
}

void TMFrm::DClick()
{
    const QString url = FSettings->DonateAddress();
    if (!url.isEmpty())
        OpenUrl(url);
}

void TMFrm::sbCloseClick() { ShowBanner(false); }

void TMFrm::ASSBDblClick() { ShowBanner(true); }

void TMFrm::PlaceFileButton()
{
    // 5 px below the pager's top edge, over the start of the tab strip.
    ASSB->move(1, 5);
    ASSB->raise();
}

void TMFrm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    PlaceFileButton();
}

void TMFrm::ShowAPM()
{
    FMenuOpenedAt = QDateTime::currentMSecsSinceEpoch();
    APM->popup(ASSB->mapToGlobal(QPoint(0, ASSB->height())));
}

bool TMFrm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ASSB && event->type() == QEvent::MouseButtonDblClick) {
        APM->close();
        ASSBDblClick();
        return true;
    }
    // The first click of a double-click opened the menu; the second lands on "File" under it.
    if (watched == APM && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QRect button(ASSB->mapToGlobal(QPoint(0, 0)), ASSB->size());
        if (button.contains(me->globalPosition().toPoint()) &&
            QDateTime::currentMSecsSinceEpoch() - FMenuOpenedAt <= QApplication::doubleClickInterval()) {
            APM->close();
            ASSBDblClick();
            return true;
        }
    }
    if ((watched == D || watched == FBannerLabel) && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        DClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- shut-down ----

void TMFrm::closeEvent(QCloseEvent* event)
{
    // Files still waiting are not opened; a running load stops and the window closes after it.
    TLoadQueue::Instance().Clear();
    if (AnyTabBusy()) {
        for (int i = 0; i < FPC->count(); ++i)
            if (Frame(i))
                Frame(i)->CancelLoad();
        FCloseWhenIdle = true;
        event->ignore();
        return;
    }
    FCloseWhenIdle = false;
    for (int i = 0; i < FPC->count(); ++i) {
        TQvFrame* f = Frame(i);
        if (f && f->Edited()) {
            FPC->setCurrentIndex(i);
            if (!f->ConfirmDiscard()) {
                event->ignore();
                return;
            }
        }
    }
    QSettings& ini = FSettings->Ini();
    ini.setValue("P/Placement", saveGeometry());
    FSettings->WriteBool("P/D_Visible", FBannerWanted);
    FRecent.Save(ini);
    FSettings->WriteMissingLinks();
    ini.sync();
    QMainWindow::closeEvent(event);
}
