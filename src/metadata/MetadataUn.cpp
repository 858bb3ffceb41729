/*
 * Shows a table's fields, profile, file attributes, header XML and lineage on tabs, and hands out
 * a LOAD statement for its file. The constructor builds the empty pages and the two in-memory
 * tables behind the grids; Prepare then fills them from the header XML and the field list, and
 * builds the statement from TableName and FileName, which therefore have to be set first. The
 * profile is left until its tab is opened, because it is costly. Showing the statement dialog, the
 * message and the web page goes through function members, so that a caller can replace them after
 * construction.
 */
#include "metadata/MetadataUn.h"

#include <Qsci/qsciscintilla.h>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/moxtools.h"
#include "guishared/LumoSettings.h"
#include "metadata/LoadStatementFrmUn.h"
#include "metadata/ProfilePageUn.h"
#include "model/QvDocument.h"
#include "model/TableMetadata.h"
#include "tools/GridFrameUn.h"
#include "tools/MemTableUn.h"
#include "tools/TextEditorFrameUn.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

TMemTable::TField Text(const char* name, int size, const char* title, bool right = false)
{
    TMemTable::TField f;
    f.Name = name;
    f.Kind = TMemTable::fkText;
    f.Size = size;
    f.Title = title;
    if (right)
        f.Alignment = Qt::AlignRight | Qt::AlignVCenter;
    return f;
}

// Numbers are right-aligned and grouped by default. An empty format, as the "No" column passes,
// leaves the number without a display format.
TMemTable::TField Integer(const char* name, const char* title, TMemTable::TFieldKind kind = TMemTable::fkInteger,
                          const char* format = "###,###")
{
    TMemTable::TField f;
    f.Name = name;
    f.Kind = kind;
    f.Title = title;
    f.DisplayFormat = format;
    f.Alignment = Qt::AlignRight | Qt::AlignVCenter;
    return f;
}

// The grid frame as this dialog wants it: the commands it keeps, nothing more.
TGridFrame* NewGridFrame(QWidget* parent, const char* name, TMemTable* dataSet)
{
    auto* f = new TGridFrame(parent);
    f->setObjectName(name);
    f->SetDataSet(dataSet);
    f->tbShowGroupping->setVisible(false);
    return f;
}
} // namespace

