/*
 * Draws the profile and lineage pages, both a grid on top with the details of its current row
 * below. Show stores a copy of its data, refills the table, prepares the grid and then hooks up
 * the row handler, in that order, because the handler is called at once and reads both the grid
 * and the stored copy. A row is traced back to its data through a value in its first column, the
 * field's name or the entry's number, since sorting changes row positions. The bar chart is a
 * plain widget that keeps its bars and scales them to its width when painting.
 */
#include "metadata/ProfilePageUn.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/moxtools.h"
#include "tools/GridFrameUn.h"
#include "tools/MemTableUn.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

TMemTable::TField Column(const char* name, const char* title, TMemTable::TFieldKind kind, bool right)
{
    TMemTable::TField f;
    f.Name = name;
    f.Title = title;
    f.Kind = kind;
    if (kind == TMemTable::fkInteger)
        f.DisplayFormat = "#,##0";
    if (right)
        f.Alignment = Qt::AlignRight | Qt::AlignVCenter;
    return f;
}

QString Percent(double share) { return QString::number(share * 100.0, 'f', share >= 0.1 ? 1 : 2) + " %"; }

TGridFrame* NewGrid(QWidget* parent, const char* name, TMemTable* table)
{
    auto* g = new TGridFrame(parent);
    g->setObjectName(name);
    g->SetDataSet(table);
    g->tbShowGroupping->setVisible(false);
    return g;
}
} // namespace

// ---------------------------------------------------------------- chart

TTopValuesChart::TTopValuesChart(QWidget* parent) : QWidget(parent)
{
    setObjectName("TopValuesChart");
    setMinimumHeight(120);
}

// The preferred height depends on the number of bars, so the layout has to be told as well as the
// widget repainted.
void TTopValuesChart::SetBars(const QString& title, const std::vector<TBar>& bars)
{
    FTitle = title;
    FBars = bars;
    updateGeometry();
    update();
}

QSize TTopValuesChart::sizeHint() const
{
    // One line per bar, plus two more for the title and some air: 5 bars in a font 16 high ask for
    // 16 x 7 + 8 = 120.
    return {400, fontMetrics().height() * (int(FBars.size()) + 2) + 8};
}

void TTopValuesChart::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    const QFontMetrics fm = fontMetrics();
    const int line = fm.height() + 2, margin = 6;
    p.setPen(palette().text().color());
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.drawText(QRect(margin, margin, width() - 2 * margin, line), Qt::AlignLeft | Qt::AlignVCenter, FTitle);
    p.setFont(font());
    if (FBars.empty())
        return;
    // Labels take up to a third of the width; counts a fixed column on the right.
    int labelWidth = 0, countWidth = 0;
    for (const TBar& b : FBars) {
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(b.Text));
        countWidth = std::max(countWidth, fm.horizontalAdvance(QString("%1 (%2)").arg(b.Count).arg(Percent(b.Share))));
    }
    // In a width of 600 long labels are cut to 200. The bars then start at 6 + 200 + 6 = 212, and
    // with counts 80 wide the longest may take 600 - 212 - 80 - 18 = 290. The minimum of 10 below
    // keeps the bar length positive in a narrow widget.
    labelWidth = std::min(labelWidth, width() / 3);
    const int barLeft = margin + labelWidth + margin;
    const int barMax = std::max(10, width() - barLeft - countWidth - 3 * margin);
    double top = 0;
    // Bars are scaled to the largest share and not to 100 %, so the most frequent value fills the
    // space even when it is rare.
    for (const TBar& b : FBars)
        top = std::max(top, b.Share);
    int y = margin + line;
    const QLocale locale;
    for (const TBar& b : FBars) {
        const QString label = fm.elidedText(b.Text.isEmpty() ? QString("(empty)") : b.Text, Qt::ElideRight, labelWidth);
        p.setPen(palette().text().color());
        p.drawText(QRect(margin, y, labelWidth, line), Qt::AlignRight | Qt::AlignVCenter, label);
        // With 290 pixels and a top share of 0.5, a share of 0.2 gets 116. When all shares are 0
        // the division is skipped.
        const int w = top > 0 ? int(std::lround(barMax * b.Share / top)) : 0;
        // A share too small for a pixel still gets a bar one pixel wide, so its row does not look
        // empty.
        p.fillRect(QRect(barLeft, y + 2, std::max(w, 1), line - 4), palette().highlight());
        p.drawText(QRect(barLeft + w + margin, y, countWidth + margin, line), Qt::AlignLeft | Qt::AlignVCenter,
                   QString("%1 (%2)").arg(locale.toString(b.Count), Percent(b.Share)));
        y += line;
    }
}

