/*
 * Gives grids and text editors their export, printing, previews and icons through one shared
 * object that its constructor publishes in a global pointer. Questions, file choices and printer
 * dialogs run through function members set there rather than direct calls. An export goes from the
 * chosen file name to a kind and then to a writer, with model values turned into typed cells for
 * the two Excel kinds. Grid printing and its preview share one printer object and text printing
 * uses another, so each job sets its title on that object before its pages are made.
 */
#include "tools/DMToolsUn.h"

#include <QDir>
#include <QTemporaryDir>
#include <memory>

#include <pwd.h>
#include <unistd.h>

#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QDate>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPrinter>
#include <QStandardPaths>
#include <QTableView>
#include <QUrl>

#include "export/ExportWriter.h"
#include "foundation/MoxErrors.h"
#include "tools/GridExportUn.h"
#include "tools/GridPrintUn.h"
#include "tools/SePrintPreviewUn.h"
#include "tools/SynEditPrintUn.h"
#include "tools/moxPrvFrmEh.h"

#ifndef LUMO_VERSION
#define LUMO_VERSION ""
#endif
#ifndef LUMO_DESCRIPTION
#define LUMO_DESCRIPTION ""
#endif

// Set by the constructor and cleared by the destructor, so it is null before the tools exist and
// after they are gone.
TdmTools* dmTools = nullptr;

// Titles and patterns alternate between the bars. The default save dialog ignores this text and
// uses QtFilters, so a new kind has to be added to both, in the same place.
const QString TdmTools::SDFilter = "Comma delimited (*.csv)|*.csv|Tab delimited (*.tab)|*.tab|Microsoft Excel "
                                   "(*.xls)|*.xls|Microsoft Excel (*.xlsx)|*.xlsx|Rich Text Format|*.rtf|Html "
                                   "(*.html)|*.html";

namespace {
// The save dialog's filter as Qt writes it, one entry per line, and the extensions by entry.
QStringList QtFilters() { return {"Comma delimited (*.csv)", "Tab delimited (*.tab)", "Microsoft Excel (*.xls)",
                                  "Microsoft Excel (*.xlsx)", "Rich Text Format (*.rtf)", "Html (*.html)"}; }
// Entry k belongs to line k of QtFilters and to the export kind geCsv + k, so the order of all
// three must stay the same.
const char* const kExtensions[] = {"csv", "tab", "xls", "xlsx", "rtf", "html"};

// Days since 30 December 1899, the time of day as the fraction.
double DateNumber(const QDate& d) { return double(QDate(1899, 12, 30).daysTo(d)); }
// 18:00 is 64,800,000 ms and gives 0.75; 1 January 1900 is day 2, so both together make 2.75.
double TimeNumber(const QTime& t) { return t.msecsSinceStartOfDay() / 86400000.0; }
} // namespace

TdmTools::TdmTools(QObject* parent) : QObject(parent), PG(new TGridPrinter), SynEditPrint(new TSynEditPrint)
{
    UseIconTheme();
    dmTools = this;
    AskSaveFileName = [](const QString& filter, int& index) {
        QFileDialog dlg(QApplication::activeWindow());
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setNameFilters(QtFilters());
        dlg.setDefaultSuffix("csv");
        Q_UNUSED(filter);
        // The extension follows the chosen kind.
        QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg](const QString& f) {
            // A filter that is not in the list gives -1, which is raised to 0 and so falls back to
            // "csv".
            dlg.setDefaultSuffix(kExtensions[std::max<qsizetype>(0, QtFilters().indexOf(f))]);
        });
        // On cancel the empty name is the signal to stop, and the caller's index stays as it was.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
            return QString();
        // The index counts from 1: the fourth filter, xlsx, gives 4.
        index = int(QtFilters().indexOf(dlg.selectedNameFilter())) + 1;
        return dlg.selectedFiles().first();
    };
    AskYesNo = [](const QString& message) {
        QString shown = message;
        shown.replace('\r', '\n'); // a carriage return alone breaks no line in a Qt label
        return QMessageBox::question(QApplication::activeWindow(), QApplication::applicationDisplayName(), shown,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    OpenDocument = [](const QString& fileName) { QDesktopServices::openUrl(QUrl::fromLocalFile(fileName)); };
    ShowError = [](const QString& message) {
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message);
    };
    ExecPrintDialog = [](QPrinter* printer) {
        QPrintDialog dlg(printer, QApplication::activeWindow());
        return dlg.exec() == QDialog::Accepted;
    };
    ExecPrinterSetupDialog = [](QPrinter* printer) {
        QPageSetupDialog dlg(printer, QApplication::activeWindow());
        return dlg.exec() == QDialog::Accepted;
    };
    HasPrinter = [] { return !QPrinterInfo::availablePrinterNames().isEmpty(); };
    AskPdfFileName = [] {
        QString name = QFileDialog::getSaveFileName(QApplication::activeWindow(), "Print to PDF", QString(),
                                                    "PDF Files (*.pdf)");
        // Compared without regard to case, so "A.PDF" is kept and "A" becomes "A.pdf"; an empty
        // name still means cancel and must not gain an extension.
        if (!name.isEmpty() && !name.endsWith(".pdf", Qt::CaseInsensitive))
            name += ".pdf";
        return name;
    };
}

