#pragma once
// One open document: the field store, the QVX reader and the table model behind a tab, the
// loading of QVD and QVX files into them, and the status figures of a load or save. The
// desktop tab and the command-line tool both drive it; it knows nothing of widgets.
#include <chrono>
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "foundation/MoxFiles.h"
#include "model/DatArray.h"
#include "model/EditHistory.h"
#include "model/TextTable.h"
#include "qvd/ColumnStore.h"
#include "qvx/QvxLib.h"

namespace lumo {

struct TStatusInfo {
    std::string Time;    // elapsed, "hh:nn:ss"
    std::string RecSec;  // records per second, shortest text
    std::string Records; // records, decimal
    double Rate = 0;
    int64_t Max = 0;
    int64_t Position = 0;
};

// The file is read as QVD: it starts with a QVD header, or with neither a QVD nor a QVX header
// and its name ends in .qvd (any letter case).
bool LooksLikeQvd(const std::string& name);
// The file is read as delimited text or JSON lines (kind): its name says so and it starts with
// neither a QVD nor a QVX header.
bool IsTextTableFile(const std::string& name, TTextKind& kind);

class TQvDocument {
public:
    TQvDocument();
    ~TQvDocument();
    TQvDocument(const TQvDocument&) = delete;
    TQvDocument& operator=(const TQvDocument&) = delete;

    // ---- what the user interface hooks in ----
    std::function<void(const std::string& text)> OnStatusText;   // status panel 0
    std::function<void(const TStatusInfo& info)> OnStatus;       // time, rate, records, progress
    std::function<void()> ProcessMessages;                       // let pending window messages run

    // ---- loading ----
    // Replaces the table by a new one: four columns F1 to F4 and nine Null rows.
    void NewTable();
    // Loads a QVD or QVX file (by its first bytes, else its extension), or delimited text or JSON
    // lines (by a .csv .tsv .txt .jsonl .ndjson name, read with TextOptions); partial loads read
    // the first 1000 QVD or text records or 1001 QVX records. On failure the error is raised and
    // the previous table stays as it was. An empty name, or a load already running, does nothing.
    void LoadData(const std::string& fileName, bool partial);
    bool LoadingData() const { return FLoadingData; }
    // How delimited text and JSON lines are read: delimiter, encoding, empty cells.
    TTextOpenOptions TextOptions;
    // The background passes a load starts: the grid shows both; a command that shows neither
    // value counts nor longest texts leaves the cores, and fresh memory, to its own work.
    struct TLoadPasses {
        bool counts = true, lengths = true;
        bool held = false; // made ready, started by DD().StartHeldTasks() (after a first paint)
    } LoadPasses;
    // Asks a running load to stop at its next progress step: it then raises ECancelled and the
    // table stays as it was. Called from inside the load's own event pumping.
    // May be called from another thread.
    void CancelLoad() { FCancelLoad = FLoadingData.load(); }
    // "Not Loaded", "Partial Load" or "Full Load".
    const std::string& LoadState() const { return FLoadState; }
    // Rows the last load read, and rows its file holds (-1 when a partial QVX load stopped
    // before the file's end, so the count is not known).
    int64_t LoadedRows() const { return FLoadedRows; }
    // What the user should know about the last successful load (a QVX file without its
    // end-of-file mark), or empty.
    const std::string& LoadWarning() const { return FLoadWarning; }
    int64_t FileRows() const { return FFileRows; }
    // The table holds fewer rows than its file: a save would drop the rest.
    bool PartiallyLoaded() const
    {
        return FLoadState == "Partial Load" && (FFileRows < 0 || FLoadedRows < FFileRows);
    }

    // ---- the table ----
    TDatArray& DD() { return *FDD; }
    const TDatArray& DD() const { return *FDD; }
    // Undo and Redo: the windows make their changes to the table through it. A load starts it anew.
    TEditHistory& History() { return *FHistory; }
    const TEditHistory& History() const { return *FHistory; }
    // The table's columns and dictionaries.
    TColumnStore& Store() { return *FStore; }
    // The QVD header of the table's file (empty unless it was read from a QVD), whose comment
    // and lineage a QVD save keeps.
    TQvdFile& QVD() { return *FQVD; }
    TQVXFile& QVX() { return *FQVX; }
    const std::string& Filename() const { return FFileName; }
    // The file the table was last loaded from (a text file too, which is not the table's file).
    const std::string& LoadedName() const { return FLoadedName; }
    void SetFilename(const std::string& name);
    std::string TableName = "Table";
    std::string FXML;           // the loaded file's XML header
    bool FModifiedData = true;
    int32_t FRecordsToLoad = 1000;