// ---------------------------------------------------------------- profile

TProfilePage::TProfilePage(QWidget* parent) : QWidget(parent)
{
    setObjectName("ProfilePage");
    Table = new TMemTable(this);
    Table->AddField(Column("Field", "Field", TMemTable::fkText, false));
    // Show appends its values by position. "Integers" to "Duals" are the six columns that take the
    // elements of a field's Kinds in their order, so a change in that order or number has to be
    // made here too.
    for (const auto& [name, title] : std::vector<std::pair<const char*, const char*>>{
             {"Distinct", "Distinct"}, {"Nulls", "Nulls"}, {"Empty", "Empty Texts"}, {"Integers", "Integers"},
             {"Numbers", "Numbers"}, {"Dates", "Dates"}, {"Timestamps", "Timestamps"}, {"Texts", "Texts"},
             {"Duals", "Duals"}})
        Table->AddField(Column(name, title, TMemTable::fkInteger, true));
    Table->AddField(Column("Min", "Smallest", TMemTable::fkText, true));
    Table->AddField(Column("Max", "Largest", TMemTable::fkText, true));
    Table->AddField(Column("Shortest", "Shortest Text", TMemTable::fkText, false));
    Table->AddField(Column("Longest", "Longest Text", TMemTable::fkText, false));
    Table->AddField(Column("Bytes", "Bytes in File", TMemTable::fkInteger, true));
    Table->AddField(Column("Share", "Share of File", TMemTable::fkText, true));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Note = new QLabel(this);
    Note->setObjectName("ProfileNote");
    Note->setContentsMargins(6, 3, 6, 3);
    layout->addWidget(Note);
    auto* split = new QSplitter(Qt::Vertical, this);
    Grid = NewGrid(split, "GFPROFILE", Table);
    Chart = new TTopValuesChart(split);
    split->addWidget(Grid);
    split->addWidget(Chart);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
}

namespace {
// The grid's model (and so its selection model) may be new after prepare2: follow the current one.
void FollowCurrentRow(QTableView* view, QMetaObject::Connection& connection, QObject* receiver,
                      const std::function<void(int row)>& onRow)
{
    // The earlier connection is dropped first, or a second Show on the same selection model would
    // call the handler twice for each row change. On the first call the connection is still empty
    // and this does nothing.
    QObject::disconnect(connection);
    connection = QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, receiver,
                                  [onRow](const QModelIndex& cur) { onRow(cur.isValid() ? cur.row() : -1); });
    if (view->model()->rowCount() > 0)
        view->setCurrentIndex(view->model()->index(0, 0));
    // Called directly because selecting row 0 sends no signal when it is already current, and an
    // empty table has no row to select. The -1 tells the handler to clear its details.
    onRow(view->model()->rowCount() > 0 ? 0 : -1);
}
} // namespace

void TProfilePage::Show(const lumo::TTableProfile& profile)
{
    // Kept as a copy because ShowField searches it each time the user moves to another row, long
    // after this call has ended.
    FProfile = profile;
    const lumo::TFormatSettings& fs = lumo::ToolsFormatSettings();
    auto n = [&fs](int64_t v) { return Q(lumo::FormatThousands(double(v), 0, fs)); };
    QString note = QString("%1 rows, %2 fields").arg(n(profile.Rows)).arg(profile.FieldCount);
    if (profile.Qvd)
        note += QString("; the file: %1 bytes (header %2, records %3)")
                    .arg(n(profile.FileBytes), n(profile.HeaderBytes), n(profile.RecordBytes));
    // A negative FileRows stands for an unknown total, so the note then speaks of a larger file
    // without giving its size.
    if (profile.Partial)
        note += profile.FileRows >= 0
                    ? QString(". The figures cover the first %1 of %2 rows.").arg(n(profile.Rows), n(profile.FileRows))
                    : QString(". The figures cover the first %1 rows of a larger file.").arg(n(profile.Rows));
    Note->setText(note);
    Table->Clear();
    for (const lumo::TFieldProfile& f : profile.Fields) {
        QVariantList row = {Q(f.Name), qint64(f.Distinct), qint64(f.Nulls), qint64(f.Empty)};
        for (int64_t k : f.Kinds)
            row << qint64(k);
        // An extreme or text that is not set leaves its cell blank. Negative Bytes are shown as 0
        // with a blank share, which tells them from a real size of 0, whose share is written out.
        row << (f.Min ? Q(f.Min->Text) : QString()) << (f.Max ? Q(f.Max->Text) : QString())
            << (f.Shortest ? Q(*f.Shortest) : QString()) << (f.Longest ? Q(*f.Longest) : QString())
            << qint64(std::max<int64_t>(f.Bytes, 0)) << (f.Bytes >= 0 ? Percent(f.Share) : QString());
        Table->AppendRecord(row);
    }
    Grid->prepare2();
    Grid->DBGridEh1->resizeColumnsToContents();
    // Has to follow prepare2, which may give the grid a new model, and it fills the chart for the
    // first row straight away.
    FollowCurrentRow(Grid->DBGridEh1, FCurrentRow, this, [this](int row) { ShowField(row); });
}