// Returns true when the caller may print. The dialog is passed in because grids use the page
// set-up and text uses the print dialog.
bool TdmTools::ChoosePrintTarget(QPrinter* printer, const std::function<bool(QPrinter*)>& dialog)
{
    // A printer that already has an output file goes straight to its dialog, so the PDF question
    // is not asked again while that name stays set.
    if (!printer->outputFileName().isEmpty() || HasPrinter())
        return dialog(printer);
    if (!AskYesNo("No printer is installed. Print to a PDF file instead?"))
        return false;
    const QString name = AskPdfFileName();
    if (name.isEmpty())
        return false;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(name);
    return true;
}

TdmTools::~TdmTools()
{
    // Previews go first because their callbacks use this object and PG. A preview destroyed
    // earlier has left a null QPointer, and deleting null does nothing.
    for (const QPointer<TmoxPreviewFormEh>& p : GridPreviews)
        delete p.data();
    delete PG;
    delete SynEditPrint;
    // A tools object built later may have taken over the global pointer; only the one it points to
    // clears it.
    if (dmTools == this)
        dmTools = nullptr;
}

void TdmTools::UseIconTheme()
{
    // Without a desktop's platform theme Qt looks for themes in its resources only.
    QStringList paths = QIcon::themeSearchPaths();
    // Image can call this method again, so a folder already listed is skipped and the search path
    // does not grow.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (!paths.contains(data + "/icons"))
            paths << data + "/icons";
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(IconTheme);
}

QIcon TdmTools::Image(const QString& name)
{
    // The theme name is shared by the whole process; when it no longer matches, the theme is set
    // again before the icon is looked up.
    if (QIcon::themeName() != IconTheme)
        UseIconTheme();
    return QIcon::fromTheme(name);
}

// Maps a control's name to a theme icon name, so several controls can share one icon. A name that
// is not in the table gets an empty icon.
QIcon TdmTools::ImageFor(const QString& controlName)
{
    static const QHash<QString, QString> names = {
        {"tbOpen", "document-open"},          {"tbRefresh", "view-refresh"},
        {"tbPartial", "go-bottom"},           {"tbAddTab", "tab-new"},
        {"tbSave", "document-save"},          {"tbSaveAs", "document-save-as"},
        {"tbAutoFormat", "zoom-fit-best"},    {"actFieldMetadata", "document-properties"},
        {"actMetadata", "dialog-information"},
        {"OpenActn", "document-open"},        {"SaveActn", "document-save"},
        {"SaveAsActn", "document-save-as"},   {"NewTabAct", "tab-new"},
        {"OptionsActn", "preferences-system"}, {"ExitActn", "application-exit"},
        {"tbFind", "edit-find"},              {"tbReS", "edit-find-replace"},
        {"rbRepeatSearch", "go-next"},
        {"tbPaste", "edit-paste"},            {"tbCopy", "edit-copy"},
        {"tbCut", "edit-cut"},                {"tbExcelExport", "x-office-spreadsheet"},
        {"tbUndo", "edit-undo"},              {"tbRedo", "edit-redo"},
        {"tbInsertColumn", "insert-object"},  {"tbDeleteColumns", "edit-delete"},
        {"tbAddRow", "list-add"},             {"tbDeleteRows", "list-remove"},
        {"tbMetadata", "document-properties"}, {"tbMark", "emblem-default"},
        {"tbUnMark", "edit-clear"},           {"tbAbout", "help-about"},
        {"tbHelp", "help-contents"},          {"tbDonate", "emblem-favorite"},
        {"miSelectAll", "edit-select-all"},   {"miRenameTable", "insert-text"},
        {"miChangeSize", "view-fullscreen"},
        {"CompareActn", "object-flip-horizontal"}, {"miCompareWith", "object-flip-horizontal"},
    };
    const auto it = names.find(controlName);
    return it == names.end() ? QIcon() : Image(it.value());
}