TMetadataDlgFrm::TMetadataDlgFrm(QWidget* parent, TLumoSettings* settings)
    : TDlgFrm(parent, settings ? &settings->Machine() : nullptr, "MetaDataDlgFrm"), FSettings(settings)
{
    setWindowTitle("Metadata");
    setObjectName("MetadataDlgFrm");
    setSizeGripEnabled(true);
    StoreSize = true;
    CancelBtn()->hide();

    // The order of these fields is the order in which Prepare appends its values. "No" numbers
    // itself and gets no value there, so 12 fields stand against 11 appended values; a field added
    // here needs its value at the same place in Prepare.
    FLD = new TMemTable(this);
    FLD->AddField(Integer("No", "No", TMemTable::fkAutoInc, ""));
    FLD->AddField(Text("Field", 255, "Field"));
    FLD->AddField(Integer("NumberOfValues", "Unique Values"));
    FLD->AddField(Text("Uniqueness", 500, "Uniqueness", true));
    FLD->AddField(Integer("NumberOfNulls", "Null Count"));
    FLD->AddField(Text("Density", 10, "Density", true));
    FLD->AddField(Integer("BitWidth", "Bit Width"));
    FLD->AddField(Integer("SizeBytes", "Size, bytes"));
    FLD->AddField(Text("XmlType", 40, "Xml Type"));
    FLD->AddField(Text("Comments", 255, "Comments"));
    FLD->AddField(Text("Tags", 255, "Tags"));
    FLD->AddField(Text("Share", 12, "Share of File", true));
    FM = new TMemTable(this);
    FM->AddField(Text("Key", 255, "Key"));
    FM->AddField(Text("Value", 255, "Value"));

    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(4, 4, 4, 4);
    PC = new QTabWidget(Client());
    PC->setObjectName("PC");
    layout->addWidget(PC);

    GFFLD = NewGridFrame(PC, "GFFLD", FLD);
    lbTotalRows = new QLabel(GFFLD);
    lbTotalRows->setObjectName("lbTotalRows");
    lbTotalRows->setContentsMargins(6, 3, 6, 3);
    GFFLD->InsertAboveGrid(lbTotalRows);
    PC->addTab(GFFLD, "Fields");
    ProfilePage = new TProfilePage(PC);
    PC->addTab(ProfilePage, "Profile");
    GFFM = NewGridFrame(PC, "GFFM", FM);
    GFFM->Tag = 1;
    PC->addTab(GFFM, "File");
    XmlEditor = new TTextEditorFrame(PC);
    XmlEditor->setObjectName("XmlEditor");
    // The XML is there to be read, so the commands that would change or replace it are hidden as
    // well as the editor being made read-only.
    for (QAction* a : {XmlEditor->tbOpen, XmlEditor->tbCut, XmlEditor->tbPaste, XmlEditor->tbUndo,
                       XmlEditor->tbRedo, XmlEditor->tbClear, XmlEditor->tbReplace})
        a->setVisible(false);
    XmlEditor->SetReadOnly(true);
    XmlEditor->SetXmlHighlighting(true);
    PC->addTab(XmlEditor, "XML");
    LineagePage = new TLineagePage(PC);
    PC->addTab(LineagePage, "Lineage");
    // Runs at every tab change, but the profile is made at most once in the dialog's life:
    // FProfileShown is set on the first visit and a later Prepare does not reset it. ProfileSource
    // is looked up at that moment, so it may be assigned after construction.
    connect(PC, &QTabWidget::currentChanged, this, [this] {
        if (PC->currentWidget() != ProfilePage || FProfileShown || !ProfileSource)
            return;
        FProfileShown = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ProfilePage->Show(ProfileSource());
        QApplication::restoreOverrideCursor();
    });

    GenerateLoadStatementBtn = new QPushButton("Generate Load Statement...", this);
    GenerateLoadStatementBtn->setObjectName("GenerateLoadStatementBtn");
    ProductPageBtn = new QPushButton("Automate QVD Creation...", this);
    ProductPageBtn->setObjectName("ProductPageBtn");
    // Without this, Enter pressed elsewhere in the dialog could click one of these buttons.
    for (QPushButton* b : {GenerateLoadStatementBtn, ProductPageBtn})
        b->setAutoDefault(false);
    BottomBar()->insertWidget(0, GenerateLoadStatementBtn);
    BottomBar()->insertWidget(1, ProductPageBtn);
    if (FSettings)
        FProductPage = FSettings->Ini().value(ProductPageKey).toString().trimmed();
    // The address stays empty when there are no settings or the key is missing or blank, and the
    // button is then hidden.
    ProductPageBtn->setVisible(!FProductPage.isEmpty());
    ProductPageBtn->setToolTip(FProductPage);

    connect(GenerateLoadStatementBtn, &QPushButton::clicked, this, &TMetadataDlgFrm::GenerateLoadStatementBtnClick);
    connect(ProductPageBtn, &QPushButton::clicked, this, [this] { OpenWebPage(FProductPage); });

    ExecLoadStatement = [](TLoadStatementFrm& d) { return d.exec(); };
    // The message text carries CR LF line ends; the message box gets plain line feeds, while a
    // replacement of this function receives the text unchanged.
    ShowInformation = [this](const QString& m) {
        QString shown = m;
        shown.replace("\r\n", "\n");
        QMessageBox::information(this, QApplication::applicationDisplayName(), shown);
    };
    OpenWebPage = [](const QString& a) { QDesktopServices::openUrl(QUrl(a)); };

    resize(900, 520);
    // Half the dialog's own size is taken off the centre because move places the top left corner:
    // 900 by 520 in an area of 1920 by 1040 at the origin goes to 510, 260.
    if (const QScreen* s = screen()) // centred on the desktop until a position is stored
        move(s->availableGeometry().center() - rect().center());
}

