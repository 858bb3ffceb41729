#include "shell/MUn.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "document/QvFrameUn.h"
#include "document/QvGridView.h"
#include "foundation/moxtools.h"
#include "shell/LumoPropDlgUn.h"
#include "tools/DMToolsUn.h"

QString TMFrm::Title() { return QString("Lumo QlikView Data File Editor") + lumo::PlatformSuffix(); }

TMFrm::TMFrm(std::unique_ptr<TLumoSettings> settings, QWidget* parent)
    : QMainWindow(parent), FSettings(settings ? std::move(settings) : std::make_unique<TLumoSettings>())
{
    setObjectName("MFrm");
    setWindowTitle(Title());
    resize(1280, 800); // the size to come back to from maximized, before any placement is stored
    FPC = new QTabWidget(this);
    FPC->setObjectName("PC");
    FPC->setTabsClosable(true);
    FPC->setMovable(true);
    setCentralWidget(FPC);

    APM = new QMenu(this);
    APM->setObjectName("APM");
    auto add = [this](const QString& text, const QString& name, QKeySequence key = {}) {
        QAction* a = APM->addAction(text);
        a->setObjectName(name);
        a->setIcon(TdmTools::ImageFor(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            addAction(a); // the shortcut works with the menu closed
        }
        return a;
    };
    OpenActn = add("Open", "OpenActn");
    SaveActn = add("Save", "SaveActn");
    SaveAsActn = add("Save As", "SaveAsActn");
    NewTabAct = add("New Tab", "NewTabAct", QKeySequence(Qt::CTRL | Qt::Key_T));
    OptionsActn = add("Options...", "OptionsActn", QKeySequence(Qt::Key_F10));
    APM->addSeparator();
    ExitActn = add("Exit", "ExitActn", QKeySequence(Qt::ALT | Qt::Key_F4));

    ASSB = new QToolButton(this);
    ASSB->setObjectName("ASSB");
    ASSB->setText("File");
    ASSB->setFixedSize(58, 22);
    ASSB->setPopupMode(QToolButton::InstantPopup);
    ASSB->setMenu(APM);
    ASSB->setStyleSheet("QToolButton { background-color: rgb(43, 87, 154); color: white; font-weight: bold; }"
                        "QToolButton::menu-indicator { image: none; }");
    // The tab strip starts 60 px in, leaving room for the "File" button over it.
    FPC->setStyleSheet("QTabWidget::tab-bar { left: 60px; }");
    ASSB->setParent(FPC);
    ASSB->move(1, 1);
    ASSB->raise();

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
    connect(NewTabAct, &QAction::triggered, this, &TMFrm::NewTab);
    connect(OptionsActn, &QAction::triggered, this, &TMFrm::ShowOptions);
    connect(ExitActn, &QAction::triggered, this, &QWidget::close);
    connect(FPC, &QTabWidget::tabCloseRequested, this, &TMFrm::ClosePage);

    FOptionsDlg = new TLumoPropDlgFrm(*FSettings, this);
    // The check boxes are the live state of the options.
    auto sync = [this] { FOptions = FOptionsDlg->Options(); };
    for (QCheckBox* c : {FOptionsDlg->cbBackup, FOptionsDlg->cbSingleCopy, FOptionsDlg->cbAutoFormatGrid,
                         FOptionsDlg->cbPartilalLoad})
        connect(c, &QCheckBox::toggled, this, sync);
    connect(FOptionsDlg->cbStyle, QOverload<int>::of(&QComboBox::currentIndexChanged), this, sync);
    FOptionsDlg->RestoreOptions();
    sync();
}

TMFrm::~TMFrm() = default;

bool TMFrm::RestorePlacement()
{
    const QByteArray geometry = FSettings->Ini().value("P/Placement").toByteArray();
    return !geometry.isEmpty() && restoreGeometry(geometry);
}

void TMFrm::Start(const QString& startFileName)
{
    TQvFrame* frame = AddPage();
    if (!startFileName.isEmpty() && QFileInfo(startFileName).isFile()) {
        frame->OpenFile(startFileName);
    }
}

TQvFrame* TMFrm::Frame(int index) const { return qobject_cast<TQvFrame*>(FPC->widget(index)); }

TQvFrame* TMFrm::ActiveFrame() const { return qobject_cast<TQvFrame*>(FPC->currentWidget()); }

bool TMFrm::AnyTabLoading() const
{
    for (int i = 0; i < FPC->count(); ++i)
        if (Frame(i) && Frame(i)->LoadingData())
            return true;
    return false;
}

TQvFrame* TMFrm::AddPage()
{
    auto* frame = new TQvFrame(&FOptions, FSettings.get(), FPC);
    frame->setObjectName(QString("QvFrame1%1").arg(FPC->count() + 1));
    const int index = FPC->addTab(frame, "Unknown");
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
    connect(frame, &TQvFrame::editedChanged, this, caption);
    connect(frame, &TQvFrame::newTabRequested, this, &TMFrm::NewTab);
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

void TMFrm::ClosePage(int index)
{
    // The last tab stays, and a tab that is loading a file cannot go away under its load.
    if (FPC->count() <= 1 || !Frame(index) || Frame(index)->LoadingData() || !Frame(index)->ConfirmDiscard())
        return;
    QWidget* page = FPC->widget(index);
    if (FPC->currentIndex() == index && index > 0)
        FPC->setCurrentIndex(index - 1);
    FPC->removeTab(index);
    if (QvFrame1 == page)
        QvFrame1 = Frame(FPC->count() - 1);
    page->deleteLater();
}

void TMFrm::ShowOptions()
{
    FOptionsDlg->exec();
    FOptions = FOptionsDlg->Options();
}

void TMFrm::closeEvent(QCloseEvent* event)
{
    if (AnyTabLoading()) {
        event->ignore();
        return;
    }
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
    FSettings->Ini().setValue("P/Placement", saveGeometry());
    FSettings->Ini().sync();
    QMainWindow::closeEvent(event);
}
