#pragma once
// One document tab: a toolbar, the grid over the document's table, and a status bar with the
// load and save figures.
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "model/QvDocument.h"

class QAction;
class QLabel;
class QProgressBar;
class QStatusBar;
class QToolBar;
class TQvGridView;
class TQvTableModel;
class TLumoSettings;
struct TLumoOptions;
class TqSearchDialog;
class QUrl;
class TConfirmReplaceDialog;

// The answers to "Save changes to FILE?".
enum TSaveAnswer { saSave, saDiscard, saCancel };

// How a replace walk answers its confirmation: never asked yet, one cell, or every cell.
enum TReplaceAction { raCancel, raSkip, raReplace, raReplaceAll };

// The status bar's panels, by their place in it.
enum TStatusPanel {
    spStatus = 0,      // what the tab is doing: "Reading Data", "Searching", "Done!"
    spTime = 1,        // time taken
    spRate = 2,        // records per second
    spRecords = 3,     // records loaded
    spNumLock = 4,     // lock-key indicators, hidden on this platform
    spCapsLock = 5,
    spLoadState = 6,   // "Not Loaded", "Partial Load", "Full Load"
    spDescription = 7, // the current cell's type and value
    spCount = 8
};

class TQvFrame : public QWidget {
    Q_OBJECT
public:
    // options: the live options of the application (may be null in tests: defaults apply).
    explicit TQvFrame(const TLumoOptions* options = nullptr, TLumoSettings* settings = nullptr,
                      QWidget* parent = nullptr);
    ~TQvFrame() override;

    lumo::TQvDocument& Document() { return *FDoc; }
    TQvTableModel* Model() const { return FModel; }
    TQvGridView* Grid() const { return FGrid; }
    QString Filename() const { return QString::fromStdString(FDoc->Filename()); }
    void SetFilename(const QString& name);
    bool LoadingData() const { return FDoc->LoadingData(); }
    // A load, save or long command runs and lets events in.
    bool Busy() const { return LoadingData() || FBusy; }
    // Stops a running load at its next step; the tab keeps what it showed.
    void CancelLoad() { FDoc->CancelLoad(); }
    // Loads a file into the tab; a failure is shown and leaves the previous table as it was.
    // Returns whether the file loaded.
    bool LoadData(const QString& fileName);
    // Gives the tab a file and loads it; on failure the tab keeps its previous file name, so a
    // later Save cannot write the old table over the file that failed to open.
    bool OpenFile(const QString& fileName);
    // The table changed since it was loaded or saved.
    bool Edited() const { return FEdited; }
    void SetEdited(bool edited);
    // True when there is nothing unsaved to lose, or the user saved it or agrees to lose it.
    bool ConfirmDiscard();

    // ---- commands ----
    void OpenCmd();
    void ReloadCmd();
    void PartialCmd();
    void SaveCmd();
    void SaveAsCmd();
    void FitToContent();
    // Fits the columns as soon as the longest texts are known, without blocking.
    void FitWhenLengthsReady();
    void FieldMetadataCmd();
    // Search (Ctrl+F), Replace (Ctrl+R) and Repeat Search (F3).
    void SearchCmd() { RunSearchDialog(false); }
    void ReplaceCmd() { RunSearchDialog(true); }
    void RepeatSearchCmd();
    // Editing commands on the grid's selection.
    void CopyCmd();
    void CutCmd();
    void PasteCmd();
    void AddRowCmd();
    void DeleteRowsCmd();
    void InsertColumnCmd();
    void DeleteColumnsCmd();
    void ChangeSizeCmd();
    // Undo (Ctrl+Z) and Redo (Ctrl+Y) of the table's changes (QvFrameUndo.cpp).
    void UndoCmd();
    void RedoCmd();
    // Compares the table with a second file (optionally by key fields) and opens the result.
    void CompareWithCmd();
    // Asks before a Change Size that adds very many rows or columns; refuses one memory cannot hold.
    bool ConfirmGrowth(int64_t addRows, int64_t addColumns);
    void RenameTableCmd();
    void SelectAllCmd();
    void MarkCmd();
    void UnMarkCmd();
    // What the grid shows (the view's rows, the columns not hidden) in the desktop's spreadsheet
    // program, through a temporary workbook.
    void ExcelCmd();
    void AboutCmd();
    void HelpCmd();
    void DonateCmd();
    // Where Help leads: the user guide, unless the main window says otherwise.
    static QString HelpLocation();
    static void SetHelpLocation(const QString& location);
    void MetadataCmd();
    // "first 1,000 of 18,484 rows" while the table holds only the first rows of its file, else empty.
    QString PartialNote() const;
    // Tells the user when another program changed the tab's file, once per change, and offers
    // to reload it; runs every two seconds and before every save.
    void CheckFileOnDisk();
    // Writes the table to a file, reporting failures; true when written.
    bool SaveToFile(const QString& fileName);

