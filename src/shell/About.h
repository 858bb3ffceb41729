#pragma once
// The About box: the application's picture, the product and version lines the build compiled
// in, a link to the web site, a link that starts an e-mail, and "Close".
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class TLumoSettings;

class TAboutFrm : public QDialog {
    Q_OBJECT
public:
    // settings: where the two addresses come from (the default settings files when null).
    explicit TAboutFrm(TLumoSettings* settings = nullptr, QWidget* parent = nullptr);
    // Shows the box modally; for the tabs' "About" command.
    static void Execute(QWidget* parent = nullptr, TLumoSettings* settings = nullptr);

    QLabel* Picture;
    QLabel* ProductLine;
    QLabel* VersionLine;
    QLabel* WebLink;
    QLabel* MailLink;
    QPushButton* CloseBtn;
    // Opens a link; the desktop's browser or mail program unless a test puts its own.
    std::function<void(const QString& url)> OpenUrl;
};
