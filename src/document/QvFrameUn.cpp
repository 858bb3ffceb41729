#include "document/QvFrameUn.h"

#include <QAction>
#include <QDesktopServices>
#include <QInputDialog>
#include <QLineEdit>
#include <QUrl>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <vector>

#include "document/FrameBusy.h"
#include "document/QvGridView.h"
#include "document/QvTableModel.h"
#include "guishared/TextCollation.h"
#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "foundation/moxtools.h"
#include "guishared/LoadQueue.h"
#include "guishared/LumoSettings.h"
#include "metadata/FieldPropDlgUn.h"
#include "metadata/MetadataUn.h"
#include "model/TableProfile.h"
#include "foundation/SystemMemory.h"
#include "metadata/SizeDlgUn.h"
#include "tools/dlgConfirmReplace.h"
#include "tools/dlgSearch.h"

using namespace lumo;

// The position in this list is the key shared with SaveExtensions(): a chosen filter travels as
// its index, so both lists must keep the same order and length. Index 8, for example, is JSON
// Lines here and ".jsonl" there.
const QStringList& TQvFrame::SaveFilters()
{
    static const QStringList f = {"QlikView QVD File (*.qvd)", "QlikView QVX File (*.qvx)", "Text File (*.txt)",
                                  "Excel File (xls) (*.xls)",  "Excel File (xlsx) (*.xlsx)", "SQL Insert (*.sql)",
                                  "XML File (*.xml)",          "CSV File (*.csv)",           "JSON Lines (*.jsonl *.ndjson)",
                                  "JSON File (*.json)",        "Parquet File (*.parquet)",   "SQLite Database (*.sqlite *.db)"};
    return f;
}

// One extension for each filter, the one added to a name typed without a known one. The second
// patterns of two filters, .ndjson and .db, have no entry here, and AskSaveName accepts them
// separately.
const QStringList& TQvFrame::SaveExtensions()
{
    static const QStringList e = {".qvd", ".qvx", ".txt", ".xls", ".xlsx", ".sql", ".xml",
                                  ".csv", ".jsonl", ".json", ".parquet", ".sqlite"};
    return e;
}

TQvFrame::TQvFrame(const TLumoOptions* options, TLumoSettings* settings, QWidget* parent)
    : QWidget(parent), FDoc(std::make_unique<TQvDocument>()), FOptions(options), FSettings(settings)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    CreateToolBar(layout);
    CreateGrid();
    layout->addWidget(FGrid, 1);
    CreateStatusBar();
    layout->addWidget(FStatusBar);
    SetDefaultDialogs();
    ConnectCommands();
    ConnectGrid();
    ConnectDocument();
    FModel->SetLocale(QLocale());
    FDoc->TextOptions.DateFormat = LocaleDatePattern();
    // On two cores the passes would take the cores from the first paint of a large table.
    FDoc->LoadPasses.held = true;
    tbPartial->setChecked(FOptions ? FOptions->PartialLoad : false);
    ResetGridLayout();
}

void TQvFrame::CreateGrid()
{
    FModel = new TQvTableModel(*FDoc, this);
    FGrid = new TQvGridView(this);
    // The delegate gets a function instead of a value, so the option is read when the function is
    // called and a later change of it counts. Without options, nulls are shown.
    FGrid->setItemDelegate(new TNullDelegate([this] { return !FOptions || FOptions->ShowNulls; }, FGrid));
    FGrid->setObjectName("Grid");
    FGrid->setModel(FModel);
    CreateGridMenu();
    CreateViewMenus();
    CreateUndoActions();
    FModel->SetTextOrder(DesktopTextOrder());
}

