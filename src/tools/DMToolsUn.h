#pragma once
// The tools the windows share, one instance (dmTools) created at start-up before the main
// window: the save, print and printer-setup dialogs, the grid and text printers, and the
// routines that export, print and preview small grids and texts. The pictures are in
// guishared/Pictures.h.
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QAbstractItemModel;
class QPrinter;
class QTableView;
class QsciScintilla;
class TGridPrinter;
class TSynEditPrint;
class TmoxPreviewFormEh;
class TSePrintPreviewFrm;

class TdmTools : public QObject {
    Q_OBJECT
public:
    // The save dialog's choices, in order (ExportGrid's filter index is 1-based).
    static const QString SDFilter;
    enum TGridExport { geCsv = 1, geTab, geXls, geXlsx, geRtf, geHtml };

    explicit TdmTools(QObject* parent = nullptr);
    ~TdmTools() override;

    // A fresh name for a workbook handed to the spreadsheet program, in a folder of this process
    // that stays until the program ends (the spreadsheet program may still be reading it); empty
    // when no folder can be made.
    static QString NewTemporaryWorkbook();

    void OptimizeGrid(QTableView* Grid);
    void ExportGrid(QTableView* Grid);
    // Writes the grid as the filter entry asks; throws when the file cannot be written.
    void ExportGridAs(QTableView* Grid, const QString& fileName, int filterIndex);
    // A workbook of typed cells, XLSX or XLS: field names in row 1, then one row per record.
    // Only one sheet is written, so WorkSheetCount and ActiveSheet must be 1.
    void DataSetToXLS(const QString& fileName, bool SupportsXlsx, const QAbstractItemModel& DataSet,
                      int WorkSheetCount = 1, int ActiveSheet = 1);
    void PrintGrid(QTableView* Grid, const QString& Title);
    TmoxPreviewFormEh* PrintPreviewGrid(QTableView* Grid, const QString& Title);
    void PrintSynEdit(QsciScintilla* Se, const QString& Title);
    void PreviewSynEdit(QsciScintilla* Se, const QString& Title);
    // The header and footer of printed text, set before each print or preview.
    void SetupTextHeaderFooter();
    // The signed-in user's name, "Unknown" when it cannot be read.
    static QString UserName();

    TGridPrinter* PG;
    TSynEditPrint* SynEditPrint;
    QList<QPointer<TmoxPreviewFormEh>> GridPreviews;

    // The dialogs and messages, replaceable by a test.
    std::function<QString(const QString& filter, int& filterIndex)> AskSaveFileName;
    std::function<bool(const QString& message)> AskYesNo;
    std::function<void(const QString& fileName)> OpenDocument;
    std::function<void(const QString& message)> ShowError;
    std::function<bool(QPrinter*)> ExecPrintDialog;
    std::function<bool(QPrinter*)> ExecPrinterSetupDialog;
    // Whether a printer is installed, and where a print goes as a PDF file when none is.
    std::function<bool()> HasPrinter;
    std::function<QString()> AskPdfFileName;
    // Called with the text preview right before its modal showing.
    std::function<void(TSePrintPreviewFrm*)> OnTextPreview;

private:
    void PreviewPrinterSetup(TmoxPreviewFormEh* preview);
    // The printer's dialog when there is a printer (or the printer already writes a file); else
    // the offer to print to a PDF file. False when nothing is to be printed.
    bool ChoosePrintTarget(QPrinter* printer, const std::function<bool(QPrinter*)>& dialog);
};

// The one instance; null before start-up and after shut-down.
extern TdmTools* dmTools;

// "FileVersion" and "ProductVersion" give the version the build compiled in, "FileDescription"
// and "ProductName" its description; only the running program carries them, every other file
// and name gives the empty text.
QString ReadVersionString(const QString& FileName, const QString& Name);
