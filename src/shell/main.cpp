// The Lumo desktop application.
#include <QApplication>
#include <QIcon>
#include <QLocale>
#include <QRegularExpression>

#include "foundation/MoxFormatSettings.h"
#include "foundation/TempFile.h"
#include "shell/MUn.h"
#include "shell/SingleInstanceUn.h"
#include "tools/DMToolsUn.h"

namespace {
// The engine's locale snapshot, taken once from the user's locale.
lumo::TFormatSettings SnapshotOf(const QLocale& l)
{
    lumo::TFormatSettings fs = lumo::TFormatSettings::English(lumo::LocalCurrentYear());
    fs.DecimalSeparator = QString(l.decimalPoint()).toStdString();
    fs.ThousandSeparator = QString(l.groupSeparator()).toStdString();
    const QString time = l.timeFormat(QLocale::ShortFormat);
    const QRegularExpressionMatch sep = QRegularExpression("[^A-Za-z\\s']").match(time);
    if (sep.hasMatch())
        fs.TimeSeparator = sep.captured(0).toStdString();
    const QString date = l.dateFormat(QLocale::ShortFormat);
    const QRegularExpressionMatch dsep = QRegularExpression("[^A-Za-z\\s']").match(date);
    if (dsep.hasMatch())
        fs.DateSeparator = dsep.captured(0).toStdString();
    for (int m = 1; m <= 12; ++m)
        fs.LongMonthNames[size_t(m - 1)] = l.monthName(m, QLocale::LongFormat).toStdString();
    if (!l.amText().isEmpty())
        fs.TimeAMString = l.amText().toStdString();
    if (!l.pmText().isEmpty())
        fs.TimePMString = l.pmText().toStdString();
    fs.Normalise();
    return fs;
}
} // namespace

int main(int argc, char** argv)
{
    lumo::InstallTempFileCleanup(); // an interrupted save leaves no temporary files
    QApplication app(argc, argv);
    QApplication::setApplicationName("lumo");
    QApplication::setApplicationDisplayName(TMFrm::Title());
    // The desktop pairs the window with lumo.desktop and its icon.
    QGuiApplication::setDesktopFileName("lumo");
    QApplication::setWindowIcon(QIcon::fromTheme("lumo", QIcon(":/lumo/lumo.png")));
    lumo::SetToolsFormatSettings(SnapshotOf(QLocale()));
    TdmTools tools; // the shared tools come before the main window
    const QStringList args = QApplication::arguments();
    // A running instance with "Single Copy" takes this start's arguments; this process ends.
    if (TSingleInstance::HandOver(args.mid(1)))
        return 0;
    TMFrm window;
    window.ListenForInstances();
    // The stored placement brings back a normal or a maximised window; the first start fills the screen.
    if (window.RestorePlacement())
        window.show();
    else
        window.showMaximized();
    window.Start(args.size() > 1 ? args[1] : QString());
    return app.exec();
}