// The dialogs as the desktop shows them; tests put their own answers in.
void TQvFrame::SetDefaultDialogs()
{
    AskOpenFileName = [this] {
        return QFileDialog::getOpenFileName(this, "Open", QFileInfo(Filename()).absolutePath(),
                                            "QlikView Files (*.qvd *.qvx);;Text Tables (*.csv *.tsv *.txt *.jsonl *.ndjson);;All Files (*)");
    };
    AskSaveFileName = [this](int& filterIndex) {
        QString selected = SaveFilters().value(0);
        const QString name = QFileDialog::getSaveFileName(this, "Save As", Filename(), SaveFilters().join(";;"),
                                                          &selected);
        // indexOf gives -1 when the dialog returns a filter text that is not in the list; the
        // lower bound of 0 turns that into the first filter, QVD.
        filterIndex = std::max<int>(0, int(SaveFilters().indexOf(selected)));
        return name;
    };
    ShowError = [this](const QString& m) { QMessageBox::critical(this, QApplication::applicationDisplayName(), m); };
    ShowWarning = [this](const QString& m) { QMessageBox::warning(this, QApplication::applicationDisplayName(), m); };
    AskYesNo = [this](const QString& q) {
        return QMessageBox::warning(this, QApplication::applicationDisplayName(), q,
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    AskSaveChanges = [this](const QString& q) {
        switch (QMessageBox::warning(this, QApplication::applicationDisplayName(), q,
                                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                     QMessageBox::Save)) {
        case QMessageBox::Save:
            return saSave;
        case QMessageBox::Discard:
            return saDiscard;
        // Escape and closing the box arrive here as Cancel, so leaving the question unanswered
        // discards nothing.
        default:
            return saCancel;
        }
    };
    ShowFieldMetadata = [](TFieldPropDlgFrm& d) { d.exec(); };
    ExecSearchDialog = [](TqSearchDialog& d) { return d.exec(); };
    ExecConfirmReplace = [](TConfirmReplaceDialog& d) { return d.exec(); };
    ShowMetadata = [](TMetadataDlgFrm& d) { d.exec(); };
    ExecSizeDialog = [](TSizeDlgFrm& d) { return d.exec(); };
    FreeMemory = [] { return AvailableMemory(); };
    AskText = [this](const QString& caption, QString& text) {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, caption, QString(), QLineEdit::Normal, text, &ok);
        if (ok)
            text = answer;
        return ok;
    };
    ShowAbout = [this] {
        QMessageBox::about(this, "About Box",
                           QApplication::applicationDisplayName() + "\nVersion: " + QApplication::applicationVersion());
    };
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

void TQvFrame::ConnectCommands()
{
    // The donation page is a setting; without one there is nothing to show.
    tbDonate->setVisible(FSettings && !FSettings->DonateAddress().isEmpty());
    connect(tbOpen, &QAction::triggered, this, &TQvFrame::OpenCmd);
    connect(tbRefresh, &QAction::triggered, this, &TQvFrame::ReloadCmd);
    connect(tbPartial, &QAction::triggered, this, &TQvFrame::PartialCmd);
    connect(tbAddTab, &QAction::triggered, this, [this] { emit newTabRequested(); });
    connect(tbSave, &QAction::triggered, this, &TQvFrame::SaveCmd);
    connect(tbSaveAs, &QAction::triggered, this, &TQvFrame::SaveAsCmd);
    connect(tbAutoFormat, &QAction::triggered, this, &TQvFrame::FitToContent);
    connect(actFieldMetadata, &QAction::triggered, this, &TQvFrame::FieldMetadataCmd);
    connect(tbFind, &QAction::triggered, this, &TQvFrame::SearchCmd);
    connect(tbReS, &QAction::triggered, this, &TQvFrame::ReplaceCmd);
    connect(rbRepeatSearch, &QAction::triggered, this, &TQvFrame::RepeatSearchCmd);
    connect(actMetadata, &QAction::triggered, this, &TQvFrame::MetadataCmd);
    const std::pair<QAction*, void (TQvFrame::*)()> commands[] = {
        {tbCopy, &TQvFrame::CopyCmd},
        {tbCut, &TQvFrame::CutCmd},
        {tbPaste, &TQvFrame::PasteCmd},
        {tbAddRow, &TQvFrame::AddRowCmd},
        {tbDeleteRows, &TQvFrame::DeleteRowsCmd},
        {tbInsertColumn, &TQvFrame::InsertColumnCmd},
        {tbDeleteColumns, &TQvFrame::DeleteColumnsCmd},
        {tbMark, &TQvFrame::MarkCmd},
        {tbUnMark, &TQvFrame::UnMarkCmd},
        {tbExcelExport, &TQvFrame::ExcelCmd},
        {tbAbout, &TQvFrame::AboutCmd},
        {tbHelp, &TQvFrame::HelpCmd},
        {tbDonate, &TQvFrame::DonateCmd},
    };
    for (const auto& [a, command] : commands)
        connect(a, &QAction::triggered, this, command);
    // Queued, so the error box opens after the model's edit call has returned and not in the
    // middle of it.
    connect(FModel, &TQvTableModel::editFailed, this, [this](const QString& m) { ShowError(m); },
            Qt::QueuedConnection);
    connect(FModel, &TQvTableModel::tableEdited, this, [this] {
        SetEdited(true);
        CurrentCellChanged(); // the description follows the new value
    });
}

// What the grid reports: a row to append, a field renamed, a column moved, the current cell.
void TQvFrame::ConnectGrid()
{
    connect(FGrid, &TQvGridView::appendRowRequested, this, [this] {
        if (!LoadingData())
            FModel->AppendRow();
    });
    // A new name is refused when it is blank or when another column has exactly the same name,
    // with case counting. The column itself is left out of the comparison, so confirming an
    // unchanged name raises no error. Trimming serves only the blank test: the name is passed on
    // with its spaces.
    connect(FGrid, &TQvGridView::fieldRenamed, this, [this](int c, const QString& n) {
        if (LoadingData())
            return;
        if (n.trimmed().isEmpty()) {
            ShowError("A field name cannot be empty.");
            return;
        }
        const TDatArray& dd = FDoc->DD();
        for (int other = 0; other < dd.FieldsCount(); ++other)
            if (other != c && QString::fromStdString(dd.FieldName(other)) == n) {
                ShowError(QString("The table has a field named %1 already.").arg(n));
                return;
            }
        FModel->RenameField(c, n);
    });
    // The move goes through the history, not straight to the table. The widths are read before the
    // model is reset and set again after it, because the grid knows them by position and not by
    // field.
    connect(FGrid, &TQvGridView::columnMoved, this, [this](int from, int to) {
        if (LoadingData())
            return;
        // The widths travel with their columns.
        std::vector<int> widths = ColumnWidths();
        // Here "to" is the place after the column has been taken out. With widths 50, 80, 120 and
        // a move from 0 to 2, erasing leaves 80, 120 and inserting at 2 gives 80, 120, 50. The
        // range test keeps both iterators inside the vector.
        if (from >= 0 && to >= 0 && from < int(widths.size()) && to < int(widths.size())) {
            const int moved = widths[size_t(from)];
            widths.erase(widths.begin() + from);
            widths.insert(widths.begin() + to, moved);
        }
        FDoc->History().MoveColumn(from, to);
        FDoc->FModifiedData = true;
        SetEdited(true);
        FModel->Reset();
        SetColumnWidths(widths);
        ResetGridLayout();
        FGrid->setCurrentIndex(FModel->index(0, to));
    });
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, &TQvFrame::CurrentCellChanged);
    // A cell the user selects is where Repeat Search goes on, testing that cell first.
    connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& cur) {
        // While a search walk runs, a change of the current cell must not overwrite the walk's own
        // position. An invalid index, as after a model reset, leaves the position as it was.
        if (FWalking || !cur.isValid())
            return;
        // The grid's row counts within the page shown, so it is turned into a row of the whole
        // view before it is kept.
        FFoundY = FModel->ViewRow(cur.row());
        FFoundX = cur.column();
    });
}