void TProfilePage::ShowField(int row)
{
    // The grid may be sorted: find the field by its name.
    const QString name = row >= 0 ? Grid->DBGridEh1->model()->index(row, 0).data(Qt::EditRole).toString() : QString();
    // Row -1 gives an empty name, which normally matches no field, so the loop falls through and
    // the chart is emptied below.
    for (const lumo::TFieldProfile& f : FProfile.Fields) {
        if (Q(f.Name) != name)
            continue;
        std::vector<TTopValuesChart::TBar> bars;
        // The share is of all rows of the profile, not of the listed values, so the bars need not
        // add up to 100 %: 250 of 1,000 rows is 0.25. Without rows it is 0.
        for (const lumo::TProfileValue& v : f.Top)
            bars.push_back({Q(v.Text), qint64(v.Count), FProfile.Rows > 0 ? double(v.Count) / double(FProfile.Rows) : 0});
        Chart->SetBars(QString("Most frequent values of %1").arg(name), bars);
        return;
    }
    Chart->SetBars(QString(), {});
}

// ---------------------------------------------------------------- lineage

TLineagePage::TLineagePage(QWidget* parent) : QWidget(parent)
{
    setObjectName("LineagePage");
    Table = new TMemTable(this);
    TMemTable::TField no = Column("No", "No", TMemTable::fkAutoInc, true);
    no.DisplayFormat = "#,##0";
    Table->AddField(no);
    TMemTable::TField d = Column("Discriminator", "Discriminator", TMemTable::fkText, false);
    d.Size = 1 << 20;
    Table->AddField(d);
    TMemTable::TField s = Column("Statement", "Statement", TMemTable::fkText, false);
    s.Size = 1 << 20;
    Table->AddField(s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* split = new QSplitter(Qt::Vertical, this);
    Grid = NewGrid(split, "GFLINEAGE", Table);
    Text = new QPlainTextEdit(split);
    Text->setObjectName("LineageText");
    Text->setReadOnly(true); // selectable and copyable
    split->addWidget(Grid);
    split->addWidget(Text);
    layout->addWidget(split, 1);
}

void TLineagePage::ShowEntry(int row)
{
    // "No" is the entry's place in FEntries counted from 1, so the row numbered 3 shows
    // FEntries[2] wherever sorting has put it. This relies on the numbering starting at 1 again
    // after the table is cleared. Row -1 becomes 0, which the range check turns into an empty
    // text.
    const int no = row >= 0 ? Grid->DBGridEh1->model()->index(row, 0).data(Qt::EditRole).toInt() : 0;
    if (no < 1 || no > int(FEntries.size())) {
        Text->clear();
        return;
    }
    const lumo::TLineageEntry& e = FEntries[size_t(no - 1)];
    // Both texts are passed in one arg call, which fills the two places at once. With two chained
    // calls, a "%2" inside the discriminator would be taken for the place of the statement.
    Text->setPlainText(QString("Discriminator:\n%1\n\nStatement:\n%2").arg(Q(e.Discriminator), Q(e.Statement)));
}

void TLineagePage::Show(const std::vector<lumo::TLineageEntry>& entries)
{
    FEntries = entries;
    Table->Clear();
    for (const lumo::TLineageEntry& e : entries)
        Table->AppendRecord({Q(e.Discriminator), Q(e.Statement)});
    Grid->prepare2();
    Grid->DBGridEh1->resizeColumnsToContents();
    // Starts at 1 to leave the narrow "No" column as it is. A statement measured at 900 is cut to
    // 420 in the grid and can be read in full below it.
    for (int c = 1; c < Table->columnCount(); ++c)
        Grid->DBGridEh1->setColumnWidth(c, std::min(Grid->DBGridEh1->columnWidth(c), 420));
    FollowCurrentRow(Grid->DBGridEh1, FCurrentRow, this, [this](int row) { ShowEntry(row); });
}
