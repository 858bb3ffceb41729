// Widget tests of the shared tools: printing to PDF (read back with pdftotext), the previews,
// the grid exports (read back by Python's readers), the text editor frame and the search
// dialogs, with real widgets and key presses (QT_QPA_PLATFORM=offscreen).
#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "document/QvFrameUn.h"
#include "guishared/Pictures.h"
#include "shell/MUn.h"
#include "tools/DMToolsUn.h"
#include "tools/GridPrintUn.h"
#include "tools/SePrintPreviewUn.h"
#include "tools/SynEditPrintUn.h"
#include "tools/TextEditorFrameUn.h"
#include "tools/dlgConfirmReplace.h"
#include "tools/dlgReplace.h"
#include "tools/dlgReplaceText.h"
#include "tools/moxPrvFrmEh.h"

#ifndef LUMO_TOOLS_SOURCE
#error LUMO_TOOLS_SOURCE must name the folder of this file
#endif

namespace {
// The text of a PDF file, pages separated by form feeds; empty when pdftotext is missing.
QString PdfText(const QString& pdf)
{
    // The "-" argument makes pdftotext write to standard output, so no text file is left behind,
    // and -layout keeps texts that stand side by side on the page on one line.
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    // waitForFinished gives false both when the program could not be started and when 60 seconds
    // run out. Either case, like a non-zero exit code, ends in an empty string, which callers must
    // check before they look at the contents.
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// pdftotext ends each page with a form feed, the last one included, so the number of form feeds is
// the number of pages: "a\fb\fc\f" counts as 3.
int PdfPages(const QString& text) { return int(text.count('\f')); }

// Runs action once the next modal dialog is up (the dialog is the active modal widget then);
// a dialog the action leaves open (a failed check returns early) is closed.
void WhenModal(std::function<void(QWidget*)> action)
{
    // Call this before the code that opens the dialog. A modal exec() blocks its caller, so the
    // action can run only from a timer event handled by the dialog's own event loop. Locals the
    // action captures by reference stay alive because the caller is still inside that blocking
    // call.
    QTimer::singleShot(0, [action] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            // No dialog is up yet, so the same action is queued again for the next turn of the
            // event loop.
            WhenModal(action);
            return;
        }
        // The action may close the dialog and so get it destroyed. QPointer turns null in that
        // case, and the check below does not touch a deleted widget.
        QPointer<QWidget> guard(w);
        action(w);
        if (guard && guard->isVisible())
            guard->close();
    });
}

// Types text into the dialog's focused combo box and presses Enter.
void TypeAndEnter(QWidget* dlg, QComboBox* combo, const QString& text)
{
    // Selecting everything first makes the typed keys replace what the field held instead of
    // adding to it. With an empty text no key is sent, and the old contents stay. Return goes to
    // the dialog rather than the combo box, so the call normally ends with the dialog closed; fill
    // in other fields before it.
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), text);
    QTest::keyClick(dlg, Qt::Key_Return);
}