// The document's status reaches the panels; the file on disk is watched.
void TQvFrame::ConnectDocument()
{
    // repaint() draws the text at once; update() would wait for the event loop, which long work on
    // this thread may not reach in time.
    FDoc->OnStatusText = [this](const std::string& s) {
        FPanels[spStatus]->setText(QString::fromStdString(s));
        FPanels[spStatus]->repaint();
    };
    FDoc->OnStatus = [this](const TStatusInfo& s) { ShowStatus(s); };
    // This lets clicks and timers in while the document works, so a command can arrive in the
    // middle of a load. The LoadingData() and Busy() tests in the commands exist for that.
    FDoc->ProcessMessages = [] { QCoreApplication::processEvents(); };
    FDoc->FormatSettings = ToolsFormatSettings();
    // Another program may rewrite the file while it is open (a reload job on a share): look
    // every two seconds; a stat is all it costs.
    auto* watch = new QTimer(this);
    watch->setInterval(2000);
    connect(watch, &QTimer::timeout, this, &TQvFrame::CheckFileOnDisk);
    watch->start();
}

void TQvFrame::CreateStatusBar()
{
    FStatusBar = new QStatusBar(this);
    FStatusBar->setObjectName("StatusBar");
    FStatusBar->setSizeGripEnabled(false);
    const char* initial[spCount] = {"Search", "00:00:00", "0", "0", "", "", "Not Loaded", ""};
    const char* hints[spCount] = {"", "Time Taken", "Records Per Second", "Records Loaded", "", "", "", ""};
    const int widths[spCount] = {180, 70, 90, 90, 0, 0, 90, 0};
    // The three arrays and FPanels are indexed by TStatusPanel, so a new panel needs an entry in
    // each. A width of 0 means that no minimum is set.
    for (int i = 0; i < spCount; ++i) {
        FPanels[i] = new QLabel(initial[i], FStatusBar);
        FPanels[i]->setObjectName(QString("Panel%1").arg(i));
        FPanels[i]->setToolTip(hints[i]);
        if (widths[i])
            FPanels[i]->setMinimumWidth(widths[i]);
        if (i == spNumLock || i == spCapsLock) {
            // The label is still created, so the later panels keep their numbers and FPanels has
            // no empty slot.
            FPanels[i]->hide(); // no lock-key indicators on this platform
            continue;
        }
        FStatusBar->addWidget(FPanels[i], i == spDescription ? 1 : 0);
    }
    FProgress = new QProgressBar(FStatusBar);
    FProgress->setObjectName("Progress");
    FProgress->setMaximumWidth(160);
    FProgress->setTextVisible(true);
    FStatusBar->addPermanentWidget(FProgress);
}