// Only makes the folder and returns the path; writing the workbook is left to the caller. An empty
// result means that no folder could be made.
QString TdmTools::NewTemporaryWorkbook()
{
    // One folder serves the whole run and is removed with its contents when the static object is
    // destroyed at normal exit.
    static std::unique_ptr<QTemporaryDir> dir;
    static int counter = 0;
    if (!dir || !dir->isValid())
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/lumo-grid-XXXXXX");
    if (!dir->isValid())
        return QString();
    // A numbered subfolder for each call lets every file be called "Tmp.xlsx" without replacing an
    // earlier one: "1/Tmp.xlsx", then "2/Tmp.xlsx".
    const QString folder = dir->filePath(QString::number(++counter));
    if (!QDir().mkpath(folder))
        return QString();
    return folder + "/Tmp.xlsx";
}

void TdmTools::OptimizeGrid(QTableView* Grid)
{
    Grid->resizeColumnsToContents();
    const int width = Grid->width();
    // Keeps one long value from filling the view: in a grid 800 pixels wide, a column of 1000 is
    // cut to 400, while one of exactly 800 stays.
    for (int c = 0; c < Grid->model()->columnCount(); ++c)
        if (Grid->columnWidth(c) > width)
            Grid->setColumnWidth(c, width / 2);
}

void TdmTools::ExportGridAs(QTableView* Grid, const QString& fileName, int filterIndex)
{
    switch (filterIndex) {
    case geCsv:
        WriteDelimited(GridTable(*Grid), fileName, ',');
        break;
    case geTab:
        WriteDelimited(GridTable(*Grid), fileName, '\t');
        break;
    case geXls:
    case geXlsx:
        // For a new file name there is nothing to remove; the call then just returns false.
        QFile::remove(fileName);
        DataSetToXLS(fileName, filterIndex == geXlsx, *Grid->model());
        break;
    case geRtf:
        WriteRtf(GridTable(*Grid), fileName);
        break;
    case geHtml:
        // The page title is the name without its last extension: "my.data.html" gives "my.data".
        WriteHtml(GridTable(*Grid), fileName, QFileInfo(fileName).completeBaseName());
        break;
    default:
        throw lumo::ELumo("Unknown export kind");
    }
}