    // ---- the file on disk ----
    // Another program changed the loaded file (rewrote, replaced, cut or deleted it) since it
    // was loaded, saved over or last acknowledged.
    bool FileChangedOnDisk() const;
    // The user keeps the table: the file as it is now is the version the tab knows.
    void AcknowledgeFileChange() { FKnownStamp = FileStampOf(FLoadedName); }
    // The table's mapped pages may show bytes of another version of their file: it was
    // rewritten in place, or cut short, while the table mapped it. Such a table is never saved.
    bool TableMayMixVersions() const;
    // The loaded file is shorter than it was loaded (cut short by another program): marks the
    // packed rows whose bytes are gone as lost and returns how many rows stay intact; -1 when
    // the file was not cut.
    int64_t NoticeCut();

    // ---- saving ----
    // True when no two columns a save writes (every display column, or those SaveToFile was
    // given) share a field name; otherwise the first column whose name is used twice and the
    // message to show.
    bool CheckFieldNames(int32_t* duplicateColumn = nullptr, std::string* message = nullptr) const;
    // Writes the table to a file whose kind follows its extension (QVD, QVX, TXT, XML, SQL,
    // XLS, XLSX; anything else QVD). With makeBackup an existing file is kept beside it as
    // name.YYYYMMDDHHNNSS.bak. The previous file is replaced only by a complete new one.
    // With rows, only those rows are written, in that order (a view saved as shown); with
    // columns, only those display columns, in that order (the columns shown, a choice of fields).
    // The table and what the tab knows of its file stay as they were.
    void SaveToFile(const std::string& fileName, bool makeBackup, const std::vector<uint32_t>* rows = nullptr,
                    const std::vector<int32_t>* columns = nullptr);
    // Choices of the outputs that have any (CSV delimiter, Parquet compression); the table name
    // and size are the document's.
    TExportOptions ExportOptions;
    // The backup the last save made, or empty.
    const std::string& LastBackupName() const { return FLastBackup; }

    // ---- status of a running load or save ----
    void ResetStatusInfo();
    void UpdateProgressStatus();
    void UpdateQvxProgressStatus();
    void CountQvxRecord();
    void ShowStatusText(const std::string& text);
    // Progress callback for the file readers: a status text, a step and the last step.
    void ReportProgress(const std::string& name, int32_t value, int32_t total);
    const TStatusInfo& StatusInfo() const { return FStatusInfo; }
    // The rate as "#,##0.00" and the records as "#,##0", for the status panels.
    std::string RateText() const;
    std::string RecordsText() const;
    int64_t FRecords = 0;
    int32_t FUpdateFrequency = 1;
    // The locale the status figures are formatted with.
    TFormatSettings FormatSettings;

private:
    struct Loaded;
    void LoadQvd(Loaded& l, const std::string& fileName, bool partial);
    void LoadQvx(Loaded& l, const std::string& fileName, bool partial);
    void LoadText(Loaded& l, const std::string& fileName, TTextKind kind, bool partial);
    void Adopt(Loaded& l);
    // The outputs of SaveToFile, one per kind; backup is called once the output is open.
    void SaveQvd(const std::string& name, const std::function<void()>& backup);
    void SaveQvx(const std::string& name, const std::function<void()>& backup);
    void SaveSheet(const std::string& name, const std::function<void()>& backup);
    void SaveExport(const std::string& name, TExportKind kind, const std::function<void()>& backup);
    void WriteTypedRows(TExportWriter& out, const class TCellValues& values);
    void RowSaved();
    void Pump() const
    {
        if (ProcessMessages)
            ProcessMessages();
        if (FCancelLoad)
            throw ECancelled("Load cancelled");
    }

    std::unique_ptr<TColumnStore> FStore; // before FQVD, which refers to it
    std::unique_ptr<TQvdFile> FQVD;
    std::unique_ptr<TQVXFile> FQVX;
    std::unique_ptr<TDatArray> FDD;
    std::string FFileName;
    std::string FLoadState = "Not Loaded";
    int64_t FLoadedRows = 0, FFileRows = 0;
    int64_t FLoadFileRows = 0; // the file's rows as found by the load under way
    std::atomic<bool> FLoadingData = false;
    std::atomic<bool> FCancelLoad = false;
    std::chrono::steady_clock::time_point FTimeStart = std::chrono::steady_clock::now();
    TStatusInfo FStatusInfo;
    int64_t FQvxPosition = 0, FQvxSize = 0;
    std::string FLastBackup;
    std::string FLoadedName; // the file of the last load: the table's mappings come from it
    TFileStamp FLoadedStamp; // that file as it was loaded
    TFileStamp FKnownStamp;  // that file as last seen (loaded, saved over or acknowledged)
    int64_t FRecordsStart = -1; // where the packed rows of a QVD load start in its file
    bool FCutNoticed = false;
    std::string FLoadWarning, FPendingWarning;
    std::unique_ptr<TEditHistory> FHistory;
};

} // namespace lumo
