/*
 * Finds the two INI files and reads and writes the options, numbers and link addresses kept in
 * them. The static path functions choose the files, creating a configuration folder where they
 * settle on one, and the constructor opens both. Options and links go through the main file, while
 * the second is only handed out by Machine(). Reading falls back to a default for a missing or
 * unreadable value, so a damaged entry never stops the program.
 */
#include "guishared/LumoSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

TLumoSettings::TLumoSettings(const QString& iniFile, const QString& machineFile)
    : FIni(std::make_unique<QSettings>(iniFile, QSettings::IniFormat)),
      FMachine(std::make_unique<QSettings>(machineFile, QSettings::IniFormat))
{
}

namespace {
// Creates the folder when the variable is set; an unset or empty variable gives an empty text, and
// the callers go on to their usual places.
QString ConfigDirFromEnvironment()
{
    const QString dir = qEnvironmentVariable("LUMO_CONFIG_DIR");
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

struct TLinkDefault {
    const char* Key;
    const char* Address;
};
// Each key serves both as the argument of Link() and as the name in section "Links".
const TLinkDefault kLinks[] = {
    {"Help", LUMO_HELP_URL}, {"Donate", LUMO_DONATE_URL}, {"WebSite", LUMO_WEBSITE_URL}, {"Mail", LUMO_MAIL}};
} // namespace

QString TLumoSettings::DefaultIniFile()
{
    if (const QString dir = ConfigDirFromEnvironment(); !dir.isEmpty())
        return dir + "/lumo.ini";
    const QString dir = QCoreApplication::applicationDirPath();
    const QFileInfo info(dir);
    // A program installed under /usr cannot write beside itself.
    if (!dir.isEmpty() && info.isWritable())
        return dir + "/lumo.ini";
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(config);
    return config + "/lumo.ini";
}

// Unlike the main file, this one is never put beside the program, even when that folder is
// writable.
QString TLumoSettings::DefaultMachineFile()
{
    if (const QString dir = ConfigDirFromEnvironment(); !dir.isEmpty())
        return dir + "/lumo-dialogs.ini";
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(config);
    return config + "/lumo-dialogs.ini";
}

bool TLumoSettings::ReadBool(const QSettings& store, const QString& path, bool defaultValue)
{
    const QVariant v = store.value(path);
    if (!v.isValid())
        return defaultValue;
    // Case and outer blanks don't count: " yes " becomes "YES" and reads as true, while "1"
    // matches neither list and gives the default.
    const QString s = v.toString().trimmed().toUpper();
    if (s == "TRUE" || s == "YES" || s == "Y")
        return true;
    if (s == "FALSE" || s == "NO" || s == "N")
        return false;
    return defaultValue;
}

void TLumoSettings::WriteBool(QSettings& store, const QString& path, bool value)
{
    store.setValue(path, value ? "TRUE" : "FALSE");
}

int TLumoSettings::ReadInt(const QString& path, int defaultValue)
{
    bool ok = false;
    // A missing key becomes an empty text, which fails to convert just as "12px" does, so both
    // give the default.
    const int v = FIni->value(path).toString().toInt(&ok);
    return ok ? v : defaultValue; // an unreadable value keeps the default
}

// Each field's present value is passed as its default, so options the file lacks keep what the
// caller put in o.
void TLumoSettings::ReadOptions(TLumoOptions& o)
{
    o.Backup = ReadBool("DlgFrm/cbBackup_Checked", o.Backup);
    o.SingleCopy = ReadBool("DlgFrm/cbSingleCopy_Checked", o.SingleCopy);
    o.AutoFormatGrid = ReadBool("DlgFrm/cbAutoFormatGrid_Checked", o.AutoFormatGrid);
    // The key must stay spelt as in WriteOptions, or saved choices would no longer be found.
    o.PartialLoad = ReadBool("DlgFrm/cbPartilalLoad_Checked", o.PartialLoad);
    o.ShowNulls = ReadBool("DlgFrm/cbShowNulls_Checked", o.ShowNulls);
    o.Style = ReadInt("DlgFrm/cbStyle_ItemIndex", o.Style);
}

void TLumoSettings::WriteOptions(const TLumoOptions& o)
{
    WriteBool("DlgFrm/cbBackup_Checked", o.Backup);
    WriteBool("DlgFrm/cbSingleCopy_Checked", o.SingleCopy);
    WriteBool("DlgFrm/cbAutoFormatGrid_Checked", o.AutoFormatGrid);
    WriteBool("DlgFrm/cbPartilalLoad_Checked", o.PartialLoad);
    WriteBool("DlgFrm/cbShowNulls_Checked", o.ShowNulls);
    FIni->setValue("DlgFrm/cbStyle_ItemIndex", o.Style);
    FIni->setValue("DlgFrm/FormVersion", 0);
    // Writes the file at once rather than leaving it to a later event loop pass.
    FIni->sync();
}

QString TLumoSettings::Link(const char* key)
{
    // The built-in address applies only when the key is absent; an entry left empty stays empty.
    // An unknown key gives an empty text too.
    for (const TLinkDefault& l : kLinks)
        if (qstrcmp(l.Key, key) == 0)
            return FIni->value(QString("Links/") + key, QString(l.Address)).toString().trimmed();
    return QString();
}

QString TLumoSettings::HelpAddress() { return Link("Help"); }
QString TLumoSettings::DonateAddress() { return Link("Donate"); }
QString TLumoSettings::WebSiteAddress() { return Link("WebSite"); }
QString TLumoSettings::MailAddress() { return Link("Mail"); }

void TLumoSettings::WriteMissingLinks()
{
    // Tests for presence, not content, so an address the user has emptied is not filled in again.
    // Once written, an entry takes precedence over the configured address.
    for (const TLinkDefault& l : kLinks)
        if (!FIni->contains(QString("Links/") + l.Key))
            FIni->setValue(QString("Links/") + l.Key, QString(l.Address));
}
