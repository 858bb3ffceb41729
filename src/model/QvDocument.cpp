#include "model/QvDocument.h"

#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>
#include <fstream>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/MoxDateTime.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "foundation/XmlStart.h"

namespace lumo {

// A table being loaded: built beside the current one and taken over only when complete.
struct TQvDocument::Loaded {
    std::unique_ptr<TColumnStore> store = std::make_unique<TColumnStore>();
    std::unique_ptr<TQvdFile> qvd = std::make_unique<TQvdFile>(*store);
    std::unique_ptr<TQVXFile> qvx = std::make_unique<TQVXFile>();
    std::unique_ptr<TDatArray> dd = std::make_unique<TDatArray>();
    std::string xml, tableName;
    bool modified = true;
    int64_t recordsStart = -1; // where the packed rows start in the file
    ~Loaded() { dd.reset(); } // the model's tasks read the store: stop them first
};

TQvDocument::TQvDocument() : FormatSettings(ToolsFormatSettings()), FHistory(std::make_unique<TEditHistory>(*this))
{
    NewTable();
}

TQvDocument::~TQvDocument()
{
    if (FDD)
        FDD->CancelTasks();
    FDD.reset();
}

void TQvDocument::Adopt(Loaded& l)
{
    if (FDD)
        FDD->CancelTasks();
    std::swap(FDD, l.dd);
    std::swap(FStore, l.store);
    std::swap(FQVD, l.qvd);
    std::swap(FQVX, l.qvx);
    FXML = l.xml;
    TableName = l.tableName;
    FModifiedData = l.modified;
    FRecordsStart = l.recordsStart;
    FCutNoticed = false;
    FHistory->Clear(true); // its steps name the old table's symbols and rows
}

void TQvDocument::NewTable()
{
    Loaded l;
    l.store->FormatSettings = FormatSettings;
    l.store->SetNumberOfFields(4);
    for (int32_t i = 0; i < 4; ++i) {
        TQvdField& f = l.store->Fields[size_t(i)];
        f.FieldName = "F" + std::to_string(i + 1);
        f.ID = i;
        f.Values->OwnsData = true;
        f.NumberOfNulls = 9;
    }
    l.dd->SetStore(l.store.get());
    l.dd->SetRowCount(9);
    const TDataRecord nulls(4, NullSymbol);
    for (int64_t r = 0; r < 9; ++r)
        l.dd->SetData(r, nulls);
    l.tableName = "Table";
    l.modified = true;
    Adopt(l);
}

void TQvDocument::SetFilename(const std::string& name)
{
    FFileName = name;
}

bool TQvDocument::FileChangedOnDisk() const
{
    return !FLoadedName.empty() && FKnownStamp.Size >= 0 && FileStampOf(FLoadedName) != FKnownStamp;
}

int64_t TQvDocument::NoticeCut()
{
    if (FLoadedName.empty() || FRecordsStart < 0 || !FDD->MapsFile())
        return -1;
    const TFileStamp now = FileStampOf(FLoadedName);
    const bool shorter = now.SameFile(FLoadedStamp) && now.Size < FLoadedStamp.Size;
    if (!shorter && !FDD->SourceChanged())
        return -1;
    // Records past the file's end lost their bytes; a cut into the symbol tables loses all.
    const int64_t size = now.SameFile(FLoadedStamp) ? std::max<int64_t>(now.Size, 0) : 0;
    const int64_t recordBytes = std::max<int64_t>(FDD->RecordByteSize, 1);
    const int64_t intactRows = size <= FRecordsStart ? 0 : (size - FRecordsStart) / recordBytes;
    FDD->MarkRowsLostFrom(intactRows);
    // Steps kept from before would put back rows and cells as if their bytes were still there.
    FHistory->Clear(!FHistory->Modified());
    FCutNoticed = true;
    return FDD->RowCount() - FDD->LostRowCount();
}

bool TQvDocument::TableMayMixVersions() const
{
    // Cut short and noticed: the rows left are the file's own bytes once the lost ones are gone.
    if (FCutNoticed)
        return FDD->LostRowCount() > 0;
    if (FDD->SourceChanged())
        return true;
    if (FLoadedName.empty() || !FDD->MapsFile())
        return false;
    // A file replaced by a rename leaves the mapped pages of the old one as they were.
    const TFileStamp now = FileStampOf(FLoadedName);
    return now.SameFile(FLoadedStamp) && now != FLoadedStamp;
}

// A table is what its first bytes say, whatever its name: a QVX renamed .qvd is read as QVX, and
// a QVD saved under another extension (Save As writes QVD for any unknown one) still opens.
bool LooksLikeQvd(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    char head[4096];
    f.read(head, sizeof head);
    const std::string_view text(head, size_t(f.gcount()));
    if (XmlRootStart(text, "QvdTableHeader") == xsRoot)
        return true;
    if (XmlRootStart(text, "QvxTableHeader") == xsRoot)
        return false;
    const size_t end = text.find('\0');
    return ExtractFileExtLower(name) == ".qvd" ||
           FindNoCase(text.substr(0, end), "<QvdTableHeader>") != std::string_view::npos;
}

namespace {
bool StartsAsQvFile(const std::string& name)
{
    std::ifstream f(name, std::ios::binary);
    char head[4096];
    f.read(head, sizeof head);
    const std::string_view text(head, size_t(f.gcount()));
    return XmlRootStart(text, "QvdTableHeader") == xsRoot || XmlRootStart(text, "QvxTableHeader") == xsRoot;
}
} // namespace

// A file that starts with a QVD or QVX header is read as one whatever its name says.
bool IsTextTableFile(const std::string& name, TTextKind& kind)
{
    return TextKindOfName(name, kind) && !StartsAsQvFile(name);
}

void TQvDocument::LoadData(const std::string& fileName, bool partial)
{
    if (fileName.empty() || FLoadingData)
        return;
    FLoadingData = true;
    FCancelLoad = false;
    struct ClearFlag {
        std::atomic<bool>& flag;
        std::atomic<bool>& cancel;
        ~ClearFlag() { flag = cancel = false; }
    } clear{FLoadingData, FCancelLoad};
    FRecordsToLoad = 1000;
    ResetStatusInfo();
    const std::string name = CleanFileName(fileName);
    // A file that is not there is an error, not an empty table.
    struct stat st{};
    if (stat(name.c_str(), &st) != 0)
        throw EInOutError("File not found: " + name);
    if (!S_ISREG(st.st_mode))
        throw EInOutError("Not a file: " + name);
    if (const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0)
        close(fd);
    else
        throw EInOutError(name + ": File open error (" + std::strerror(errno) + ")");
    TTextKind textKind = tkDelimited;
    const bool text = IsTextTableFile(name, textKind);
    const bool qvd = !text && LooksLikeQvd(name);
    // Taken before the read: a change during the load counts as a change since it.
    const TFileStamp stamp = FileStampOf(name);
    FPendingWarning.clear();
    try {
        Loaded l;
        l.store->FormatSettings = FormatSettings;
        if (LoadPasses.held)
            l.dd->HoldTasks();
        if (text)
            LoadText(l, name, textKind, partial);
        else if (qvd)
            LoadQvd(l, name, partial);
        else
            LoadQvx(l, name, partial);
        Adopt(l);
    } catch (const std::bad_alloc&) {
        // A QVD needs about its own size in memory; a QVX's or text file's texts take about twice theirs.
        const int64_t need = int64_t(st.st_size) * (qvd ? 1 : 2) / (1024 * 1024) + 1;
        throw EOutOfMemory("Not enough memory to open " + name + ": it needs about " +
                           FormatThousands(double(need), 0, FormatSettings) + " MB");
    } catch (const std::system_error& e) {
        // No thread or mapping could be had: the system is out of memory, not the file at fault.
        throw EOutOfMemory("Not enough memory to open " + name + " (" + e.what() + ")");
    } catch (ELumo& e) {
        e.Prepend(name + ": "); // every load error names the file
        throw;
    }
    ShowStatusText("Done!");
    UpdateProgressStatus();
    FKnownStamp = FLoadedStamp = stamp;
    FLoadedName = name;
    FLoadWarning = FPendingWarning;
    FLoadState = partial ? "Partial Load" : "Full Load";
    FLoadedRows = FDD->RowCount();
    FFileRows = FLoadFileRows;
}

void TQvDocument::LoadQvd(Loaded& l, const std::string& fileName, bool partial)
{
    TQvdFile& q = *l.qvd;
    q.SetFileName(fileName);
    ShowStatusText("Reading Header");
    Pump();
    q.ReadHeader();
    l.xml = q.FileXmlHeader;
    l.tableName = q.TableName;
    ShowStatusText("Reading Values");
    Pump();
    auto progress = [this](const std::string& n, int32_t v, int32_t m) { ReportProgress(n, v, m); };
    q.ReadValuesLUMO(progress);
    TDatArray& dd = *l.dd;
    dd.SetStore(l.store.get(), q.RecordByteSize());
    Pump();
    ShowStatusText("Reading Data");
    FRecordsToLoad = static_cast<int32_t>(std::min<int64_t>(q.NoOfRecords, 1000));
    const int64_t rows = partial ? FRecordsToLoad : q.NoOfRecords;
    FUpdateFrequency = static_cast<int32_t>(std::max<double>(1, std::nearbyint(double(rows) / 10.0)));
    FStatusInfo.Max = rows;
    UpdateProgressStatus();
    Pump();
    dd.ReadingData = true;
    // Not populated: the count pass maps the records' pages when it starts.
    const size_t recordBytes = size_t(rows * dd.RecordByteSize) + QvdRecordPadding;
    q.LoadRecords(
        rows, recordBytes,
        [this, &dd, rows] {
            uint8_t* buffer = dd.PreparePackedRows(rows);
            if (LoadPasses.lengths)
                dd.CalculateLength(); // only needs the dictionaries: it runs while the records are read
            return buffer;
        },
        progress, false);
    FRecords = rows;
    FLoadFileRows = q.NoOfRecords;
    UpdateProgressStatus();
    dd.ReadingData = false;
    if (LoadPasses.counts)
        dd.CountValues();
    Pump();
    q.CloseStreams();
    l.modified = false;
    l.recordsStart = q.DataStart() + q.Offset;
}

void TQvDocument::LoadQvx(Loaded& l, const std::string& fileName, bool partial)
{
    FUpdateFrequency = 5000;
    TQVXFile& x = *l.qvx;
    x.FileName = fileName;
    ShowStatusText("Reading Header");
    Pump();
    x.ReadHeader();
    FQvxSize = FileSizeByName(fileName);
    l.xml = x.XmlHeader();
    l.tableName = x.TableName;
    TColumnStore& q = *l.store;
    q.SetNumberOfFields(x.NumberOfFields());
    for (int32_t i = 0; i < x.NumberOfFields(); ++i) {
        const TQwField& from = x.Fields[size_t(i)];
        TQvdField& f = q.Fields[size_t(i)];
        f.FieldName = from.FieldName;
        f.Values->OwnsData = true;
        // Numbers of a date format are dates; texts stay the texts they are.
        f.Kinds.IsDate = (from.FType == qvFAT_DATE || from.FType == qvFAT_TIME || from.FType == qvFAT_TIMESTAMP) &&
                         from.FieldType != qvQVX_TEXT && from.FieldType != qvQVX_BLOB;
        if (from.HasFieldFormat) { // the file's format goes on to what the table is saved as
            f.FormatFromFile = true;
            f.FType = static_cast<TqvdFieldAttrType>(from.FType);
            f.FTypeName = QvxFieldAttrTypeText(from.FType);
            f.nDec = from.nDec;
            f.UseThou = from.UseThou;
            f.Fmt = from.Fmt;
            f.Dec = from.Dec;
            f.Thou = from.Thou;
        }
        f.InstallDecoder(q.FormatSettings);
    }
    FStatusInfo.Max = 10000;
    TDatArray& dd = *l.dd;
    ShowStatusText("Reading Data");
    dd.SetStore(&q);
    TTrValues rec;
    TDataRecord row(size_t(q.NumberOfFields()), 0);
    int32_t last = 0;
    while (!partial || x.CurrentRecordNo() <= FRecordsToLoad) {
        bool more;
        try {
            more = x.ReadRecord(rec);
        } catch (const ELumo& e) {
            // Rows before the damage are not shown as if they were the whole table.
            throw EFormatError("The QVX file ends early or is damaged after row " +
                               FormatThousands(double(x.CurrentRecordNo() - 1), 0, FormatSettings) + ": " +
                               e.what());
        }
        if (!more)
            break;
        last = x.CurrentRecordNo();
        for (int32_t i = 0; i < q.NumberOfFields() && size_t(i) < rec.size(); ++i)
            row[size_t(i)] = q.AssignFieldValue(i, rec[size_t(i)]);
        dd.SetData(x.CurrentRecordNo() - 1, row);
        FQvxPosition = x.ReadPosition();
        CountQvxRecord();
    }
    FLoadFileRows = last;
    if (partial && x.CurrentRecordNo() == last) {
        // Stopped at the limit: whether rows follow decides whether a save would drop some.
        try {
            if (x.ReadRecord(rec))
                FLoadFileRows = -1;
        } catch (const ELumo&) {
            FLoadFileRows = -1; // the rest is not read, and may be damaged
        }
    }
    if (x.EndMarkMissing())
        FPendingWarning = fileName + " has no end-of-file mark after row " +
                          FormatThousands(double(last), 0, FormatSettings) + "; it may have been cut short";
    for (TQvdField& f : q.Fields)
        f.NoOfSymbols = f.Values->Count(); // what a QVD header would say
    if (LoadPasses.counts)
        dd.CountValues();
    if (LoadPasses.lengths)
        dd.CalculateLength();
    x.CloseStreams();
    FStatusInfo.Max = FStatusInfo.Position = FRecords;
    l.modified = false; // like a QVD load: the table is the file's, so its header is shown as the file's
}

void TQvDocument::LoadText(Loaded& l, const std::string& fileName, TTextKind kind, bool partial)
{
    ShowStatusText("Reading Data");
    FStatusInfo.Max = 10000;
    Pump();
    const TTextLoadResult r =
        ReadTextTable(fileName, kind, TextOptions, *l.store, *l.dd, partial ? FRecordsToLoad : -1, [this](int64_t done, int64_t total) {
            FStatusInfo.Position = total > 0 ? done * 10000 / total : 0;
            if (OnStatus)
                OnStatus(FStatusInfo);
            Pump();
        });
    if (!LoadPasses.counts && !LoadPasses.lengths)
        l.dd->CancelTasks(); // the text reader starts both
    else if (!LoadPasses.lengths)
        l.dd->CancelLengths();
    l.tableName = std::filesystem::path(fileName).stem().string();
    FRecords = r.Rows;
    FLoadFileRows = r.MoreRows ? -1 : r.Rows;
    FPendingWarning = r.Warning;
    FStatusInfo.Max = FStatusInfo.Position = FRecords;
    l.modified = true; // no header of its own: the metadata dialog shows the fields alone
}

// ---------------------------------------------------------------- status

void TQvDocument::ShowStatusText(const std::string& text)
{
    if (OnStatusText)
        OnStatusText(text);
}

void TQvDocument::ReportProgress(const std::string& name, int32_t value, int32_t total)
{
    ShowStatusText(name);
    FStatusInfo.Max = total;
    FStatusInfo.Position = value;
    if (OnStatus)
        OnStatus(FStatusInfo);
    Pump();
}

void TQvDocument::ResetStatusInfo()
{
    FRecords = 0;
    FTimeStart = std::chrono::steady_clock::now();
    FStatusInfo = TStatusInfo{};
    FStatusInfo.Max = FDD ? FDD->RowCount() : 0;
    FStatusInfo.Time = "00:00:00";
    FStatusInfo.RecSec = "0";
    FStatusInfo.Records = "0";
}

void TQvDocument::UpdateProgressStatus()
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - FTimeStart).count();
    double rate = seconds > 0 ? std::trunc(double(FRecords) / seconds * 100.0) / 100.0 : 1.0;
    if (rate > 300000)
        FUpdateFrequency = static_cast<int32_t>(std::max<double>(1, std::nearbyint(rate / 2)));
    FStatusInfo.Rate = rate;
    FStatusInfo.RecSec = FloatToStr(rate, FormatSettings);
    FStatusInfo.Records = std::to_string(FRecords);
    const int64_t total = static_cast<int64_t>(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld%s%02lld%s%02lld", static_cast<long long>(total / 3600 % 24),
                  FormatSettings.TimeSeparator.c_str(), static_cast<long long>(total / 60 % 60),
                  FormatSettings.TimeSeparator.c_str(), static_cast<long long>(total % 60));
    FStatusInfo.Time = buf;
    FStatusInfo.Position = FRecords;
    if (OnStatus)
        OnStatus(FStatusInfo);
}

void TQvDocument::UpdateQvxProgressStatus()
{
    UpdateProgressStatus();
    FStatusInfo.Max = 10000;
    FStatusInfo.Position =
        FQvxSize > 0 ? static_cast<int64_t>(std::nearbyint(double(FQvxPosition) / double(FQvxSize) * 10000.0)) : 0;
    if (OnStatus)
        OnStatus(FStatusInfo);
}

std::string TQvDocument::RateText() const { return FormatThousands(FStatusInfo.Rate, 2, FormatSettings); }

std::string TQvDocument::RecordsText() const { return FormatThousands(double(FRecords), 0, FormatSettings); }

void TQvDocument::CountQvxRecord()
{
    ++FRecords;
    if (FUpdateFrequency > 0 && FRecords % FUpdateFrequency == 0) {
        UpdateQvxProgressStatus();
        Pump();
    }
}

} // namespace lumo