    // ---- the view: sort, filter, hidden columns (column -1: the current cell's) ----
    // The table is never reordered: the grid shows its rows in another order, or some of them.
    void SortCmd(int column, bool descending);
    void OriginalOrderCmd();
    // The current cell's value: only rows holding it, or every row but those.
    void FilterByValueCmd(bool exclude);
    // Asks for a pattern (as Search matches it) and keeps the rows whose value matches.
    void FilterFieldCmd(int column);
    void ShowMarkedRowsCmd();
    void ClearFiltersCmd();
    // Hidden columns stay in the table and in Save and Save As; the grid, copies and the outputs
    // of what is shown (Save in View Order, Excel) leave them out.
    void HideColumnCmd(int column);
    void ShowAllColumnsCmd();
    // Save As for the rows shown, in the order shown, without hidden columns; asks first when a
    // filter hides rows or columns are hidden. The tab keeps its table and file (an output of the
    // view, not a save of the table).
    void SaveInViewOrderCmd();
    // "12,345 of 10,000,000 rows" while filters hide rows, else empty.
    QString ViewNote() const;
    // The column title's pop-up menu (shown for a column; column -1: none).
    class QMenu* HeaderMenu(int column);

    // ---- the toolbar, by group ----
    // File
    QAction* tbOpen;
    QAction* tbSave;
    QAction* tbSaveAs;
    QAction* tbAddTab;
    // Clipboard
    QAction* tbPaste;
    QAction* tbCopy;
    QAction* tbCut;
    QAction* tbUndo;
    QAction* tbRedo;
    // Load
    QAction* tbPartial;
    QAction* tbRefresh;
    // Find
    QAction* tbFind;
    QAction* rbRepeatSearch;
    QAction* tbReS;
    // Export
    QAction* tbExcelExport;
    // Layout
    QAction* tbInsertColumn;
    QAction* tbDeleteColumns;
    QAction* tbAddRow;
    QAction* tbDeleteRows;
    // Miscellaneous
    QAction* tbMetadata;
    QAction* tbAutoFormat;
    QAction* tbMark;
    QAction* tbUnMark;
    QAction* tbAbout;
    QAction* tbHelp;
    QAction* tbDonate;
    // Commands without a toolbar button of their own (the grid's pop-up menu).
    QAction* actFieldMetadata;
    QAction* actMetadata;
    // The grid's pop-up items that have no toolbar twin, or another caption than it.
    QAction* miSelectAll;
    QAction* miRenameTable;
    QAction* miChangeSize;
    QAction* miCompareWith;
    QAction* miSaveInViewOrder;
    QAction* miSortAscending;
    QAction* miSortDescending;
    QAction* miOriginalOrder;
    QAction* miFilterByValue;
    QAction* miExcludeValue;
    QAction* miFilterField;
    QAction* miShowMarkedRows;
    QAction* miClearFilters;
    QAction* miHideColumn;
    QAction* miShowAllColumns;
    // The toolbar's groups ("File", "Clipboard", ...: their accessible names).
    QList<QToolBar*> ToolBarGroups() const { return FGroups; }
    QLabel* Panel(int index) const { return FPanels[index]; }
    QProgressBar* ProgressBar() const { return FProgress; }

    // The dialogs the commands use; tests put their own answers in.
    std::function<QString()> AskOpenFileName;
    std::function<QString(int& filterIndex)> AskSaveFileName; // filterIndex 0-based: qvd qvx txt xls xlsx sql xml csv jsonl json parquet sqlite
    std::function<void(const QString& message)> ShowError;
    std::function<void(const QString& message)> ShowWarning; // a load that succeeded with a caveat
    std::function<bool(const QString& question)> AskYesNo;
    std::function<TSaveAnswer(const QString& question)> AskSaveChanges; // unsaved changes: Save, Discard, Cancel
    std::function<void(class TFieldPropDlgFrm& dialog)> ShowFieldMetadata;
    std::function<int(TqSearchDialog& dialog)> ExecSearchDialog; // QDialog::Accepted on OK
    std::function<int(class TSizeDlgFrm& dialog)> ExecSizeDialog;
    std::function<int64_t()> FreeMemory; // bytes a growing table may still take, -1 when unknown
    std::function<bool(const QString& caption, QString& text)> AskText; // false on Cancel
    std::function<void()> ShowAbout;
    std::function<bool(const QUrl& url)> OpenUrl; // false when nothing could open it
    std::function<int(TConfirmReplaceDialog& dialog)> ExecConfirmReplace;

