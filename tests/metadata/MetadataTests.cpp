// Widget tests of the metadata dialog, the statement dialog and the grid frame, with real widgets
// and key presses (QT_QPA_PLATFORM=offscreen). The dialog's figures are checked against what
// lumo-cli prints for the same file.
#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QtTest>
#include <sstream>

#include "cli/CliCommands.h"
#include "document/QvGridView.h"
#include "foundation/moxtools.h"
#include "guishared/LumoSettings.h"
#include "metadata/FieldPropDlgUn.h"
#include "metadata/LoadStatementFrmUn.h"
#include "metadata/MetadataUn.h"
#include "support/GuiTestSupport.h"
#include "tools/dlgSearch.h"
#include "tools/DMToolsUn.h"
#include "tools/GridFrameUn.h"
#include "metadata/ProfilePageUn.h"
#include "tools/MemTableUn.h"
#include "tools/TextEditorFrameUn.h"

namespace {
// What lumo-cli prints for a command line.
QString Cli(const std::vector<std::string>& args)
{
    std::ostringstream out, err;
    // Runs the command inside the test process, with string streams in place of the console. On
    // failure the error text becomes a warning and the partial output is still returned, so
    // callers that parse JSON check that it is not empty.
    const int rc = lumo::cli::Run(args, out, err);
    if (rc != 0)
        qWarning("lumo-cli failed: %s", err.str().c_str());
    return QString::fromStdString(out.str());
}

QString Cell(const QAbstractItemModel* m, int r, int c, int role = Qt::DisplayRole)
{
    // An index outside the model yields an invalid QVariant and so an empty string, not a crash.
    // Row counts are therefore compared before cells are.
    return m->index(r, c).data(role).toString();
}

// The text expected from a "###,###" column: 18484 gives "18,484" and 0 gives an empty string.
QString Thousands(qint64 v) { return v ? QString::fromStdString(lumo::FormatThousands(double(v), 0)) : QString(); }

// A data set of a few rows for the grid frame: names with mixed case, numbers beyond 9.
struct GridFixture {
    // Declared before the frame so that it is destroyed after it, because the frame is handed a
    // pointer to this table.
    TMemTable table;
    TGridFrame frame;
    GridFixture()
    {
        table.AddField({"No", TMemTable::fkAutoInc, 0, "No", "", Qt::AlignRight});
        table.AddField({"Name", TMemTable::fkText, 20, "Name", "", Qt::AlignLeft});
        // The display format matters to the tests: 1200 is shown as "1,200", and the title filters
        // match that text.
        table.AddField({"Count", TMemTable::fkInteger, 0, "Count", "###,###", Qt::AlignRight});
        table.AddField({"Kind", TMemTable::fkText, 3000, "Kind", "", Qt::AlignLeft});
        // Each row has three values for four fields, as the auto-increment field "No" is numbered
        // by the table itself.
        const QList<QVariantList> rows = {{"beta", 10, "odd"},  {"Alpha", 9, "even"}, {"alpha", 1200, "odd"},
                                          {"Gamma", 0, "even"}, {"delta", 100, "odd"}};
        for (const QVariantList& r : rows)
            table.AppendRecord(r);
        frame.SetDataSet(&table);
        frame.prepare2();
        frame.resize(700, 400);
        frame.show();
        // On failure the macro leaves only this constructor; the test that made the fixture
        // carries on.
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
    }
    // The model as the grid shows it, after sorting and filtering. Its row numbers and row count
    // can differ from those of the table.
    QAbstractItemModel* view() { return frame.DBGridEh1->model(); }
    QStringList column(int c)
    {
        QStringList out;
        for (int r = 0; r < view()->rowCount(); ++r)
            out << Cell(view(), r, c);
        return out;
    }
    void clickTitle(int c)
    {
        QHeaderView* h = frame.DBGridEh1->horizontalHeader();
        // The header is a scroll area, so the click has to go to its viewport. The point is 5
        // pixels inside the section, at its current place on screen.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(c) + 5, 5));
    }
};
} // namespace

// Each private slot is a test, and a slot with the same name plus "_data" supplies its rows. The
// tools object and the temporary directory are shared by all tests, while frames and dialogs are
// made anew in each.
class MetadataTests : public QObject {
    Q_OBJECT
    std::unique_ptr<TdmTools> FTools;
    // Holds the settings files that the tests write and is removed together with the test object.
    // File names have to differ where tests must not see each other's values.
    QTemporaryDir FDir;