// Members are destroyed before QWidget deletes its children, so FDoc goes while the grid and model
// still exist. Taking the model from the grid first keeps the grid from asking for cells of a
// document that is gone.
TQvFrame::~TQvFrame() { FGrid->setModel(nullptr); }

// Announces the name at once and loads nothing. OpenFile sets the name on the document directly,
// because there the signal has to wait for a successful load.
void TQvFrame::SetFilename(const QString& name)
{
    FDoc->SetFilename(name.toStdString());
    emit changeFile(name);
}

void TQvFrame::ShowStatus(const TStatusInfo& s)
{
    FPanels[spTime]->setText(QString::fromStdString(s.Time));
    FPanels[spRate]->setText(QString::fromStdString(FDoc->RateText()));
    FPanels[spRecords]->setText(QString::fromStdString(FDoc->RecordsText()));
    // The progress bar holds ints: large counts are scaled down together.
    int64_t max = s.Max, pos = s.Position;
    // Halving both numbers keeps their ratio. A maximum of 10,000,000,000 with position
    // 5,000,000,000 takes three halvings to 1,250,000,000 and 625,000,000, which is still half.
    while (max > INT32_MAX) {
        max /= 2;
        pos /= 2;
    }
    // A maximum of 0 would turn the bar into Qt's moving busy indicator, so it is at least 1. The
    // position is clamped to the same range because QProgressBar ignores a value outside it.
    FProgress->setMaximum(int(std::max<int64_t>(max, 1)));
    FProgress->setValue(int(std::clamp<int64_t>(pos, 0, std::max<int64_t>(max, 1))));
    for (QWidget* w : {static_cast<QWidget*>(FPanels[spTime]), static_cast<QWidget*>(FPanels[spRate]),
                       static_cast<QWidget*>(FPanels[spRecords]), static_cast<QWidget*>(FProgress)})
        w->repaint();
}

