#include "shell/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <memory>

#include "guishared/LumoSettings.h"
#include "tools/DMToolsUn.h"

TAboutFrm::TAboutFrm(TLumoSettings* settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName("AboutFrm");
    setWindowTitle("About Box");
    std::unique_ptr<TLumoSettings> own;
    if (!settings) {
        own = std::make_unique<TLumoSettings>();
        settings = own.get();
    }
    // Borderless, so the frame draws its own edge.
    auto* frame = new QFrame(this);
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);

    Picture = new QLabel(frame);
    Picture->setObjectName("Picture");
    Picture->setPixmap(QIcon(":/lumo/lumo.png").pixmap(128, 128));
    Picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(Picture);

    const QString program = QCoreApplication::applicationFilePath();
    ProductLine = new QLabel(ReadVersionString(program, "FileDescription"), frame);
    ProductLine->setObjectName("ProductLine");
    QFont bold = ProductLine->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    ProductLine->setFont(bold);
    // No version compiled in: both lines stay empty.
    const QString version = ReadVersionString(program, "FileVersion");
    VersionLine = new QLabel(version.isEmpty() ? QString() : "Version: " + version, frame);
    VersionLine->setObjectName("VersionLine");
    for (QLabel* l : {ProductLine, VersionLine}) {
        l->setAlignment(Qt::AlignCenter);
        layout->addWidget(l);
    }

    const QString web = settings->WebSiteAddress(), mail = settings->MailAddress();
    WebLink = new QLabel(web.isEmpty() ? QString() : QString("<a href=\"%1\">%1</a>").arg(web.toHtmlEscaped()), frame);
    WebLink->setObjectName("WebLink");
    MailLink = new QLabel(mail.isEmpty() ? QString()
                                         : QString("<a href=\"mailto:%1\">%1</a>").arg(mail.toHtmlEscaped()),
                          frame);
    MailLink->setObjectName("MailLink");
    for (QLabel* l : {WebLink, MailLink}) {
        l->setAlignment(Qt::AlignCenter);
        l->setTextFormat(Qt::RichText);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        l->setOpenExternalLinks(false);
        connect(l, &QLabel::linkActivated, this, [this](const QString& url) { OpenUrl(url); });
        layout->addWidget(l);
    }

    CloseBtn = new QPushButton("Close", frame);
    CloseBtn->setObjectName("CloseBtn");
    CloseBtn->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(CloseBtn);
    row->addStretch(1);
    layout->addSpacing(8);
    layout->addLayout(row);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    OpenUrl = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    setFixedSize(sizeHint().expandedTo(QSize(360, 0)));
}

void TAboutFrm::Execute(QWidget* parent, TLumoSettings* settings)
{
    TAboutFrm about(settings, parent ? parent : QApplication::activeWindow());
    about.exec();
}