    // Loads the file into a tab, opens the dialog with F5 and runs check on it while it is up.
    void WithDialog(Frame& f, const std::function<void(TMetadataDlgFrm&)>& check)
    {
        // The hook below captures this local by reference and stays in the frame after the return,
        // so F5 must not be sent to the same frame again except through WithDialog. A failed
        // QCOMPARE inside check leaves only the lambda, and the lines after the WithDialog call
        // still run.
        bool shown = false;
        f.frame.ShowMetadata = [&](TMetadataDlgFrm& d) {
            shown = true;
            check(d);
        };
        f.frame.Grid()->setFocus();
        // The key press is handled synchronously: the hook and check have finished when keyClick
        // returns, which is why shown can be tested right away.
        QTest::keyClick(f.frame.Grid(), Qt::Key_F5);
        QVERIFY2(shown, "F5 did not open the dialog");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FDir.isValid());
        FTools = std::make_unique<TdmTools>();
        // Any error message reported through the tools object fails the running test.
        FTools->ShowError = [](const QString& m) { QFAIL(qPrintable("unexpected error: " + m)); };
    }
    // Runs before every test and every data row. The expected texts contain English separators, as
    // in "18,484", so a locale left over from elsewhere would break them.
    void init() { lumo::SetToolsFormatSettings(lumo::TFormatSettings::English()); }
    void cleanupTestCase() { FTools.reset(); }

    void fieldsAndStatementEqualTheCli_data()
    {
        QTest::addColumn<QString>("file");
        const QStringList files = QDir(LUMO_TESTDATA).entryList({"*.qvd", "*.qvx"}, QDir::Files, QDir::Name);
        // Guards against a wrong or empty test data directory, with which the test would otherwise
        // have hardly anything to compare.
        QVERIFY(files.size() >= 5);
        for (const QString& name : files)
            if (name != "damaged.qvd")
                QTest::newRow(qPrintable(name)) << Data(qPrintable(name));
    }
    // The "Profile" page shows what lumo-cli profile says; the chart the selected field's most
    // frequent values; the "Lineage" page every lineage entry of the header; the Fields page
    // each field's share of the file.
    void profileAndLineagePagesEqualTheCli_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("lineageEntries");
        QTest::newRow("medium.qvd") << Data("medium.qvd") << 2;
        // A negative count switches off the exact comparison further down; the general checks on
        // the entries still apply.
        QTest::newRow("small.qvd") << Data("small.qvd") << -1; // whatever the header holds
        QTest::newRow("QVX") << Data("CurrencyExchangeRate.qvx") << 0;
    }
    void profileAndLineagePagesEqualTheCli()
    {
        QFETCH(QString, file);
        QFETCH(int, lineageEntries);
        const QJsonObject profile =
            QJsonDocument::fromJson(Cli({"profile", file.toStdString(), "--json"}).toUtf8()).object();
        const QJsonArray fields = profile["fields"].toArray();
        // An unusable command result ends the test here, and the accesses to fields[0] and to the
        // last field below rely on that.
        QVERIFY(!fields.isEmpty());
        Frame f;
        QVERIFY(f.frame.OpenFile(file));
        WithDialog(f, [&](TMetadataDlgFrm& d) {
            QVERIFY(d.PC->isTabVisible(d.PC->indexOf(d.ProfilePage)));
            QCOMPARE(d.ProfilePage->Table->rowCount(), 0); // made only when the page shows
            d.PC->setCurrentWidget(d.ProfilePage);
            const QAbstractItemModel* g = d.ProfilePage->Grid->DBGridEh1->model();
            QCOMPARE(g->rowCount(), int(fields.size()));
            for (int r = 0; r < g->rowCount(); ++r) {
                const QJsonObject j = fields[r].toObject();
                QCOMPARE(Cell(g, r, 0), j["name"].toString());
                // EditRole gives the raw number. The display text would have separators and could
                // not be converted back reliably.
                QCOMPARE(g->index(r, 1).data(Qt::EditRole).toLongLong(), j["distinct"].toInteger());
                QCOMPARE(g->index(r, 2).data(Qt::EditRole).toLongLong(), j["nulls"].toInteger());
                QCOMPARE(g->index(r, 3).data(Qt::EditRole).toLongLong(), j["empty"].toInteger());
            }
            // The first field is selected: its most frequent values are the chart's bars.
            const QJsonArray top = fields[0].toObject()["top"].toArray();
            // The chart is compared through its list of bars, so no pixels are involved. Order
            // counts, since bar i must have the count of entry i.
            const auto& bars = d.ProfilePage->Chart->Bars();
            QCOMPARE(int(bars.size()), int(top.size()));
            for (int i = 0; i < int(bars.size()); ++i)
                QCOMPARE(bars[size_t(i)].Count, top[i].toObject()["count"].toInteger());
            // Moving the current row has to rebuild the chart for that field. The last row is
            // used, and its number of bars must equal the length of that field's own "top" list.
            d.ProfilePage->Grid->DBGridEh1->setCurrentIndex(g->index(g->rowCount() - 1, 0));
            QCOMPARE(int(d.ProfilePage->Chart->Bars().size()),
                     int(fields[fields.size() - 1].toObject()["top"].toArray().size()));

            const bool qvx = file.endsWith(".qvx");
            // The page stays visible even with no entries, as in the QVX case, which expects 0.
            QCOMPARE(d.PC->isTabVisible(d.PC->indexOf(d.LineagePage)), true);
            const int entries = d.LineagePage->Table->rowCount();
            if (lineageEntries >= 0)
                QCOMPARE(entries, lineageEntries);
            if (entries > 0) {
                QVERIFY(d.LineagePage->Text->toPlainText().startsWith("Discriminator:\n"));
                QVERIFY(!Cell(d.LineagePage->Table, 0, 1).isEmpty());
            }
            // The Fields page: shares of a QVD file add up to no more than the whole.
            double shares = 0;
            for (int r = 0; r < d.FLD->rowCount(); ++r) {
                const QString share = Cell(d.FLD, r, 11);
                // A share exists for QVD files only, so the cell is empty for each field of a QVX
                // file and filled for each field of the others.
                QCOMPARE(share.isEmpty(), qvx);
                shares += share.chopped(2).toDouble();
            }
            QVERIFY(shares <= 100.0);
        });
    }

    // A partial load's figures say which rows they cover, on the Fields and Profile pages alike.
    void aPartialLoadSaysWhatItsFiguresCover()
    {
        Frame f;
        // Has to be checked before OpenFile, because it decides how much is loaded: the first
        // 1,000 of 18,484 rows.
        f.frame.tbPartial->setChecked(true);
        QVERIFY(f.frame.OpenFile(Data("medium.qvd")));
        WithDialog(f, [&](TMetadataDlgFrm& d) {
            QCOMPARE(d.lbTotalRows->text(), QString("Total rows:  1,000 (the figures cover the first 1,000 of 18,484 rows)"));
            // The page computes its contents when it is shown, so the switch must come before its
            // note is read.
            d.PC->setCurrentWidget(d.ProfilePage);
            QVERIFY2(d.ProfilePage->Note->text().contains("The figures cover the first 1,000 of 18,484 rows."),
                     qPrintable(d.ProfilePage->Note->text()));
        });
    }

    void fieldsAndStatementEqualTheCli()
    {
        QFETCH(QString, file);
        const QJsonObject info = QJsonDocument::fromJson(Cli({"info", file.toStdString(), "--json"}).toUtf8()).object();
        // Empty when the command failed or printed something other than a JSON object. Without
        // this check the comparisons could run on missing values.
        QVERIFY(!info.isEmpty());
        const QString statement = Cli({"load-statement", file.toStdString()});
        Frame f;
        QVERIFY(f.frame.OpenFile(file));
        WithDialog(f, [&](TMetadataDlgFrm& d) {
            QCOMPARE(d.windowTitle(), QString("Metadata"));
            const QAbstractItemModel* g = d.GFFLD->DBGridEh1->model();
            const QJsonArray fields = info["fields"].toArray();
            QCOMPARE(g->rowCount(), int(fields.size()));
            QCOMPARE(d.lbTotalRows->text(), "Total rows:  " + QString::fromStdString(lumo::FormatThousands(
                                                                    info["rows"].toDouble(), 0)));
            // These are columns 0 to 10. Column 11, the share of the file, is covered by the test
            // of the Profile and Lineage pages.
            const QStringList titles = {"No", "Field", "Unique Values", "Uniqueness", "Null Count", "Density",
                                        "Bit Width", "Size, bytes", "Xml Type", "Comments", "Tags"};
            for (int c = 0; c < titles.size(); ++c)
                QCOMPARE(g->headerData(c, Qt::Horizontal).toString(), titles[c]);
            for (int r = 0; r < g->rowCount(); ++r) {
                const QJsonObject j = fields[r].toObject();
                QCOMPARE(g->index(r, 0).data(Qt::EditRole).toInt(), j["no"].toInt());
                // The grid's text columns hold at most 255 characters while the command prints the
                // full text, so the expectation is cut to the same length. Comments, tags and
                // header values are treated alike.
                QCOMPARE(Cell(g, r, 1), j["name"].toString().left(255));
                const char* counts[] = {"uniqueValues", "nulls", "bitWidth", "sizeBytes"};
                // Goes with counts entry by entry: "nulls" belongs to column 4, "sizeBytes" to
                // column 7. A change to one array needs the same change in the other.
                const int countColumns[] = {2, 4, 6, 7};
                for (int i = 0; i < 4; ++i) {
                    const qint64 v = j[counts[i]].toInteger();
                    // The raw number is compared first and the formatted text after it, so a
                    // failure tells a wrong figure from a wrong format.
                    QCOMPARE(g->index(r, countColumns[i]).data(Qt::EditRole).toLongLong(), v);
                    QCOMPARE(Cell(g, r, countColumns[i]), Thousands(v)); // "###,###": 0 shows nothing
                }
                // The percentages are compared without the blanks around them, since only the
                // grid's text may be padded.
                QCOMPARE(Cell(g, r, 3).trimmed(), j["uniqueness"].toString());
                QCOMPARE(Cell(g, r, 5).trimmed(), j["density"].toString());
                QCOMPARE(Cell(g, r, 8), j["xmlType"].toString());
                QCOMPARE(Cell(g, r, 9), j["comment"].toString().left(255));
                QCOMPARE(Cell(g, r, 10), j["tags"].toString().left(255));
            }
            const QAbstractItemModel* h = d.GFFM->DBGridEh1->model();
            const QJsonArray header = info["header"].toArray();
            QCOMPARE(h->rowCount(), int(header.size()));
            for (int r = 0; r < h->rowCount(); ++r) {
                QCOMPARE(Cell(h, r, 0), header[r].toObject()["key"].toString());
                QCOMPARE(Cell(h, r, 1), header[r].toObject()["value"].toString().left(255));
            }
            QVERIFY(!d.PC->tabBar()->isHidden());
            QVERIFY(d.PC->isTabVisible(d.PC->indexOf(d.GFFM)) && d.PC->isTabVisible(d.PC->indexOf(d.XmlEditor)));
            // The page must show the document's XML header unchanged, not a reformatted copy.
            QCOMPARE(d.XmlEditor->smEditor->text(), QString::fromStdString(f.frame.Document().FXML));
            QVERIFY(d.XmlEditor->smEditor->isReadOnly());

            QString message;
            // Takes the place of the message box, which would wait for a user.
            d.ShowInformation = [&](const QString& m) { message = m; };
            // Takes the place of running the statement dialog modally. Clicking OK sets the
            // dialog's result, and that is what the caller gets back.
            d.ExecLoadStatement = [](TLoadStatementFrm& s) {
                s.OKBtn()->click();
                return s.result();
            };
            // Emptied first so that text left by an earlier test cannot pass for the copied
            // statement.
            QApplication::clipboard()->clear();
            d.GenerateLoadStatementBtn->click();
            const QString copied = QApplication::clipboard()->text();
            QVERIFY(copied.endsWith("\r\n"));
            // The clipboard text uses CR LF and the command's output LF alone. Dropping the CRs
            // makes the two comparable.
            QCOMPARE(QString(copied).remove('\r'), statement);
            QCOMPARE(message, QString("The \"LOAD Statement\" is in the clipboard now\r\nSince it was very "
                                      "difficult and complex task,\r\nit is time to have a cup of tea"));
        });
    }

    void statementDialogCopiesWhatTheEditorHolds_data()
    {
        QTest::addColumn<QString>("typed");    // typed at the end of the first line
        QTest::addColumn<bool>("copy");         // closed with "Copy to Clipboard"
        QTest::addColumn<QString>("firstLine"); // of the clipboard, "-" when nothing was copied
        QTest::newRow("as generated") << "" << true << "[small]:";
        QTest::newRow("edited") << " // mine" << true << "[small]: // mine";
        // The line break is typed at the end of the first line, so that line stays "[small]:" and
        // the new text becomes the second one.
        QTest::newRow("new line typed") << "\nSet x = 1;" << true << "[small]:";
        QTest::newRow("cancelled") << " // mine" << false << "-";
    }
    void statementDialogCopiesWhatTheEditorHolds()
    {
        QFETCH(QString, typed);
        QFETCH(bool, copy);
        QFETCH(QString, firstLine);
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        // The generated statement begins with the table name, so it is fixed here to match the
        // "[small]:" in the data rows.
        f.frame.Document().TableName = "small";
        WithDialog(f, [&](TMetadataDlgFrm& d) {
            int messages = 0;
            d.ShowInformation = [&](const QString&) { ++messages; };
            QString shownText;
            QStringList looks;
            // Called during the click on GenerateLoadStatementBtn below. The dialog may be used
            // only within this hook, so what is checked later is copied into shownText and looks.
            d.ExecLoadStatement = [&](TLoadStatementFrm& s) {
                shownText = s.se->smEditor->text();
                // Shown without a modal loop, so that the editor can take the focus and the
                // simulated keys.
                s.show();
                looks << s.windowTitle() << s.OKBtn()->text()
                      << (s.se->tbOpen->isVisible() ? "Open shown" : "no Open")
                      << (s.se->smEditor->isReadOnly() ? "read-only" : "editable");
                s.se->smEditor->setFocus();
                // text(0) includes the line's end, which trimmed() drops. The cursor lands behind
                // the colon: "[small]:" has 8 characters, so at column 8.
                s.se->smEditor->setCursorPosition(0, s.se->smEditor->text(0).trimmed().size());
                // Splitting turns the text into key presses. "\nSet x = 1;" gives an empty part
                // and "Set x = 1;", so Return is pressed once and then the text typed. An empty
                // text gives one empty part and types nothing.
                const QStringList parts = typed.split('\n');
                for (int i = 0; i < parts.size(); ++i) {
                    if (i > 0)
                        QTest::keyClick(s.se->smEditor, Qt::Key_Return);
                    QTest::keyClicks(s.se->smEditor, parts[i]);
                }
                (copy ? s.OKBtn() : s.CancelBtn())->click();
                return s.result();
            };
            // A known text, so that the cancelled case can show that the clipboard was left
            // untouched.
            QApplication::clipboard()->setText("before");
            d.GenerateLoadStatementBtn->click();
            // The editor must start with exactly the generated statement, before any typing.
            QCOMPARE(shownText, d.LoadStatement);
            QCOMPARE(looks, QStringList({"Generate Load Statement", "Copy to Clipboard", "no Open", "editable"}));
            const QString copied = QApplication::clipboard()->text();
            // After cancelling there is neither a copy nor a message, and the checks on the lines
            // below do not apply.
            if (!copy) {
                QCOMPARE(copied, QString("before"));
                QCOMPARE(messages, 0);
                return;
            }
            QCOMPARE(messages, 1);
            const QStringList lines = copied.split("\r\n");
            QCOMPARE(lines.first(), firstLine);
            // Looks for a CR without a following LF or an LF without a preceding CR. Typed line
            // breaks are the likely place for a lone one.
            QVERIFY(!copied.contains(QRegularExpression("\r(?!\n)|(?<!\r)\n"))); // every line ends in CR LF
            if (typed.contains('\n'))
                QCOMPARE(lines[1], QString("Set x = 1;"));
            // Each typed line break adds one line to the generated statement, and nothing else may
            // be added or lost.
            QCOMPARE(lines.size(), d.LoadStatement.split("\r\n").size() + int(typed.count('\n')));
            // The generated statement is kept: the next showing starts from it again.
            QVERIFY(d.LoadStatement.startsWith("[small]:\r\nLOAD \r\n"));
        });
    }

    void editedTableShowsOnlyTheFieldsPage()
    {
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("small.qvd")));
        // Puts the value of row 1 into row 0. One changed cell is enough to make the document
        // count as edited, which hides the pages that describe the stored file.
        QVERIFY(f.model().setData(f.model().index(0, 1), f.cell(1, 1)));
        // Renamed directly in the document's field list. Both the grid and the statement have to
        // use this name and not the one in the file.
        f.frame.Document().DD().FP[0]->FieldName = "Renamed";
        WithDialog(f, [&](TMetadataDlgFrm& d) {
            d.show();
            QVERIFY(d.PC->tabBar()->isHidden());
            QVERIFY(!d.PC->isTabVisible(d.PC->indexOf(d.GFFM)));
            QVERIFY(!d.PC->isTabVisible(d.PC->indexOf(d.XmlEditor)));
            QCOMPARE(d.PC->currentWidget(), d.GFFLD);
            // The header page is not just hidden but left without rows.
            QCOMPARE(d.FM->rowCount(), 0);
            QCOMPARE(Cell(d.FLD, 0, 1), QString("Renamed"));
            // The statement has the current names and the stored file name.
            QVERIFY(d.LoadStatement.contains("\r\n[Renamed],\r\n"));
            // Although the table was edited, the From line still names the file it was loaded
            // from.
            QVERIFY(d.LoadStatement.endsWith("From \r\n[" + Data("small.qvd") + "]\r\n(QVD);\r\n"));
        });
    }

    void tablesWithoutRowsOrFieldsOrFile()
    {
        // A file with no rows: no percentages, except "Unique" where no symbol is left either.
        Frame f;
        QVERIFY(f.frame.OpenFile(Data("empty_qvd.qvd")));
        WithDialog(f, [&](TMetadataDlgFrm& d) {
            QVERIFY(d.FLD->rowCount() > 0);
            // The total is shown as 0 here, unlike the grid's "###,###" columns, which leave a
            // zero blank.
            QCOMPARE(d.lbTotalRows->text(), QString("Total rows:  0"));
            for (int r = 0; r < d.FLD->rowCount(); ++r) {
                QVERIFY(Cell(d.FLD, r, 3).isEmpty() || Cell(d.FLD, r, 3) == "Unique");
                QCOMPARE(Cell(d.FLD, r, 5), QString());
            }
        });
        // A new table, never saved, counts as edited.
        Frame n;
        WithDialog(n, [&](TMetadataDlgFrm& d) {
            // A new table starts with four fields, the last named F4, and having no file it gives
            // an empty pair of brackets in the From line.
            QCOMPARE(d.FLD->rowCount(), 4);
            QVERIFY(d.PC->tabBar()->isHidden());
            QVERIFY(d.LoadStatement.endsWith("[F4]\r\nFrom \r\n[]\r\n(QVD);\r\n"));
        });
        // No fields: the LOAD line is followed by the From line.
        TMetadataDlgFrm d;
        // Set before Prepare, so that the name is there when the statement is made. This dialog is
        // used directly, without a frame or a document.
        d.TableName = "T";
        d.Prepare("", {}, true, 0);
        QCOMPARE(d.FLD->rowCount(), 0);
        QCOMPARE(d.LoadStatement, QString("[T]:\r\nLOAD \r\nFrom \r\n[]\r\n(QVD);\r\n"));
    }

    void productPageButtonFollowsTheSetting_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("none") << "";
        QTest::newRow("set") << "https://example.org/qvd-automation";
    }
    void productPageButtonFollowsTheSetting()
    {
        QFETCH(QString, address);
        // Each data row gets its own settings file, named after its tag, so the address of one row
        // cannot reach the other.
        TLumoSettings settings(FDir.filePath(QString("lumo-%1.ini").arg(QTest::currentDataTag())),
                               FDir.filePath("dialogs.ini"));
        // Written before the dialog is constructed, so the dialog finds the address in its
        // settings from the start.
        settings.Ini().setValue(TMetadataDlgFrm::ProductPageKey, address);
        TMetadataDlgFrm d(nullptr, &settings);
        d.Prepare("", {}, true, 0);
        d.show();
        QCOMPARE(d.ProductPageBtn->isVisible(), !address.isEmpty());
        QVERIFY(!d.CancelBtn()->isVisible());
        QString opened;
        // Records the address instead of starting a browser.
        d.OpenWebPage = [&](const QString& a) { opened = a; };
        if (!address.isEmpty()) {
            d.ProductPageBtn->click();
            QCOMPARE(opened, address);
        }
        // Size and position are kept between showings.
        d.resize(777, 444);
        // Closing the dialog is what stores its size. The second dialog is built on the same
        // settings object and must come up at 777 by 444.
        d.accept();
        TMetadataDlgFrm again(nullptr, &settings);
        again.show();
        QCOMPARE(again.size(), QSize(777, 444));
        // The size goes to the settings object's Machine() store, not to the one that holds the
        // product page address.
        QVERIFY(settings.Machine().contains("MetaDataDlgFrm/Size"));
    }

    void dialogGridFramesKeepOnlyTheirCommands()
    {
        TMetadataDlgFrm d;
        for (TGridFrame* g : {d.GFFLD, d.GFFM}) {
            QStringList toolbar, menu;
            // The toolbar is judged by its visible actions only, since commands the dialog does
            // not want may still exist as hidden ones.
            for (QAction* a : g->tb->actions())
                if (!a->isSeparator() && a->isVisible())
                    toolbar << a->toolTip();
            for (QAction* a : g->PM->actions())
                if (!a->isSeparator())
                    menu << a->text();
            // Lists are compared in order, so moving a button fails the test just as adding or
            // removing one does.
            QCOMPARE(toolbar, QStringList({"Print", "Preview", "Export Grid", "Export Data Into Excel",
                                           "Auto format Grid", "Enable Incremental Search"}));
            QCOMPARE(menu, QStringList({"Print", "Preview", "Export Data", "Find"}));
            QCOMPARE(g->miFind->shortcut(), QKeySequence("Ctrl+F"));
            QVERIFY(g->tbIncS->isChecked());
            QVERIFY(!g->tbAutoFormat->isChecked());
        }
        // The XML page reads only.
        for (QAction* a : {d.XmlEditor->tbOpen, d.XmlEditor->tbCut, d.XmlEditor->tbPaste, d.XmlEditor->tbUndo,
                           d.XmlEditor->tbRedo, d.XmlEditor->tbClear, d.XmlEditor->tbReplace})
            QVERIFY(!a->isVisible());
    }

    // ---- the grid frame ----

    void titleClicksSort_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("names"); // the Name column afterwards
        // Texts are ordered by character code: "A" is 65 and "a" is 97, so "Gamma" comes before
        // "alpha".
        QTest::newRow("text ascending, capitals first") << 1 << 1 << QStringList{"Alpha", "Gamma", "alpha", "beta", "delta"};
        QTest::newRow("text descending") << 1 << 2 << QStringList{"delta", "beta", "alpha", "Gamma", "Alpha"};
        // The counts in this order are 0, 9, 10, 100 and 1200. Compared as texts, "10" would come
        // before "9" and beta before Alpha.
        QTest::newRow("numbers, not texts") << 2 << 1 << QStringList{"Gamma", "Alpha", "beta", "delta", "alpha"};
        QTest::newRow("numbers descending") << 2 << 2 << QStringList{"alpha", "delta", "beta", "Alpha", "Gamma"};
    }
    void titleClicksSort()
    {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QStringList, names);
        GridFixture g;
        QCOMPARE(g.column(1), QStringList({"beta", "Alpha", "alpha", "Gamma", "delta"})); // as stored at first
        // The first click on a title sorts ascending and the second one turns the order round.
        for (int i = 0; i < clicks; ++i)
            g.clickTitle(column);
        QCOMPARE(g.column(1), names);
        // The indicator numbers the rows as shown, and the shown rows alternate cream and white.
        QCOMPARE(g.view()->headerData(0, Qt::Vertical).toInt(), 1);
        // The colours belong to the position on screen, not to the record, so the first shown row
        // is cream after any sort.
        for (int r = 0; r < 2; ++r)
            QCOMPARE(g.view()->index(r, 1).data(Qt::BackgroundRole).value<QColor>(),
                     r == 0 ? QColor(255, 251, 240) : QColor(Qt::white));
        QCOMPARE(g.frame.DBGridEh1->horizontalHeader()->sortIndicatorOrder(),
                 clicks == 1 ? Qt::AscendingOrder : Qt::DescendingOrder);
    }

    void searchPanelAndTitleFiltersNarrowTheRows()
    {
        GridFixture g;
        QVERIFY(g.frame.SearchPanel->isVisible());
        // The search ignores case: "ALP" finds both "Alpha" and "alpha".
        QTest::keyClicks(g.frame.SearchEdit, "ALP");
        QCOMPARE(g.column(1), QStringList({"Alpha", "alpha"}));
        // Filters add up. Of the two rows left by the search only "alpha" is odd. The list of
        // title filters is indexed by column, so 3 is Kind.
        QTest::keyClicks(g.frame.TitleFilters()[3], "odd");
        QCOMPARE(g.column(1), QStringList({"alpha"}));
        g.frame.TitleFilters()[3]->clear();
        QTest::keyClicks(g.frame.TitleFilters()[2], "1,2"); // the shown text is what a filter matches
        QCOMPARE(g.column(1), QStringList({"alpha"}));
        // Up hides the panel and drops its filter.
        g.frame.tbIncS->trigger();
        QVERIFY(!g.frame.SearchPanel->isVisible());
        // Still one row, because the filter "1,2" on Count stays in force. Hiding the panel drops
        // the panel's own text only.
        QCOMPARE(g.view()->rowCount(), 1);
        g.frame.TitleFilters()[2]->clear();
        QCOMPARE(g.view()->rowCount(), 5);
        g.frame.tbIncS->trigger();
        QVERIFY(g.frame.SearchPanel->isVisible());
        // The panel comes back empty, so showing it again does not bring the old search back.
        QCOMPARE(g.frame.SearchEdit->text(), QString());
    }

    void groupingOnAColumn()
    {
        GridFixture g;
        QVERIFY(!g.frame.GroupPanel->isVisible());
        g.frame.tbShowGroupping->trigger();
        QVERIFY(g.frame.GroupPanel->isVisible());
        // The list has one entry ahead of the fields, so the index is one more than the column:
        // Kind is column 3 and stands at 4.
        g.frame.cbGroupBy->setCurrentIndex(4); // Kind
        QVERIFY(g.frame.GroupTree->isVisible());
        const QAbstractItemModel* t = g.frame.GroupTree->model();
        QCOMPARE(t->rowCount(), 2);
        // Groups come in the order in which their values first occur: "beta" is odd, so odd leads
        // although "even" sorts before it. The number in brackets counts the group's rows, here
        // beta, alpha and delta.
        QCOMPARE(Cell(t, 0, 0), QString("Kind: odd (3)"));
        QCOMPARE(Cell(t, 1, 0), QString("Kind: even (2)"));
        QCOMPARE(t->rowCount(t->index(1, 0)), 2);
        // The rows below a group keep the columns of the grid, so column 1 is Name. Alpha comes
        // before Gamma, as in the table.
        QCOMPARE(t->index(0, 1, t->index(1, 0)).data().toString(), QString("Alpha"));
        // The groups follow the search panel.
        QTest::keyClicks(g.frame.SearchEdit, "gamma");
        // The tree is regrouped from the filtered rows, and a group without rows disappears.
        QCOMPARE(t->rowCount(), 1);
        QCOMPARE(Cell(t, 0, 0), QString("Kind: even (1)"));
        // Up again: the plain grid.
        g.frame.tbShowGroupping->trigger();
        QVERIFY(!g.frame.GroupTree->isVisible());
        QVERIFY(g.frame.DBGridEh1->isVisible());
        // No column is grouped on once the button is up, which is reported as -1.
        QCOMPARE(g.frame.GroupColumn(), -1);
    }

    void autoFormatFitsOnlyWhenPressedDown()
    {
        GridFixture g;
        // One wide name and one text of 2000 characters: the first needs more than 60 pixels, the
        // second would need far more than the grid has.
        g.table.AppendRecord({QString(20, 'W'), 1, QString(2000, 'x')});
        g.frame.DBGridEh1->setColumnWidth(1, 60);
        g.frame.tbAutoFormat->trigger();
        QVERIFY(g.frame.tbAutoFormat->isChecked());
        QVERIFY(g.frame.DBGridEh1->columnWidth(1) > 60);
        // A fitted column gets no more than half the grid's width, so that one long text cannot
        // push the other columns out of view.
        QCOMPARE(g.frame.DBGridEh1->columnWidth(3), g.frame.DBGridEh1->width() / 2);
        g.frame.DBGridEh1->setColumnWidth(1, 60);
        g.frame.tbAutoFormat->trigger();
        QVERIFY(!g.frame.tbAutoFormat->isChecked());
        // Releasing the button leaves the widths alone, so a column narrowed by hand stays at 60.
        QCOMPARE(g.frame.DBGridEh1->columnWidth(1), 60);
    }

    void excelWritesATemporaryWorkbookAndOpensIt_data()
    {
        QTest::addColumn<bool>("programAssociated");
        QTest::newRow("opened") << true;
        QTest::newRow("no program") << false;
    }
    void excelWritesATemporaryWorkbookAndOpensIt()
    {
        QFETCH(bool, programAssociated);
        GridFixture g;
        QString handed;
        // Takes the place of the system's program for the file. Its return value says whether a
        // program opened the workbook, and the file has to be complete on disk at this moment,
        // since it is read here.
        g.frame.OpenDocument = [&](const QString& file) {
            handed = file;
            QFile f(file);
            return f.open(QIODevice::ReadOnly) && f.read(2) == "PK" && programAssociated; // a zip: XLSX
        };
        g.frame.tbExcel->trigger();
        QVERIFY(handed.endsWith("/Tmp.xlsx"));
        // When nothing opened the workbook, it is deleted again and its name forgotten. Otherwise
        // both are kept, as the program still needs the file.
        QCOMPARE(QFile::exists(handed), programAssociated);
        QCOMPARE(g.frame.ExcelFileName(), programAssociated ? handed : QString());
    }

    void findMovesToTheNextMatch()
    {
        GridFixture g;
        QStringList fields;
        auto find = [&](const QString& text, bool caseSensitive) {
            // The text and the case flag are captured by value because the hook stays in the frame
            // after find returns, when its parameters are gone.
            g.frame.ExecFindDialog = [&, text, caseSensitive](TqSearchDialog& d) {
                fields.clear();
                for (int i = 0; i < d.cbFieldName->count(); ++i)
                    fields << d.cbFieldName->itemText(i);
                // Entry 1 is Name. This list holds the fields alone, so here the index equals the
                // column, unlike in the grouping list.
                d.cbFieldName->setCurrentIndex(1);
                d.cbSearchText->setEditText(text);
                d.cbSearchCaseSensitive->setChecked(caseSensitive);
                return int(QDialog::Accepted);
            };
            g.frame.setFocus();
            QTest::keyClick(g.frame.DBGridEh1, Qt::Key_F, Qt::ControlModifier);
            return g.frame.DBGridEh1->currentIndex();
        };
        // The three searches depend on each other, as each goes on from the row the previous one
        // made current. Alpha is row 1 and alpha row 2.
        QCOMPARE(find("alp", false).row(), 1);
        QCOMPARE(fields, QStringList({"No", "Name", "Count", "Kind"}));
        QCOMPARE(find("alp", false).row(), 2); // the next one
        // From row 2 nothing below matches "Alp" with case, so the search wraps round and finds
        // row 1 again.
        QCOMPARE(find("Alp", true).row(), 1);  // round to the top
    }

    void layoutAndTogglesAreStoredWhenAsked()
    {
        // The inner block ends the first grid's life before the second one is made, so only this
        // store can carry the layout over.
        QSettings store(FDir.filePath("frame.ini"), QSettings::IniFormat);
        {
            GridFixture g;
            // Set before saving, and set to the same name on the grids that restore, so that all
            // of them work under one name.
            g.frame.setObjectName("GFFLD");
            g.frame.DBGridEh1->setColumnWidth(1, 123);
            // Moves Kind from position 3 to the front. Afterwards logicalIndex(0) is 3, the column
            // now shown first.
            g.frame.DBGridEh1->horizontalHeader()->moveSection(3, 0);
            g.frame.tbIncS->setChecked(false);
            g.frame.SavePlacement(store);
        }
        GridFixture g;
        g.frame.setObjectName("GFFLD");
        g.frame.RestorePlacement(store);
        QCOMPARE(g.frame.DBGridEh1->columnWidth(1), 123);
        QCOMPARE(g.frame.DBGridEh1->horizontalHeader()->logicalIndex(0), 3);
        QVERIFY(!g.frame.tbIncS->isChecked());
        // With ResetGrid the layout is left alone.
        GridFixture r;
        r.frame.setObjectName("GFFLD");
        // Must be set before RestorePlacement, which then keeps the default order although the
        // store holds another one.
        r.frame.ResetGrid = true;
        r.frame.RestorePlacement(store);
        QCOMPARE(r.frame.DBGridEh1->horizontalHeader()->logicalIndex(0), 0);
    }

    void smallGridCutsLongTextsBetweenCharacters()
    {
        TMemTable t;
        // The size 3 counts UTF-16 units, as QString does. An emoji takes two of them, so "a",
        // emoji and "b" make four units and lose the "b".
        t.AddField({"Text", TMemTable::fkText, 3, "Text", "", Qt::AlignLeft});
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
        const QList<QPair<QString, QString>> cases = {{"abc", "abc"},
                                                      {"abcd", "abc"},
                                                      {"a" + emoji + "b", "a" + emoji},
                                                      {"ab" + emoji, "ab"}, // half a pair is never kept
                                                      {QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"),
                                                       QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9")}};
        for (int i = 0; i < cases.size(); ++i) {
            t.AppendRecord({cases[i].first});
            // Each pass appends one record, so record i belongs to case i. The cut is made when
            // the value is stored, not when it is shown.
            QCOMPARE(t.Value(i, "Text").toString(), cases[i].second);
        }
    }

    void fieldMetadataDialog()
    {
        Frame f;
        QVERIFY(f.frame.LoadData(Data("small.qvd")));
        // The dialog describes the current cell: its column gives the field, here Color, and its
        // row the selected value, here NA.
        f.frame.Grid()->setCurrentIndex(f.model().index(0, 3));
        QStringList shown;
        f.frame.ShowFieldMetadata = [&](TFieldPropDlgFrm& d) {
            shown << d.FieldName->text() << d.SelectedValue->text() << d.SelectedValueCount->text()
                  << d.UniqueValues->text() << d.Uniqness->text() << d.BitWidth->text();
        };
        QTest::keyClick(f.frame.Grid(), Qt::Key_F6);
        // The texts are field name, value, how often the value occurs, number of distinct values,
        // their share and the bit width. Ten values fit into 4 bits, as 3 bits can tell only 8
        // apart.
        QCOMPARE(shown, (QStringList{"Color", "NA", "254", "10", "1.65%", "4"}));
        QCOMPARE(TFieldPropDlgFrm::UniquenessText(1, 3, "."), QString("33.33%"));
        // Whole percentages are shown without decimals, so the separator passed in appears only in
        // results such as 33.33%.
        QCOMPARE(TFieldPropDlgFrm::UniquenessText(3, 3, "."), QString("100%"));
        QCOMPARE(TFieldPropDlgFrm::UniquenessText(1, 2, ","), QString("50%"));
    }
};

// Creates the QApplication that the widgets need and runs the private slots. The moc file is
// included below because a class with Q_OBJECT defined in a source file needs its generated code
// in the same unit.
QTEST_MAIN(MetadataTests)
#include "MetadataTests.moc"