void TQvFrame::ResetGridLayout()
{
    FGrid->viewport()->update();
    FGrid->setFocus();
}

bool TQvFrame::LoadData(const QString& fileName)
{
    if (fileName.isEmpty() || LoadingData())
        return false;
    const TLoadQueue::TBusy busy;
    try {
        FDoc->LoadData(fileName.toStdString(), tbPartial->isChecked());
    } catch (const ECancelled&) {
        FPanels[spStatus]->setText("Load cancelled"); // the tab keeps what it showed
        return false;
    } catch (const std::exception& e) {
        FModel->Reset();
        FPanels[spStatus]->setText("Load failed");
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    FHiddenFields.clear(); // a new table: its field numbers mean other fields
    FModel->ResetNewTable();
    SetEdited(false);
    FSearchField = "All";
    ResetGridLayout();
    FPanels[spLoadState]->setText(QString::fromStdString(FDoc->LoadState()));
    if (!FOptions || FOptions->AutoFormatGrid)
        FitWhenLengthsReady();
    if (FModel->rowCount() > 0 && FModel->columnCount() > 0)
        FGrid->setCurrentIndex(FModel->index(0, 0));
    FGrid->viewport()->repaint();
    FDoc->DD().StartHeldTasks();
    CurrentCellChanged();
    if (!FDoc->LoadWarning().empty()) // the table is shown first: the warning is about it
        ShowWarning(QString::fromStdString(FDoc->LoadWarning()));
    return true;
}

std::vector<int> TQvFrame::ColumnWidths() const
{
    std::vector<int> widths;
    for (int c = 0; c < FModel->columnCount(); ++c)
        widths.push_back(FGrid->columnWidth(c));
    return widths;
}

// Stops at the shorter of the list and the model, so a list taken before the column count changed
// can still be applied; columns past its end keep their width.
void TQvFrame::SetColumnWidths(const std::vector<int>& widths)
{
    for (int c = 0; c < int(widths.size()) && c < FModel->columnCount(); ++c)
        FGrid->setColumnWidth(c, widths[size_t(c)]);
}

// The signal goes out only on a real change: a hundred edits after a save announce the edited
// state once.
void TQvFrame::SetEdited(bool edited)
{
    if (FEdited == edited)
        return;
    FEdited = edited;
    emit editedChanged(edited);
}

bool TQvFrame::ConfirmPartialSave()
{
    const int64_t inFile = FDoc->FileRows(), rows = FDoc->DD().RowCount();
    if (!FDoc->PartiallyLoaded())
        return true;
    const QLocale l;
    // A negative count means the file's total is not known. The rows loaded are then a lower
    // bound, and the question says, for instance, "more than 1,000".
    const QString fileRows = inFile >= 0 ? l.toString(qlonglong(inFile))
                                         : QString("more than %1").arg(l.toString(qlonglong(FDoc->LoadedRows())));
    // The three texts go into a single arg() call, which fills all places in one pass. With
    // chained calls, a file name holding "%3" would itself be filled in.
    return AskYesNo(QString("The file was only partually loaded, continue?\n\nThe saved file will hold %1 rows; "
                            "%2 has %3.")
                        .arg(l.toString(qlonglong(rows)), QFileInfo(Filename()).fileName(), fileRows));
}

// An unedited table passes without a question. SaveCmd returns no result, so the edited flag tells
// how it went: SaveToFile clears it only after the file has been written.
bool TQvFrame::ConfirmDiscard()
{
    if (!FEdited)
        return true;
    const QString name = Filename().isEmpty() ? QString("the new table") : QFileInfo(Filename()).fileName();
    switch (AskSaveChanges(QString("Save changes to %1?").arg(name))) {
    case saSave:
        SaveCmd();
        return !FEdited; // a save that failed or was refused keeps the tab
    case saDiscard:
        return true;
    default:
        return false;
    }
}

// If the tab shows a.qvd and b.qvd fails to load, the document is named a.qvd again and changeFile
// is not sent.
bool TQvFrame::OpenFile(const QString& fileName)
{
    // The name is announced (caption, recent list) only once the file has loaded.
    const std::string previous = FDoc->Filename();
    FDoc->SetFilename(fileName.toStdString());
    if (LoadData(fileName)) {
        emit changeFile(fileName);
        return true;
    }
    FDoc->SetFilename(previous);
    return false;
}

// Unsaved changes are settled before the file dialog opens. The job runs later, so it captures the
// chosen name by value.
void TQvFrame::OpenCmd()
{
    if (LoadingData() || !ConfirmDiscard())
        return;
    const QString name = AskOpenFileName();
    if (name.isEmpty())
        return;
    TLoadQueue::Instance().Post([this, name] { OpenFile(name); }, this);
}

void TQvFrame::ReloadCmd()
{
    if (LoadingData() || Filename().isEmpty() || !ConfirmDiscard())
        return;
    // The name is read when the job runs, not when it is posted, so the job loads whatever file
    // the tab has by then.
    TLoadQueue::Instance().Post([this] { LoadData(Filename()); }, this);
}

void TQvFrame::PartialCmd()
{
    if (LoadingData())
        return;
    if (Filename().isEmpty())
        return; // the button only sets how the next file loads
    if (!ConfirmDiscard()) {
        // The button has already flipped when triggered arrives, so a refusal has to flip it back.
        // setChecked does not send triggered, so this command is not entered again.
        tbPartial->setChecked(!tbPartial->isChecked());
        return;
    }
    TLoadQueue::Instance().Post([this] { LoadData(Filename()); }, this);
}

// Checks the field names, writes the file, and only then marks the history and the tab as saved.
// An exception from the write leaves the table edited, which ConfirmDiscard relies on.
bool TQvFrame::SaveToFile(const QString& fileName)
{
    int column = -1;
    std::string message;
    if (!FDoc->CheckFieldNames(&column, &message)) {
        // Takes the user to the column the check complained about, staying in the current row, or
        // in the first row when there is no current cell.
        FGrid->setCurrentIndex(FModel->index(FGrid->currentIndex().isValid() ? FGrid->currentIndex().row() : 0, column));
        ShowError(QString::fromStdString(message));
        return false;
    }
    // Bound to FBusy for the rest of the function, so that Busy() keeps the two-second file check
    // from asking about a file that is just being written.
    const TFrameBusy busy(FBusy);
    try {
        // Without options a backup is requested.
        FDoc->SaveToFile(fileName.toStdString(), FOptions ? FOptions->Backup : true);
    } catch (const std::exception& e) {
        ShowError(QString::fromUtf8(e.what()));
        return false;
    }
    FPanels[spLoadState]->setText(QString::fromStdString(FDoc->LoadState()));
    FDoc->History().MarkSaved();
    SetEdited(false);
    return true;
}

QString TQvFrame::PartialNote() const
{
    if (!FDoc->PartiallyLoaded())
        return {};
    const TFormatSettings& fs = ToolsFormatSettings();
    const QString loaded = QString::fromStdString(FormatThousands(double(FDoc->DD().RowCount()), 0, fs));
    if (FDoc->FileRows() < 0)
        return QString("first %1 rows of a larger file").arg(loaded);
    return QString("first %1 of %2 rows")
        .arg(loaded, QString::fromStdString(FormatThousands(double(FDoc->FileRows()), 0, fs)));
}

// Handles two cases: a file cut short, where the lost rows can be deleted, and a file changed in
// another way, where a reload is offered. It does nothing while the tab is busy, while its own
// question is open, or when the document reports no change.
void TQvFrame::CheckFileOnDisk()
{
    if (Busy() || FAskingAboutFile || !FDoc->FileChangedOnDisk())
        return;
    // The question box runs its own event loop, so the watch timer keeps firing behind it. Without
    // this flag, each tick could open another box.
    FAskingAboutFile = true;
    // The row count is read before NoticeCut, so the message compares the table as it stood with
    // the rows found intact. A negative result means the file was not cut, and the general
    // question follows.
    const int64_t rows = FDoc->DD().RowCount(), intact = FDoc->NoticeCut();
    if (intact >= 0) {
        FModel->Reset(); // the lost rows show as lost at once
        const TFormatSettings& fs = ToolsFormatSettings();
        const auto n = [&fs](int64_t v) { return QString::fromStdString(FormatThousands(double(v), 0, fs)); };
        const bool drop = AskYesNo(
            QString("%1 was cut short by another program since it was opened: %2 of its %3 rows are intact; the "
                    "lost rows show empty and marked.\n\nDelete the lost rows, so that the intact rows can be "
                    "saved? (No keeps them as they are; Copy takes the intact rows.)")
                .arg(Filename(), n(intact), n(rows)));
        FAskingAboutFile = false;
        FDoc->AcknowledgeFileChange();
        if (drop) {
            FDoc->DD().DeleteLostRows();
            FDoc->History().Clear(false); // not undone: the lost rows' bytes are gone
            AfterStructureChange();
        }
        return;
    }
    QString question = QString("%1 was changed by another program since it was opened.").arg(Filename());
    if (FDoc->TableMayMixVersions())
        question += "\n\nThe table reads parts of the file as it is on disk, so it may now mix both versions "
                    "and cannot be saved until the file is opened again.";
    const bool reload = AskYesNo(question + "\n\nReload it? (No keeps the table as it is.)");
    FAskingAboutFile = false;
    // Acknowledged for either answer and before the reload, since ReloadCmd may ask about unsaved
    // changes and be refused there.
    FDoc->AcknowledgeFileChange(); // asked once per change
    if (reload)
        ReloadCmd();
}

void TQvFrame::SaveCmd()
{
    if (LoadingData())
        return;
    // Runs before the write, so the user hears of another program's change before this save
    // replaces it.
    CheckFileOnDisk();
    if (!ConfirmPartialSave())
        return;
    if (Filename().isEmpty()) {
        SaveAsCmd();
        return;
    }
    SaveToFile(Filename());
}

QString TQvFrame::AskSaveName()
{
    int filter = 0;
    QString name = AskSaveFileName(filter);
    if (name.isEmpty())
        return name;
    // A name typed with a known extension says the kind; otherwise the chosen filter does.
    const QString typed = QString::fromStdString(ExtractFileExtLower(name.toStdString()));
    // With filter 7 chosen, "sales" becomes "sales.csv", while "sales.json" stays as typed
    // whatever the filter. An extension outside the lists does not count as a kind, so the
    // filter's extension is applied.
    if (!SaveExtensions().contains(typed) && typed != ".ndjson" && typed != ".db")
        name = QString::fromStdString(ChangeFileExt(name.toStdString(), SaveExtensions().value(filter).toStdString()));
    return name;
}

void TQvFrame::SaveAsCmd()
{
    if (LoadingData())
        return;
    CheckFileOnDisk();
    int column = -1;
    std::string message;
    // SaveToFile makes the same check, but doing it here spares the user choosing a name for a
    // table that cannot be written yet.
    if (!FDoc->CheckFieldNames(&column, &message)) {
        FGrid->setCurrentIndex(FModel->index(0, column));
        ShowError(QString::fromStdString(message));
        return;
    }
    if (!ConfirmPartialSave())
        return;
    const QString name = AskSaveName();
    if (name.isEmpty())
        return;
    if (!SaveToFile(name))
        return;
    const TExportKind kind = ExportKindOf(name.toStdString());
    // Only QVD and QVX files are opened in the tab afterwards. After the other kinds, the tab
    // keeps its table and its file name.
    if (kind == ekQvd || kind == ekQvx) {
        // The tab shows the file just written, fully loaded.
        tbPartial->setChecked(false);
        // OpenFile ends in LoadData, which reads the Partial button; it was cleared above so that
        // the new file is read whole.
        TLoadQueue::Instance().Post([this, name] { OpenFile(name); }, this);
    }
}

void TQvFrame::FitToContent()
{
    if (LoadingData())
        return;
    TDatArray& dd = FDoc->DD();
    const QFontMetrics fm(FGrid->font());
    for (int c = 0; c < dd.FieldsCount(); ++c) {
        // The width is measured in zeros, one more than the longest text and capped: a longest
        // text of 30 gives 31 zeros, one of 500 gives 121, so a single long value cannot push the
        // other columns far off the screen.
        const int chars = std::min(dd.LongestText(c), 120) + 1;
        FGrid->setColumnWidth(c, fm.horizontalAdvance(QString(chars, QChar('0'))) + 1 + 2 + 8);
    }
    FPanels[spStatus]->setText("Done!");
}

void TQvFrame::FitWhenLengthsReady()
{
    // The longest texts of a big table are still being measured in the background: show the
    // rows now and fit the columns once the measure is in, instead of waiting for it.
    if (FDoc->DD().LengthsReady()) {
        FitToContent();
        return;
    }
    auto* timer = new QTimer(this);
    timer->setInterval(50);
    // The address only identifies the table and is compared, not followed, because the table it
    // points to may have been replaced by the time the timer fires.
    const TDatArray* table = &FDoc->DD();
    connect(timer, &QTimer::timeout, this, [this, timer, table] {
        if (&FDoc->DD() != table) { // another load replaced the table meanwhile
            timer->deleteLater();
            return;
        }
        // Not ready yet: the timer keeps running and looks again 50 ms later.
        if (LoadingData() || !FDoc->DD().LengthsReady())
            return;
        // deleteLater, since the timer is the sender of the signal being handled and must outlive
        // this call.
        timer->deleteLater();
        FitToContent();
    });
    timer->start();
}

void TQvFrame::CurrentCellChanged()
{
    // The table may be half replaced during a load, so its cells are not read; LoadData calls this
    // again once it has finished.
    if (LoadingData())
        return;
    const QModelIndex cur = FGrid->currentIndex();
    if (!cur.isValid() || FDoc->DD().RowCount() == 0)
        return;
    // The cell's table row: the grid shows a page of the sorted or filtered view.
    const int64_t row = FModel->TableRow(FModel->ViewRow(cur.row()));
    FPanels[spDescription]->setText(QString::fromStdString(FDoc->DD().GetMetaData(row, cur.column())));
}

void TQvFrame::FieldMetadataCmd()
{
    if (LoadingData())
        return;
    const QModelIndex cur = FGrid->currentIndex();
    // The grid's current row can lie past the last row of the view, and TableRow would then have
    // no table row to give, so this is tested before the dialog is filled.
    if (!cur.isValid() || FDoc->DD().RowCount() == 0 || FModel->ViewRow(cur.row()) >= FModel->ViewRows())
        return;
    TFieldPropDlgFrm dialog(this, FSettings ? &FSettings->Machine() : nullptr);
    dialog.Fill(FDoc->DD(), FModel->TableRow(FModel->ViewRow(cur.row())), cur.column());
    ShowFieldMetadata(dialog);
}

void TQvFrame::MetadataCmd()
{
    if (LoadingData())
        return;
    TDatArray& dd = FDoc->DD();
    const TFP& fields = dd.CountedFields(); // the statistics need the counts
    // Asked after CountedFields(), because a failure of the counting is known only once it has
    // been tried. The dialog is not opened with incomplete counts.
    if (dd.TasksFailed()) {
        ShowError(QString("Not enough memory to count the values of %1").arg(Filename()));
        return;
    }
    TMetadataDlgFrm dialog(this, FSettings);
    dialog.PartialNote = PartialNote();
    // Handed over as a function, so the profile is computed only if the dialog asks for it.
    dialog.ProfileSource = [this] { return ProfileTable(*FDoc); };
    dialog.TableName = QString::fromStdString(FDoc->TableName);
    dialog.FileName = Filename();
    // The dialog takes a 32-bit row count, so a larger one is capped instead of wrapping to a
    // wrong or negative number: 3,000,000,000 rows are passed as 2,147,483,647.
    dialog.Prepare(QString::fromStdString(FDoc->FXML), fields, FDoc->FModifiedData,
                   int32_t(std::min<int64_t>(dd.RowCount(), INT32_MAX)));
    ShowMetadata(dialog);
}