    // ---- search state ----
    const QString& SearchField() const { return FSearchField; }
    TReplaceAction ReplaceAction() const { return FAction; }
    std::function<void(class TMetadataDlgFrm& dialog)> ShowMetadata;

    static const QStringList& SaveFilters();
    static const QStringList& SaveExtensions();

signals:
    void changeFile(const QString& fileName);
    void newTabRequested();
    void editedChanged(bool edited);
    // A comparison is ready to be shown as a tab of its own (the receiver takes the page).
    void comparisonReady(class TCompareFrame* page);

private:
    // Runs work on a worker thread behind a modal progress box whose Cancel calls cancel; false
    // when cancelled. An error of the work is thrown here.
    bool RunInBackground(const QString& text, const std::function<void()>& work, const std::function<void()>& cancel);
    void ShowStatus(const lumo::TStatusInfo& s);
    void CurrentCellChanged();
    void ResetGridLayout();
    // The columns' widths in display order, and back after the columns changed.
    std::vector<int> ColumnWidths() const;
    void SetColumnWidths(const std::vector<int>& widths);
    // The question before a save that would write only the rows of a partial load; true to go on.
    bool ConfirmPartialSave();
    // The Save As dialog's answer with the extension its filter gives; empty on Cancel.
    QString AskSaveName();
    void RunSearchDialog(bool replace);
    void CreateToolBar(class QVBoxLayout* layout);
    void CreateGridMenu();
    // The construction's steps.
    void CreateGrid(); // the model, the grid and its menus; the layout adds the grid
    void SetDefaultDialogs();
    void ConnectCommands();
    void ConnectGrid();
    void ConnectDocument();
    void CreateStatusBar(); // the panels and the progress bar; the layout adds the bar
    // The view's commands in the grid's pop-up menu and the column titles' menu.
    void CreateViewMenus();
    // Runs a change of the view behind a wait cursor; shows its error; the grid goes to its top.
    void ChangeView(const std::function<void()>& change);
    void ShowViewNote();
    void ApplyHiddenColumns();
    // Display columns not hidden.
    std::vector<bool> ShownColumns() const;
    // The display columns shown, for an output of what the grid shows; empty when none is hidden.
    std::vector<int32_t> ShownColumnList() const;
    // Writes what the grid shows (the view's rows in its order, the columns not hidden) to a file.
    void SaveShown(const QString& fileName, bool makeBackup);
    // The selected block (model rows, display columns), or the current cell; false without either.
    bool SelectionRect(int64_t& top, int64_t& left, int64_t& bottom, int64_t& right) const;
    // Shows the progress of a long command and lets the window repaint.
    void StepProgress(int64_t done, int64_t total);
    // After rows or columns came or went: the grid follows the model.
    void AfterStructureChange();
    // Undo and Redo: their toolbar buttons and pop-up items, enabled when there is a step.
    void CreateUndoActions();
    void UpdateUndoActions();
    void StepHistory(bool back);
    // After an undo or redo: the grid shows the table again (rows, columns, titles), the
    // marker follows the saved state. The one place a view over the table learns of it.
    void AfterUndoRedo();
    QAction* FMenuUndo = nullptr;
    QAction* FMenuRedo = nullptr;
    // Walks from the search position to the next marked cell (search), or through every marked
    // cell replacing it (replace).
    void FindNextMarked();
    // The single confirmation dialog of the application, made at its first use.
    static TConfirmReplaceDialog& ConfirmDialog();

    std::unique_ptr<lumo::TQvDocument> FDoc;
    const TLumoOptions* FOptions;
    TLumoSettings* FSettings;
    TQvTableModel* FModel;
    TQvGridView* FGrid;
    QToolBar* FToolBar; // the first group
    QStatusBar* FStatusBar;
    QLabel* FPanels[spCount];
    QProgressBar* FProgress;
    bool FEdited = false;

    // The walk of a search: model rows, display columns.
    bool FReplace = false;
    bool FEverSearched = false;
    QString FSearchField = "All";
    QString FReplaceWIth;
    int64_t FFoundY = 0, FFoundX = 0;
    int64_t FStartY = 0, FStartX = 0, FEndX = 0;
    TReplaceAction FAction = raCancel;
    bool FWalking = false;
    bool FBusy = false; // a long command runs and lets events in
    bool FAskingAboutFile = false;
    QList<QToolBar*> FGroups;
    std::vector<int32_t> FHiddenFields; // by field ID: they survive moves of columns
    class QMenu* FHeaderMenu = nullptr;
    class QMenu* FGridMenu = nullptr; // the grid's pop-up
    int FHeaderColumn = -1;
};
