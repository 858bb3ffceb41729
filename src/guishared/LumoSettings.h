#pragma once
// Where the application keeps its settings: "lumo.ini" beside the program when that folder is
// writable (else in the user's configuration folder), and a second file in the user's
// configuration folder for the positions of dialogs (what a per-machine store holds). The
// environment variable LUMO_CONFIG_DIR moves both files to a folder of its own (a portable set-up).
#include <QSettings>
#include <QString>
#include <memory>

struct TLumoOptions {
    bool Backup = true;         // "Make a backup"
    bool SingleCopy = true;     // "Single Copy"
    bool AutoFormatGrid = true; // "Auto Format Grid"
    bool PartialLoad = true;    // "Parrtial Load By Default"
    bool ShowNulls = true;      // "Show Nulls": Null cells drawn unlike empty texts
    int Style = -1;             // theme index; none selected means the first
};

class TLumoSettings {
public:
    // The settings files; a test or a portable set-up may name them.
    explicit TLumoSettings(const QString& iniFile = DefaultIniFile(), const QString& machineFile = DefaultMachineFile());
    static QString DefaultIniFile();
    static QString DefaultMachineFile();

    QSettings& Ini() { return *FIni; }
    QSettings& Machine() { return *FMachine; }

    // Booleans are stored as TRUE / FALSE and read from TRUE, YES, Y / FALSE, NO, N; the dialogs'
    // own stores keep them the same way.
    bool ReadBool(const QString& path, bool defaultValue) { return ReadBool(*FIni, path, defaultValue); }
    void WriteBool(const QString& path, bool value) { WriteBool(*FIni, path, value); }
    static bool ReadBool(const QSettings& store, const QString& path, bool defaultValue);
    static void WriteBool(QSettings& store, const QString& path, bool value);
    int ReadInt(const QString& path, int defaultValue);

    void ReadOptions(TLumoOptions& o);
    void WriteOptions(const TLumoOptions& o);

    // The web addresses the application opens, keys of section "Links" ("Help", "Donate",
    // "WebSite", "Mail"); a missing key gives the address the build was configured with, an
    // empty one turns the feature off (no banner without a donation page).
    QString HelpAddress();
    QString DonateAddress();
    QString WebSiteAddress();
    QString MailAddress();
    // Puts the configured addresses into the file where it has none, so they can be edited.
    void WriteMissingLinks();

private:
    QString Link(const char* key);
    std::unique_ptr<QSettings> FIni;
    std::unique_ptr<QSettings> FMachine;
};