void TdmTools::ExportGrid(QTableView* Grid)
{
    int filterIndex = geCsv;
    const QString fileName = AskSaveFileName(SDFilter, filterIndex);
    if (fileName.isEmpty())
        return;
    // A name typed with a known extension says the kind, whatever filter was left selected.
    const QString typed = QFileInfo(fileName).suffix().toLower();
    // "report.xlsx" matches k = 3 and selects geCsv + 3, even with the csv filter chosen. An
    // unlisted extension such as ".txt" matches nothing and keeps the kind from the dialog.
    for (int k = 0; k < int(std::size(kExtensions)); ++k)
        if (typed == kExtensions[k])
            filterIndex = geCsv + k;
    // The grid does not repaint during the export. Both ways out turn painting on again before a
    // message opens, or the grid would stay frozen behind it.
    Grid->setUpdatesEnabled(false);
    try {
        ExportGridAs(Grid, fileName, filterIndex);
    } catch (const std::exception& e) {
        Grid->setUpdatesEnabled(true);
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    Grid->setUpdatesEnabled(true);
    if (AskYesNo("File is saved.\rWould you like to open file \"" + fileName + "\" ?"))
        OpenDocument(fileName);
}

// Writes a header row and then one row for each model row, reusing the same cell buffer. Sheet
// arguments other than 1 are refused with an exception before a file is created.
void TdmTools::DataSetToXLS(const QString& fileName, bool SupportsXlsx, const QAbstractItemModel& DataSet,
                            int WorkSheetCount, int ActiveSheet)
{
    if (WorkSheetCount != 1 || ActiveSheet != 1)
        throw lumo::ELumo("A grid export writes one sheet");
    const int rows = DataSet.rowCount(), columns = DataSet.columnCount();
    auto book = lumo::CreateTypedSpreadsheet(fileName.toStdString(), SupportsXlsx, rows, columns);
    // One string per column, kept outside the cells, so each text stays alive until its row is
    // written even if a cell only refers to it.
    std::vector<std::string> texts(static_cast<size_t>(columns));
    std::vector<lumo::TSheetCell> cells(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        texts[size_t(c)] = DataSet.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
        cells[size_t(c)] = {lumo::TSheetCell::skText, texts[size_t(c)], 0};
    }
    // The header is an extra row: a model of 10 rows leads to 11 WriteRow calls, while the row
    // count given at creation is 10.
    book->WriteRow(cells);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The edit role is read, not the display text, because the type of the value decides
            // the kind of cell.
            const QVariant v = DataSet.index(r, c).data(Qt::EditRole);
            lumo::TSheetCell& cell = cells[size_t(c)];
            // The buffer still holds the previous row. Without this reset, a null value would
            // repeat the cell above instead of leaving an empty one.
            cell = {};
            if (!v.isValid() || v.isNull())
                continue;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::Double:
            case QMetaType::Float:
                cell.Kind = lumo::TSheetCell::skNumber;
                cell.Number = v.toDouble();
                break;
            case QMetaType::QDate:
                cell.Kind = lumo::TSheetCell::skDate;
                cell.Number = DateNumber(v.toDate());
                break;
            case QMetaType::QDateTime:
                cell.Kind = lumo::TSheetCell::skDate;
                cell.Number = DateNumber(v.toDateTime().date()) + TimeNumber(v.toDateTime().time());
                break;
            case QMetaType::QTime:
                cell.Kind = lumo::TSheetCell::skDate;
                // A time alone has no day part, so 06:00 is stored as 0.25.
                cell.Number = TimeNumber(v.toTime());
                break;
            default:
                // Types not listed above go out as text; a bool, for example, becomes "true" or
                // "false".
                texts[size_t(c)] = v.toString().toStdString();
                cell.Kind = lumo::TSheetCell::skText;
                cell.Text = texts[size_t(c)];
            }
        }
        book->WriteRow(cells);
    }
    book->Close();
}

void TdmTools::PrintGrid(QTableView* Grid, const QString& Title)
{
    // Set before the dialog opens, so that the dialog starts with landscape and the user can still
    // change it.
    PG->Printer()->setPageOrientation(QPageLayout::Landscape);
    PG->Grid = Grid;
    PG->Title = Title;
    if (ChoosePrintTarget(PG->Printer(), ExecPrinterSetupDialog))
        PG->Print(PG->Printer());
}

TmoxPreviewFormEh* TdmTools::PrintPreviewGrid(QTableView* Grid, const QString& Title)
{
    PG->Grid = Grid;
    PG->Title = Title;
    PG->Printer()->setPageOrientation(QPageLayout::Landscape);
    auto* preview = new TmoxPreviewFormEh(PG->Printer());
    // The list holds QPointers, so a preview that is closed and destroyed drops out as null, and
    // the destructor deletes only those still alive.
    GridPreviews << preview;
    preview->SetupOwner = Grid;
    preview->JobTitle = Title;
    preview->PrinterSetup = [this](TmoxPreviewFormEh* p) { PreviewPrinterSetup(p); };
    // The printer passed in is ignored: the choice is made on PG's printer, the one the preview
    // was built with.
    preview->ExecPrintDialog = [this](QPrinter*) { return ChoosePrintTarget(PG->Printer(), ExecPrintDialog); };
    preview->PrintPages = [this](QPrinter* p) { PG->Print(p); };
    // Opened from a modal dialog (the metadata dialog), the preview must be modal over it, or
    // the dialog keeps every click from it.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // The Window flag keeps the preview a window of its own instead of a child drawn inside
        // the dialog. Changing the parent hides a widget, so this comes before ShowPages.
        preview->setParent(modal, preview->windowFlags() | Qt::Window);
        preview->setWindowModality(Qt::ApplicationModal);
    }
    preview->ShowPages();
    return preview;
}