// The grid the export and print tests share (read_grid_exports.py knows it too).
struct GridFixture {
    // The model is declared before the view because members are destroyed in reverse order: the
    // view, which does not own its model, goes first and never points to a dead one.
    QStandardItemModel model;
    QTableView view;
    GridFixture(int rows = 6)
    {
        // Each name after the first carries characters that some export format must quote or
        // escape: a comma, double quotes, a line break, HTML markup, RTF braces and a backslash,
        // and letters outside ASCII.
        const QStringList names = {"plain", "comma, inside", "say \"hi\"", "two\nlines",
                                   "<b>&amp;</b> {x} \\ 'q'", QString::fromUtf8("größe 中文")};
        model.setHorizontalHeaderLabels({"Name", "Count", "Price", "Day", "Stamp"});
        for (int i = 0; i < rows; ++i) {
            QList<QStandardItem*> row;
            // Values go in as typed variants under EditRole, so an export can tell numbers and
            // dates from text. The model takes over the items with appendRow.
            auto item = [](const QVariant& v) {
                auto* it = new QStandardItem;
                it->setData(v, Qt::EditRole);
                return it;
            };
            // Row 0 holds -3, 0.25, 2024-02-27 and 2023-12-31 13:45:30. Counting on by days passes
            // the leap day (i = 2 gives 2024-02-29, i = 3 gives 2024-03-01) and the turn of the
            // year in the last column. From i = 6 on, the names run out and the first column reads
            // "Row 0007", "Row 0008" and so on.
            row << item(i < names.size() ? names[i] : QString("Row %1").arg(i + 1, 4, 10, QChar('0')))
                << item(i * 1000 - 3) << item(i + 0.25) << item(QDate(2024, 2, 27).addDays(i))
                << item(QDateTime(QDate(2023, 12, 31), QTime(13, 45, 30)).addDays(i));
            model.appendRow(row);
        }
        view.setModel(&model);
        view.resize(800, 400);
    }
};
} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each test
// function and each of its data rows. The tests share one TdmTools whose dialogs are replaced by
// assigning function hooks. A hook stays in place until another is assigned, so a change to one
// test can reach those after it. Output files share one temporary folder and need names of their
// own.
class ToolsTests : public QObject {
    Q_OBJECT
    QTemporaryDir FDir;
    std::unique_ptr<TdmTools> FTools;
    QString Path(const QString& name) const { return FDir.filePath(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FTools = std::make_unique<TdmTools>();
        // The global pointer must lead to the object made here: later tests set hooks on FTools,
        // then trigger actions of an editor frame that was never handed this object, and expect
        // those hooks to be used.
        QCOMPARE(dmTools, FTools.get());
        // An error message fails the running test unless that test puts in its own hook. QFAIL
        // returns from the lambda only, so the code that reported the error still runs on.
        FTools->ShowError = [](const QString& m) { QFAIL(qPrintable("unexpected error: " + m)); };
    }
    // The search state is shared by the whole program. Without this reset, the last search text,
    // the history and the from-caret setting of one test would show up in the next.
    void init() { TextSearchState() = TTextSearchState(); }
    void cleanupTestCase() { FTools.reset(); }

    void iconsComeFromTheTheme()
    {
        QCOMPARE(QIcon::themeName(), QString(Pictures::IconTheme));
        for (const char* name : {"document-open", "document-save", "document-print", "document-print-preview",
                                 "edit-copy", "edit-cut", "edit-paste", "edit-undo", "edit-redo", "edit-find",
                                 "edit-find-replace", "go-next", "go-previous"})
            QVERIFY2(!Pictures::Image(name).isNull(), name);
    }

    void everyCommandHasAPicture()
    {
        // The window gets settings files inside the temporary folder, so the run neither depends
        // on the user's own settings nor changes them.
        TMFrm window(std::make_unique<TLumoSettings>(Path("lumo.ini"), Path("lumo-dialogs.ini")));
        // The editing commands belong to a page's frame, so a page must exist before ActiveFrame()
        // is asked for its actions.
        window.AddPage();
        QList<QAction*> actions = window.APM->actions();
        actions += window.ActiveFrame()->findChildren<QAction*>();
        // Guards the loop below, which would pass without checking anything if the list of actions
        // came back empty.
        QVERIFY(actions.size() > 10);
        for (QAction* a : actions)
            if (!a->isSeparator() && !a->text().isEmpty())
                QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName() + " " + a->text() + " " + a->parent()->metaObject()->className()));
    }

    void versionStringIsCompiledIn()
    {
        const QString self = QCoreApplication::applicationFilePath();
        // The test program reads its own version data. The pattern wants exactly three groups of
        // digits, such as 1.20.3; a fourth group or a suffix fails.
        QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+$").match(ReadVersionString(self, "FileVersion")).hasMatch());
        QCOMPARE(ReadVersionString(self, "FileDescription"), QString("Lumo QlikView Data File Editor"));
        QCOMPARE(ReadVersionString(self, "Comments"), QString());
        QCOMPARE(ReadVersionString(Path("missing.exe"), "FileVersion"), QString());
    }

    void optimizeGridHalvesTooWideColumns()
    {
        GridFixture g;
        // 400 wide letters need far more room than the 800 pixel view, so column 0 must be cut to
        // half the view's width. The short "Count" column shows the other side: it stays below the
        // view's width but not narrower than its title.
        g.model.setItem(0, 0, new QStandardItem(QString(400, 'W')));
        g.view.show();
        FTools->OptimizeGrid(&g.view);
        QCOMPARE(g.view.columnWidth(0), g.view.width() / 2);
        QVERIFY(g.view.columnWidth(1) < g.view.width());
        QVERIFY(g.view.columnWidth(1) >= g.view.fontMetrics().horizontalAdvance("Count"));
    }

    void exportGridToEveryKind()
    {
        GridFixture g;
        // The order matters: position i is answered as filter index i + 1, so csv is 1 and html is
        // 6. It has to match the order of the entries in SDFilter.
        const QStringList kinds = {"csv", "tab", "xls", "xlsx", "rtf", "html"};
        for (int i = 0; i < kinds.size(); ++i) {
            const QString file = Path("grid." + kinds[i]);
            // The old file is closed when this block ends, before the export writes to the same
            // name.
            if (kinds[i] == "xlsx") { // an existing workbook is replaced
                QFile old(file);
                QVERIFY(old.open(QIODevice::WriteOnly));
                old.write("not a workbook");
            }
            QString asked, opened, filterShown;
            FTools->AskSaveFileName = [&](const QString& filter, int& index) {
                filterShown = filter;
                index = i + 1;
                return file;
            };
            // Even positions answer yes and odd ones no, so csv, xls and rtf must be opened
            // afterwards, while tab, xlsx and html must not be.
            FTools->AskYesNo = [&](const QString& m) {
                asked = m;
                return i % 2 == 0;
            };
            FTools->OpenDocument = [&](const QString& f) { opened = f; };
            FTools->ExportGrid(&g.view);
            QCOMPARE(filterShown, TdmTools::SDFilter);
            QCOMPARE(asked, "File is saved.\rWould you like to open file \"" + file + "\" ?");
            QCOMPARE(opened, i % 2 == 0 ? file : QString());
            // Checks that the view repaints again after an export; a view left with updates
            // switched off would look frozen.
            QVERIFY(g.view.updatesEnabled());
        }
        // An interpreter in /usr/bin is preferred, and the search path is tried only when there is
        // none.
        const QString python = QStandardPaths::findExecutable("python3", {"/usr/bin"}).isEmpty()
                                   ? QStandardPaths::findExecutable("python3")
                                   : QStandardPaths::findExecutable("python3", {"/usr/bin"});
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        QProcess p;
        // The script gets the folder rather than single names and finds the grid files written
        // above there, so renaming those files means changing the script too.
        p.start(python, {QString(LUMO_TOOLS_SOURCE) + "/read_grid_exports.py", FDir.path()});
        QVERIFY(p.waitForFinished(120000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        // Exit code 77 means the script could not do its check; its output then becomes the reason
        // for the skip. Any other non-zero code is a failure with that output as the message.
        if (p.exitCode() == 77)
            QSKIP(qPrintable(out));
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
    }

    // "fields.xlsx" typed with the CSV filter selected is a workbook, not CSV in a .xlsx.
    void aTypedExtensionChoosesTheKind()
    {
        GridFixture g;
        const QString file = Path("typed.xlsx");
        FTools->AskSaveFileName = [&](const QString&, int& index) {
            index = TdmTools::geCsv;
            return file;
        };
        FTools->AskYesNo = [](const QString&) { return false; };
        FTools->ExportGrid(&g.view);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(2), QByteArray("PK")); // a zip: the XLSX workbook
    }

    void cancelledExportWritesNothing()
    {
        GridFixture g;
        bool asked = false;
        // An empty file name stands for a cancelled dialog. The question about opening the file
        // follows a finished export, so its absence shows that the command stopped at the cancel.
        FTools->AskSaveFileName = [](const QString&, int&) { return QString(); };
        FTools->AskYesNo = [&](const QString&) { return asked = true; };
        FTools->ExportGrid(&g.view);
        QVERIFY(!asked);
    }

    void failedExportIsReported()
    {
        GridFixture g;
        QString error;
        FTools->AskSaveFileName = [&](const QString&, int& index) {
            index = TdmTools::geCsv;
            // The parent folder does not exist, so the file cannot be created and the export has
            // to take its error path.
            return Path("no-such-folder/grid.csv");
        };
        FTools->ShowError = [&](const QString& m) { error = m; };
        FTools->ExportGrid(&g.view);
        // The failing hook goes back in before the checks, because a failed QVERIFY2 returns at
        // once and would leave a hook that writes to the local variable error.
        FTools->ShowError = [](const QString& m) { QFAIL(qPrintable("unexpected error: " + m)); };
        QVERIFY2(error.contains("no-such-folder/grid.csv"), qPrintable(error));
        QVERIFY(g.view.updatesEnabled());
    }

    void printedTextHasHeaderFooterAndEveryLine()
    {
        QTabWidget tabs;
        auto* frame = new TTextEditorFrame;
        // The tab's text becomes the printed title, which is why the frame is put on a tab page.
        // The tab widget takes ownership of the frame and deletes it.
        tabs.addTab(frame, "Statement");
        QStringList lines;
        for (int i = 1; i <= 150; ++i)
            lines << QString("Line %1 of the statement").arg(i, 3, 10, QChar('0'));
        frame->smEditor->setText(lines.join("\n"));
        const QString pdf = Path("text.pdf");
        // With an output file set and the print dialog answered by a hook, the print command runs
        // through without a printer or a user.
        FTools->SynEditPrint->setOutputFileName(pdf);
        FTools->ExecPrintDialog = [](QPrinter*) { return true; };
        frame->tbPrint->trigger();
        const QString text = PdfText(pdf);
        if (text.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const int pages = PdfPages(text);
        QVERIFY2(pages >= 3, qPrintable(text.left(2000)));
        for (const QString& l : lines)
            QVERIFY2(text.contains(l), qPrintable(l));
        // The form feed after the last page would leave an empty part at the end: three pages
        // would split into four. Skipping empty parts brings the count back to the number of
        // pages.
        const QStringList pageTexts = text.split('\f', Qt::SkipEmptyParts);
        QCOMPARE(pageTexts.size(), pages);
        // Each page must carry its number in two forms, for example "Page: 2 of 3" and "2/3", next
        // to the title, the print date and the user's name.
        for (int p = 1; p <= pages; ++p) {
            const QString& t = pageTexts[p - 1];
            QVERIFY2(t.contains(QString("Page: %1 of %2").arg(p).arg(pages)), qPrintable(t.left(400)));
            QVERIFY(t.contains(QString("%1/%2").arg(p).arg(pages)));
            QVERIFY(t.contains("Statement"));
            QVERIFY(t.contains("Print Date: "));
            QVERIFY(t.contains("Printed by " + TdmTools::UserName()));
        }
        // A frame that sits on no tab page prints an empty title.
        TTextEditorFrame loose;
        QCOMPARE(loose.PrintTitle(), QString());
    }

    void printedGridHasEveryRow()
    {
        GridFixture g(120);
        const QString pdf = Path("grid.pdf");
        FTools->PG->Printer()->setOutputFileName(pdf);
        bool setupShown = false;
        // The assignment inside the return notes that the dialog was asked for and accepts it in
        // one step.
        FTools->ExecPrinterSetupDialog = [&](QPrinter*) { return setupShown = true; };
        FTools->PrintGrid(&g.view, "Fields of the table");
        QVERIFY(setupShown);
        QCOMPARE(FTools->PG->Printer()->pageLayout().orientation(), QPageLayout::Landscape);
        const QString text = PdfText(pdf);
        if (text.isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        const int pages = PdfPages(text);
        // The page count worked out by the grid printer must agree with the pages that really
        // landed in the file, since the "Page n of m" texts and the preview rely on it.
        QCOMPARE(pages, FTools->PG->PageCount(FTools->PG->Printer()));
        QVERIFY(pages >= 2);
        // Starts at 7 because the first six rows carry the special names of the fixture instead of
        // a "Row ..." text.
        for (int i = 7; i <= 120; ++i)
            QVERIFY2(text.contains(QString("Row %1").arg(i, 4, 10, QChar('0'))), qPrintable(QString::number(i)));
        // Equality, not just a minimum, shows that the title comes once per page. The same works
        // for "Count" below because no cell contains that word.
        QCOMPARE(text.count("Fields of the table"), pages);
        QCOMPARE(text.count("Count"), pages); // the column titles on every page
        // Both markers are %1, and arg() replaces them together, so this looks for the last page's
        // own number, such as "Page 4 of 4".
        QVERIFY(text.contains(QString("Page %1 of %1").arg(pages)));
    }

    // Without a printer, printing offers a PDF file instead of doing nothing.
    void printingWithoutAPrinterOffersAPdfFile_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("to a PDF file") << true;
        QTest::newRow("declined") << false;
    }
    void printingWithoutAPrinterOffersAPdfFile()
    {
        QFETCH(bool, accept);
        GridFixture g(10);
        const QString pdf = Path(accept ? "offered.pdf" : "declined.pdf");
        QStringList asked;
        const auto hasPrinter = FTools->HasPrinter;
        const auto askYesNo = FTools->AskYesNo;
        const auto askPdf = FTools->AskPdfFileName;
        // A unique_ptr used as a scope guard: its deleter puts the three hooks back, even when a
        // failed check returns early. Nothing is deleted. It holds this only because a null
        // pointer would not run the deleter. It must come after the saved copies so that they are
        // still alive when it runs.
        const std::unique_ptr<void, std::function<void(void*)>> restore(this, [&](void*) {
            FTools->HasPrinter = hasPrinter;
            FTools->AskYesNo = askYesNo;
            FTools->AskPdfFileName = askPdf;
        });
        // Earlier tests left a PDF name on the shared printer. It is cleared so that the file
        // checked below can only come from the name offered here.
        FTools->PG->Printer()->setOutputFileName(QString());
        FTools->HasPrinter = [] { return false; };
        // The comma operator first records the question and then returns accept, so the list also
        // shows if a question is asked twice.
        FTools->AskYesNo = [&](const QString& q) { return asked << q, accept; };
        FTools->AskPdfFileName = [&] { return pdf; };
        FTools->ExecPrinterSetupDialog = [](QPrinter*) { return true; };
        FTools->PrintGrid(&g.view, "Offered");
        QCOMPARE(asked, QStringList{"No printer is installed. Print to a PDF file instead?"});
        QCOMPARE(QFileInfo::exists(pdf), accept);
        if (accept && !PdfText(pdf).isEmpty())
            QVERIFY2(PdfText(pdf).contains("Row 0010"), qPrintable(PdfText(pdf)));
    }

    // A preview opened from a modal dialog takes clicks: it is modal over that dialog.
    void aPreviewFromAModalDialogTakesClicks()
    {
        GridFixture g(30);
        QDialog dialog;
        TmoxPreviewFormEh* preview = nullptr;
        // The timer fires inside dialog.exec(), so the preview opens while the dialog is modal. Qt
        // blocks input to windows outside the active modal one, so the preview has to be
        // application modal itself. PrintPreviewGrid returns while the preview is open, which lets
        // the checks follow directly.
        QTimer::singleShot(0, &dialog, [&] {
            preview = FTools->PrintPreviewGrid(&g.view, "From a dialog");
            QVERIFY(QTest::qWaitForWindowExposed(preview));
            QCOMPARE(QApplication::activeModalWidget(), preview);
            QCOMPARE(preview->windowModality(), Qt::ApplicationModal);
            preview->close();
            dialog.accept();
        });
        dialog.exec();
        QVERIFY(preview);
    }

    void gridPreviewPagesAndCloses()
    {
        GridFixture g(120);
        TmoxPreviewFormEh* preview = FTools->PrintPreviewGrid(&g.view, "Fields");
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        QCOMPARE(preview->windowTitle(), QString("Preview - Fields"));
        const int pages = preview->Preview->pageCount();
        QCOMPARE(pages, FTools->PG->PageCount(FTools->PG->Printer()));
        // The click on tbNext below needs a second page to go to; 120 rows provide it.
        QVERIFY(pages >= 2);
        QCOMPARE(preview->StatusPanel0->text(), QString("Page 1 of %1").arg(pages));
        QVERIFY(!preview->tbPrevious->isEnabled());
        QVERIFY(!preview->tbStop->isEnabled());
        QTest::mouseClick(preview->tbNext, Qt::LeftButton);
        QCOMPARE(preview->StatusPanel0->text(), QString("Page 2 of %1").arg(pages));
        QVERIFY(preview->tbPrevious->isEnabled());
        // The scale menu: ten items, the chosen one checked and applied.
        QCOMPARE(preview->ScaleItems.size(), 10);
        QVERIFY(preview->ScaleItems[TDefPreviewFrm::scWholePage]->isChecked());
        preview->ScaleItems[TDefPreviewFrm::sc50]->trigger();
        QCOMPARE(preview->Percent(), 50);
        preview->ScaleItems[TDefPreviewFrm::scPageWidth]->trigger();
        QCOMPARE(preview->Preview->zoomMode(), QPrintPreviewWidget::FitToWidth);
        QTest::keyClick(preview, Qt::Key_Escape);
        QVERIFY(!preview->isVisible());
    }

    void gridPreviewRepeatsWhileHeld()
    {
        // The steps below go as far as page 4, so a long grid is needed to keep the last page from
        // stopping them early.
        GridFixture g(400);
        TmoxPreviewFormEh* preview = FTools->PrintPreviewGrid(&g.view, "Long");
        QVERIFY(preview->Preview->pageCount() >= 5);
        QTest::mousePress(preview->tbNext, Qt::LeftButton);
        QVERIFY(preview->RepeatTimer.isActive());
        QCOMPARE(preview->RepeatTimer.interval(), 400);
        // Two ticks while held: the first switches to 100 ms, each steps a page.
        preview->RepeatTick();
        QCOMPARE(preview->RepeatTimer.interval(), 100);
        preview->RepeatTick();
        QCOMPARE(preview->Preview->currentPage(), 3);
        QTest::mouseRelease(preview->tbNext, Qt::LeftButton);
        QVERIFY(!preview->RepeatTimer.isActive());
        QCOMPARE(preview->Preview->currentPage(), 3); // the release adds no step
        // A plain click steps again, from 3 to 4, so the ignored release after holding the button
        // does not swallow the next click.
        QTest::mouseClick(preview->tbNext, Qt::LeftButton);
        QCOMPARE(preview->Preview->currentPage(), 4);
        preview->close();
    }

    // A key that brings many characters at once (an input method, a typing tool) types them all.
    void aKeyOfManyCharactersTypesThemAll()
    {
        TTextEditorFrame frame;
        frame.smEditor->setText("ab");
        frame.smEditor->setCursorPosition(0, 1);
        // Three characters repeated 3334 times make 10002 characters, or 30006 bytes in UTF-8, as
        // each takes three bytes.
        const QString many = QString::fromUtf8("\u65e5\u672c\u8a9e").repeated(3334);
        // Key code 0 means the event stands for no particular key, so the editor has only the
        // event's text to go by.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, many);
        QApplication::sendEvent(frame.smEditor, &key);
        QCOMPARE(frame.smEditor->text(), "a" + many + "b");
        QKeyEvent one(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
        QApplication::sendEvent(frame.smEditor, &one);
        QCOMPARE(frame.smEditor->text(), "a" + many + "xb");
        frame.smEditor->setReadOnly(true);
        QApplication::sendEvent(frame.smEditor, &key);
        // The read-only editor must ignore the same event: the length stays at 10002 plus the
        // three letters a, x and b.
        QCOMPARE(frame.smEditor->text().size(), many.size() + 3);
    }

    void textPreviewZoomsOnClick()
    {
        TTextEditorFrame frame;
        frame.smEditor->setText(QString("text\n").repeated(200));
        int checked = 0;
        // The hook receives the preview form and only queues the steps; they run once the form is
        // modal and tbPreview's trigger() is blocked in it. The form pointer is captured by value
        // because the hook's parameter is gone by then.
        FTools->OnTextPreview = [&](TSePrintPreviewFrm* p) {
            WhenModal([&, p](QWidget*) {
                QCOMPARE(p->StatusPanel0->text(), QString(" Page: 1"));
                QVERIFY(p->Preview->pageCount() >= 2);
                QCOMPARE(p->Preview->zoomMode(), QPrintPreviewWidget::FitInView);
                // A left click zooms in and a right click zooms out, each ending on a fixed step:
                // from the fitted page to 100, from 300 to 400, and from 30 down to 25 percent.
                p->PageClick(Qt::LeftButton);
                QCOMPARE(p->Percent(), 100);
                p->Preview->setZoomFactor(3.0);
                p->PageClick(Qt::LeftButton);
                QCOMPARE(p->Percent(), 400);
                p->Preview->setZoomFactor(0.3);
                p->PageClick(Qt::RightButton);
                QCOMPARE(p->Percent(), 25);
                p->SetScale(TDefPreviewFrm::scWholePage);
                QTest::mouseClick(p->tbNext, Qt::LeftButton);
                QCOMPARE(p->StatusPanel0->text(), QString(" Page: 2"));
                // Reached only if the checks above passed, since a failed one leaves the lambda.
                // The final comparison therefore also catches a preview that never opened.
                checked = 1;
                QTest::keyClick(p, Qt::Key_Escape);
            });
        };
        frame.tbPreview->trigger();
        // Cleared before the comparison, which may return early; otherwise a later preview would
        // call a lambda that refers to locals of this test.
        FTools->OnTextPreview = nullptr;
        QCOMPARE(checked, 1);
    }

    void searchHistory_data()
    {
        QTest::addColumn<QString>("history");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        const QString ten = "t1\r\nt2\r\nt3\r\nt4\r\nt5\r\nt6\r\nt7\r\nt8\r\nt9\r\nt10";
        QTest::newRow("new text on top") << "a\r\nb" << "c" << "c\r\na\r\nb";
        QTest::newRow("third item moves up") << "a\r\nb\r\nc\r\nd" << "c" << "c\r\na\r\nb\r\nd";
        // The list is kept newest first, with "\r\n" between entries. Cutting ten at its last
        // separator drops "t10", so the expected result is t11 followed by t1 to t9, again ten
        // entries.
        QTest::newRow("eleventh drops the oldest") << ten << "t11" << "t11\r\n" + ten.left(ten.lastIndexOf("\r\n"));
        QTest::newRow("empty text leaves the list") << "a\r\nb" << "" << "a\r\nb";
    }
    void searchHistory()
    {
        QFETCH(QString, history);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        for (bool replace : {false, true}) {
            // init() runs once per data row, but this loop goes round twice, so the state must be
            // reset here before the pass with the replace dialog.
            TextSearchState() = TTextSearchState();
            TextSearchState().SearchTextHistory = history;
            TextSearchState().ReplaceTextHistory = history;
            QsciScintilla editor;
            editor.setText("a b c d t11");
            editor.setCursorPosition(0, 0);
            WhenModal([&](QWidget* w) {
                auto* dlg = qobject_cast<TTextSearchDialog*>(w);
                QVERIFY(dlg);
                QCOMPARE(dlg->windowTitle(), replace ? QString("Replace text") : QString("Search Text"));
                // The replacement is set first because TypeAndEnter closes the dialog. The cast is
                // valid only in this branch, where the title check has just confirmed the replace
                // dialog.
                if (replace)
                    static_cast<TTextReplaceDialog*>(dlg)->cbReplaceText->setEditText(typed);
                TypeAndEnter(dlg, dlg->cbSearchText, typed);
            });
            ShowTextSearchDialog(replace, &editor);
            QCOMPARE(TextSearchState().SearchText, typed);
            QCOMPARE(TextSearchState().SearchTextHistory, expected);
            if (replace)
                QCOMPARE(TextSearchState().ReplaceTextHistory, expected);
            // Only a search that ran moves on from the caret next time.
            QCOMPARE(TextSearchState().SearchFromCaret, !typed.isEmpty());
        }
    }

    void frameSearchCommandsByKeys()
    {
        TTextEditorFrame frame;
        frame.resize(600, 400);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.smEditor->setText("alpha beta\nbeta gamma\nalpha beta");
        frame.smEditor->setFocus();
        frame.smEditor->setCursorPosition(1, 0);
        // Keys reach the shortcuts of the active window only; a closed dialog leaves none active.
        auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QApplication::setActiveWindow(&frame);
            frame.smEditor->setFocus();
            QTest::keyClick(frame.smEditor, key, mods);
        };
        // Ctrl+F: search "beta" over the whole text, the first match is line 0.
        WhenModal([](QWidget* w) {
            auto* dlg = qobject_cast<TTextSearchDialog*>(w);
            QVERIFY(dlg);
            TypeAndEnter(dlg, dlg->cbSearchText, "beta");
        });
        // This call returns only after the dialog has closed, so the selection can be read right
        // away. In "alpha beta" the found word spans columns 6 to 10.
        press(Qt::Key_F, Qt::ControlModifier);
        int l1, i1, l2, i2;
        frame.smEditor->getSelection(&l1, &i1, &l2, &i2);
        QCOMPARE(QList<int>({l1, i1, l2, i2}), QList<int>({0, 6, 0, 10}));
        // F3 goes on after the found text.
        press(Qt::Key_F3);
        frame.smEditor->getSelection(&l1, &i1, &l2, &i2);
        QCOMPARE(QList<int>({l1, i1}), QList<int>({1, 0}));
        // Find Previous goes back from the caret.
        frame.tbPrevious->trigger();
        frame.smEditor->getSelection(&l1, &i1, &l2, &i2);
        QCOMPARE(QList<int>({l1, i1}), QList<int>({0, 6}));
        // No match backwards: the caret goes to the start of the former selection.
        frame.tbPrevious->trigger();
        QVERIFY(!frame.smEditor->hasSelectedText());
        int line, index;
        frame.smEditor->getCursorPosition(&line, &index);
        QCOMPARE(QList<int>({line, index}), QList<int>({0, 6}));
        // Ctrl+R replaces every occurrence without asking.
        WhenModal([](QWidget* w) {
            auto* dlg = qobject_cast<TTextReplaceDialog*>(w);
            QVERIFY(dlg);
            dlg->cbReplaceText->setEditText("BETA");
            // Switched off so that the replacement covers the whole text, wherever the earlier
            // searches left the caret.
            dlg->cbSearchFromCursor->setChecked(false);
            TypeAndEnter(dlg, dlg->cbSearchText, "beta");
        });
        press(Qt::Key_R, Qt::ControlModifier);
        QCOMPARE(frame.smEditor->text(), QString("alpha BETA\nBETA gamma\nalpha BETA"));
        // One undo takes the whole replacement back.
        press(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(frame.smEditor->text(), QString("alpha beta\nbeta gamma\nalpha beta"));
        // Cancel ends the command without searching.
        frame.smEditor->setCursorPosition(2, 0);
        WhenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
        press(Qt::Key_F, Qt::ControlModifier);
        frame.smEditor->getCursorPosition(&line, &index);
        QCOMPARE(QList<int>({line, index}), QList<int>({2, 0}));
    }

    void frameToolbarAndMenu()
    {
        TTextEditorFrame frame;
        QCOMPARE(frame.ToolBar->actions().size(), 14);
        QStringList hints;
        for (QAction* a : frame.ToolBar->actions()) {
            hints << a->toolTip();
            QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        }
        QCOMPARE(hints, QStringList({"Open File", "Save File", "Print File", "Print Preview", "Cut", "Copy", "Paste",
                                     "Undo", "Redo", "Clear", "Search", "Repeat Search", "Find Previous", "Replace"}));
        QStringList menu;
        // Entries are written as text, a blank and the shortcut, which is why commands without a
        // shortcut end in a blank in the expected list. A moved, added or renamed entry fails the
        // comparison.
        for (QAction* a : frame.PM->actions())
            menu << (a->isSeparator() ? QString("-") : a->text() + " " + a->shortcut().toString());
        QCOMPARE(menu, QStringList({"Open ", "Save As ", "-", "Print ", "Print Preview ", "-", "Cut Ctrl+X",
                                    "Copy Ctrl+C", "Paste Ctrl+V", "Undo Ctrl+Z", "Redo Ctrl+Y", "-", "Search Ctrl+F",
                                    "Repeat Search F3", "Replace Ctrl+R"}));
    }

    void frameOpensAndSavesUtf8()
    {
        TTextEditorFrame frame;
        const QString file = Path("text.txt");
        const QString text = QString::fromUtf8("größe 中文  \nnext");
        frame.smEditor->setText(text);
        // The starting value differs from an empty proposal, so the check after saving also proves
        // that the hook was called.
        QString proposed = "none";
        frame.AskSaveFileName = [&](const QString& p) {
            proposed = p;
            return file;
        };
        frame.tbSave->trigger();
        QCOMPARE(proposed, QString());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QString::fromUtf8("größe 中文\nnext")); // trailing spaces go
        // Emptying the editor first makes sure that the text compared at the end was read from the
        // file.
        frame.tbClear->trigger();
        QCOMPARE(frame.smEditor->text(), QString());
        frame.AskOpenFileName = [&](const QString& p) {
            proposed = p;
            return file;
        };
        frame.tbOpen->trigger();
        QCOMPARE(proposed, file); // the file saved last is proposed
        QCOMPARE(frame.smEditor->text(), QString::fromUtf8("größe 中文\nnext"));
    }

    // What the user types is what is searched and written: a listed "Noir" does not turn a typed
    // "NOIR" (or "noir") into itself, in the search text or the replacement.
    void typedTextsKeepTheirCaseAgainstTheHistory_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("capitals") << "NOIR";
        QTest::newRow("small letters") << "noir";
        QTest::newRow("a prefix of a listed text") << "NO";
    }
    void typedTextsKeepTheirCaseAgainstTheHistory()
    {
        QFETCH(QString, typed);
        TqReplaceDialog dlg(nullptr, nullptr);
        for (QComboBox* c : {dlg.cbSearchText, dlg.cbReplaceText})
            c->addItems({"Noir", "Marco"});
        WhenModal([&](QWidget*) {
            dlg.cbReplaceText->setFocus();
            dlg.cbReplaceText->lineEdit()->selectAll();
            // Real key presses are needed here: a combo box's completer reacts to typing, and
            // setEditText would pass it by. TypeAndEnter is kept for the search field, as its
            // Return accepts the dialog.
            QTest::keyClicks(dlg.cbReplaceText->lineEdit(), typed);
            TypeAndEnter(&dlg, dlg.cbSearchText, typed);
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        QCOMPARE(dlg.SearchText(), typed);
        QCOMPARE(dlg.ReplaceText(), typed);
    }

    void gridDialogsKeepTheirListsInTheSettings()
    {
        const QString ini = Path("grid-dialogs.ini");
        // Each round uses a new settings object and a new dialog, so the lists can travel only
        // through the ini file. After "first", "second" and "first" again, the repeated text has
        // moved to the top and is listed once: first, second.
        for (const QString& text : {QString("first"), QString("second"), QString("first")}) {
            QSettings store(ini, QSettings::IniFormat);
            TqReplaceDialog dlg(nullptr, &store);
            WhenModal([&](QWidget*) {
                dlg.cbReplaceText->setEditText(text.toUpper());
                dlg.cbSearchCaseSensitive->setChecked(true);
                TypeAndEnter(&dlg, dlg.cbSearchText, text);
            });
            QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        }
        QSettings store(ini, QSettings::IniFormat);
        TqReplaceDialog again(nullptr, &store);
        QCOMPARE(again.windowTitle(), QString("Replace text"));
        QCOMPARE(again.SearchText(), QString("first"));
        QCOMPARE(again.ReplaceText(), QString("FIRST"));
        QVERIFY(again.CaseSensitive());
        QStringList items;
        for (int i = 0; i < again.cbSearchText->count(); ++i)
            items << again.cbSearchText->itemText(i);
        QCOMPARE(items, QStringList({"first", "second"}));
        QCOMPARE(store.value("TextReplaceDialog/cbSearchCaseSensitive_Checked").toString(), QString("TRUE"));
        QCOMPARE(store.value("TextReplaceDialog/cbReplaceText_ItemIndex").toInt(), 0);
        // The search dialog keeps its own section; Cancel stores too.
        {
            // The inner block destroys the dialog and its settings object before the stored values
            // are read through a new one below. The empty list shows that the entries of the
            // replace dialog do not leak into this section.
            QSettings s(ini, QSettings::IniFormat);
            TqSearchDialog search(nullptr, &s);
            QCOMPARE(search.windowTitle(), QString("Search Text"));
            QCOMPARE(search.cbSearchText->count(), 0);
            WhenModal([&](QWidget*) {
                search.cbSearchText->setEditText("typed");
                QTest::keyClick(&search, Qt::Key_Escape);
            });
            QCOMPARE(search.exec(), int(QDialog::Rejected));
        }
        QSettings s(ini, QSettings::IniFormat);
        QCOMPARE(s.value("TextSearchDialog/cbSearchText_Text").toString(), QString("typed"));
        QCOMPARE(s.value("TextSearchDialog/cbSearchCaseSensitive_Checked").toString(), QString("FALSE"));
    }

    void confirmReplaceAnswers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("yes") << "&Yes" << int(TConfirmReplaceDialog::mrYes);
        QTest::newRow("no") << "&No" << int(TConfirmReplaceDialog::mrNo);
        QTest::newRow("cancel") << "Cancel" << int(TConfirmReplaceDialog::mrCancel);
        QTest::newRow("all") << "Yes to &all" << int(TConfirmReplaceDialog::mrYesToAll);
        QTest::newRow("esc") << "" << int(TConfirmReplaceDialog::mrCancel);
        QTest::newRow("enter") << "\n" << int(TConfirmReplaceDialog::mrYes);
    }
    void confirmReplaceAnswers()
    {
        QFETCH(QString, button);
        QFETCH(int, result);
        TConfirmReplaceDialog dlg;
        dlg.PrepareShow("new");
        QCOMPARE(dlg.windowTitle(), QString("Confirm replace"));
        QCOMPARE(dlg.lblConfirmation->text(), QString("Replace this occurence of \"new\"?"));
        WhenModal([&](QWidget*) {
            // An empty button text in the data stands for the Escape key and a line break for
            // Enter. Other texts are compared with the buttons' captions including the "&" of the
            // shortcut letter, so changing a caption means changing the data rows.
            if (button.isEmpty())
                QTest::keyClick(&dlg, Qt::Key_Escape);
            else if (button == "\n")
                QTest::keyClick(&dlg, Qt::Key_Return);
            else
                for (QPushButton* b : dlg.findChildren<QPushButton*>())
                    if (b->text() == button)
                        QTest::mouseClick(b, Qt::LeftButton);
        });
        QCOMPARE(dlg.exec(), result);
    }
};

// QTEST_MAIN creates the application object that widgets need and then runs the slots. The moc
// file is included because the Q_OBJECT class is declared in this source file rather than in a
// header.
QTEST_MAIN(ToolsTests)
#include "ToolsTests.moc"