void TMetadataDlgFrm::Prepare(const QString& XML, const lumo::TFP& FP, bool Modified, int RecordsCount)
{
    GFFLD->prepare2();
    GFFM->prepare2();
    XmlEditor->smEditor->setText(XML);
    const lumo::TFormatSettings& fs = lumo::ToolsFormatSettings();
    lbTotalRows->setText("Total rows:  " + Q(lumo::FormatThousands(double(RecordsCount), 0, fs)) +
                         (PartialNote.isEmpty() ? QString() : " (the figures cover the " + PartialNote + ")"));

    // A modified table no longer matches its file, so the pages that describe the file are hidden
    // and "Fields" alone remains, without a tab bar. The profile also needs its source.
    PC->setTabVisible(PC->indexOf(GFFM), !Modified);
    PC->setTabVisible(PC->indexOf(XmlEditor), !Modified);
    PC->setTabVisible(PC->indexOf(LineagePage), !Modified);
    PC->setTabVisible(PC->indexOf(ProfilePage), !Modified && ProfileSource);
    PC->tabBar()->setVisible(!Modified);
    LineagePage->Show(Modified ? std::vector<lumo::TLineageEntry>{} : lumo::LineageEntries(XML.toStdString()));
    // Brings "Fields" to the front whatever the visibility changes above selected, so the dialog
    // does not open on another page.
    PC->setCurrentWidget(GFFLD);

    // Cleared for a modified table too, so that attributes from an earlier Prepare do not stay
    // behind.
    FM->Clear();
    if (!Modified)
        for (const auto& [key, value] : lumo::HeaderAttributes(XML.toStdString(), 255))
            FM->AppendRecord({Q(key), Q(value)});

    // The grid is not repainted while rows are added. Updates are switched on again further down,
    // so a return placed between the two would leave the grid frozen.
    GFFLD->DBGridEh1->setUpdatesEnabled(false);
    FLD->Clear();
    // A field's share of its QVD file: its symbol table and its bits of every record.
    const qint64 fileBytes = Modified ? 0 : QFileInfo(FileName).size();
    const bool qvd = !Modified && lumo::LooksLikeQvd(FileName.toStdString());
    // The share stays blank for a modified table, for a file that is not a QVD and for one that is
    // missing or empty, as its size is then 0.
    for (const lumo::TFieldStatistics& s : lumo::FieldStatistics(FP, RecordsCount, fs)) {
        QString share;
        if (qvd && fileBytes > 0) {
            // Bits per record become bytes by dividing by 8. With 1,000 symbol bytes, 12 bits and
            // 8,000 records this is 1,000 + 12,000 = 13,000 bytes, or 20.0 % of a file of 65,000
            // bytes.
            const double bytes = double(s.SizeBytes) + double(s.BitWidth) * double(RecordsCount) / 8.0;
            share = QString::number(100.0 * bytes / double(fileBytes), 'f', 1) + " %";
        }
        FLD->AppendRecord({Q(s.Field), s.NumberOfValues, Q(s.Uniqueness), s.NumberOfNulls, Q(s.Density), s.BitWidth,
                           s.SizeBytes, Q(s.XmlType), Q(s.Comments), Q(s.Tags), share});
    }
    // Built for modified tables as well, so the button below the tabs has a statement in both
    // cases.
    LoadStatement = Q(lumo::BuildLoadStatement(TableName.toStdString(), FP, FileName.toStdString()));

    for (TGridFrame* g : {GFFLD, GFFM})
        if (g->DBGridEh1->model() && g->DBGridEh1->model()->rowCount() > 0)
            g->DBGridEh1->setCurrentIndex(g->DBGridEh1->model()->index(0, 0));
    GFFLD->DBGridEh1->setUpdatesEnabled(true);
    for (TGridFrame* g : {GFFLD, GFFM}) {
        g->DBGridEh1->resizeColumnsToContents();
        for (int c = 0; c < g->DBGridEh1->model()->columnCount(); ++c) // long lineage statements
            g->DBGridEh1->setColumnWidth(c, std::min(g->DBGridEh1->columnWidth(c), 420));
    }
}

void TMetadataDlgFrm::GenerateLoadStatementBtnClick()
{
    // The dialog edits a copy: what the user changes reaches the clipboard, but LoadStatement
    // keeps the generated text, and the next click starts from that again. Cancelling leaves the
    // clipboard as it was.
    TLoadStatementFrm dialog(this, FSettings ? &FSettings->Machine() : nullptr);
    dialog.SetStatement(LoadStatement);
    if (ExecLoadStatement(dialog) != QDialog::Accepted)
        return;
    QApplication::clipboard()->setText(dialog.Statement());
    ShowInformation("The \"LOAD Statement\" is in the clipboard now\r\n"
                    "Since it was very difficult and complex task,\r\n"
                    "it is time to have a cup of tea");
}