void TdmTools::PreviewPrinterSetup(TmoxPreviewFormEh* preview)
{
    // New page settings can change the layout, so the pages are rebuilt; a cancelled dialog leaves
    // them alone.
    if (ExecPrinterSetupDialog(PG->Printer()))
        preview->Rebuild();
}

// Tries the account entry of the effective user first, then the USER variable, then "Unknown", so
// the footer always has a name to print.
QString TdmTools::UserName()
{
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString env = qEnvironmentVariable("USER");
    return env.isEmpty() ? QString("Unknown") : env;
}

void TdmTools::SetupTextHeaderFooter()
{
    TSynEditPrint& p = *SynEditPrint;
    // The printer object is kept between jobs; without clearing, each print or preview would add
    // the same lines once more.
    p.Header.clear();
    p.Footer.clear();
    // A copy, so setting 6 points here leaves HeaderFont itself unchanged.
    QFont small = p.HeaderFont;
    small.setPointSize(6);
    p.Header << TSynHeaderLine{1, Qt::AlignRight, "Page: $PAGENUM$ of $PAGECOUNT$", p.HeaderFont}
             << TSynHeaderLine{2, Qt::AlignLeft, "$TITLE$", p.HeaderFont}
             << TSynHeaderLine{2, Qt::AlignRight, "Print Date: $DATE$. Time: $TIME$", small};
    p.Footer << TSynHeaderLine{1, Qt::AlignRight, "$PAGENUM$/$PAGECOUNT$", p.HeaderFont}
             << TSynHeaderLine{1, Qt::AlignLeft, "Printed by " + UserName(), small};
}

void TdmTools::PrintSynEdit(QsciScintilla* Se, const QString& Title)
{
    // The target comes first: a cancel returns before the title, header and footer are touched.
    if (!ChoosePrintTarget(SynEditPrint, ExecPrintDialog))
        return;
    SynEditPrint->Title = Title;
    SetupTextHeaderFooter();
    SynEditPrint->Print(Se);
}

void TdmTools::PreviewSynEdit(QsciScintilla* Se, const QString& Title)
{
    SynEditPrint->Title = Title;
    SetupTextHeaderFooter();
    TSePrintPreviewFrm preview(SynEditPrint, Se, QApplication::activeWindow());
    preview.ExecPrintDialog = [this](QPrinter* p) { return ChoosePrintTarget(p, ExecPrintDialog); };
    preview.ExecPrinterSetupDialog = ExecPrinterSetupDialog;
    // Called before exec, which blocks until the dialog closes. The preview lives on the stack, so
    // the pointer must not be kept after this method returns.
    if (OnTextPreview)
        OnTextPreview(&preview);
    preview.exec();
}

// Answers only for the running program's own file, from values fixed at build time; another file
// or an unknown name gives an empty string.
QString ReadVersionString(const QString& FileName, const QString& Name)
{
    const QFileInfo file(FileName), self(QCoreApplication::applicationFilePath());
    // Canonical paths resolve symbolic links, so a link to the program counts as the program. The
    // exists test comes first because a missing file has an empty canonical path.
    if (!file.exists() || file.canonicalFilePath() != self.canonicalFilePath())
        return QString();
    if (Name == "FileVersion" || Name == "ProductVersion")
        return LUMO_VERSION;
    if (Name == "FileDescription" || Name == "ProductName")
        return LUMO_DESCRIPTION;
    return QString();
}
