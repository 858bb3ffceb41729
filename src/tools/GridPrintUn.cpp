/*
 * Draws a grid's visible columns as a boxed table over as many pages as its rows need. Layout
 * takes the rows and works out every measure in the printer's dots; PageCount and Print both go
 * through it, so they agree for the same grid and printer. Without a grid, Print still gives one
 * page with title and foot.
 */
#include "tools/GridPrintUn.h"

#include <QHeaderView>
#include <QPainter>
#include <QPrinter>
#include <QTableView>
#include <algorithm>

#include "tools/GridExportUn.h"

struct TGridPrinter::TLayout {
    TGridTable Table;
    QVector<qreal> Widths;
    qreal RowHeight = 0, HeaderHeight = 0, FooterHeight = 0;
    int RowsPerPage = 1;
    int Pages = 1;
    QRectF Body;
};

TGridPrinter::TGridPrinter() : FPrinter(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    FPrinter->setPageOrientation(QPageLayout::Landscape);
    FPrinter->setColorMode(QPrinter::Color);
    FPrinter->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    PageFont = QFont("MS Sans Serif");
    PageFont.setStyleHint(QFont::SansSerif);
    PageFont.setPointSizeF(8.25); // 11 px on a 96 dpi screen
}

// Defined here because the header only declares QPrinter, and unique_ptr needs the full type to
// delete it.
TGridPrinter::~TGridPrinter() = default;

TGridPrinter::TLayout TGridPrinter::Layout(QPrinter* printer, QPainter* painter) const
{
    TLayout l;
    if (Grid)
        l.Table = GridTable(*Grid);
    // The painter's origin is the top left of the printable area.
    const QRectF page(0, 0, printer->width(), printer->height());
    QFont font = Grid ? Grid->font() : QFont();
    font.setPointSizeF(8.25);
    // Measured against the printer, not the screen, so heights come out in the dots Print draws
    // in. Print has to set the same 8.25 point font, or the text no longer fits these rows.
    const QFontMetricsF cell(font, printer);
    const QFontMetricsF head(PageFont, printer);
    l.RowHeight = cell.height() * 1.4;
    l.HeaderHeight = head.height() * 2.5;
    l.FooterHeight = head.height() * 2;
    l.Body = QRectF(page.left(), page.top() + l.HeaderHeight, page.width(),
                    page.height() - l.HeaderHeight - l.FooterHeight);
    // The grid's column widths, on paper at the printer's resolution, shrunk to the page.
    qreal total = 0;
    if (Grid) {
        // Turns screen pixels into dots: 1200 dpi over 96 gives 12.5, so a 100 pixel column
        // becomes 1250 dots wide.
        const qreal scale = printer->resolution() / qreal(std::max(1, Grid->logicalDpiX()));
        for (int v = 0; v < Grid->horizontalHeader()->count(); ++v) {
            const int logical = Grid->horizontalHeader()->logicalIndex(v);
            if (Grid->isColumnHidden(logical))
                continue;
            // Widths follow the order on screen, and drawRow pairs them with the table's cells by
            // position. The floor of three characters applies before the shrinking below, so a
            // column can still end up narrower.
            l.Widths << std::max<qreal>(Grid->columnWidth(logical) * scale, cell.averageCharWidth() * 3);
            total += l.Widths.last();
        }
    }
    if (total > page.width())
        for (qreal& w : l.Widths)
            w *= page.width() / total;
    // The column titles take one row of each page.
    l.RowsPerPage = std::max(1, int(l.Body.height() / l.RowHeight) - 1);
    // Rounds up, and an empty table still takes one page. With room for 30 rows the titles leave
    // 29, so 58 rows give 86 / 29 = 2 pages and 59 give 87 / 29 = 3.
    l.Pages = std::max<int>(1, int((l.Table.Rows.size() + l.RowsPerPage - 1) / l.RowsPerPage));
    (void)painter;
    return l;
}

int TGridPrinter::PageCount(QPrinter* printer) const { return Layout(printer, nullptr).Pages; }

int TGridPrinter::Print(QPrinter* printer)
{
    printer->setDocName(Title);
    QPainter p;
    if (!p.begin(printer))
        return 0;
    const TLayout l = Layout(printer, &p);
    QFont font = Grid ? Grid->font() : QFont();
    font.setPointSizeF(8.25);
    QFont bold = font;
    bold.setBold(true);
    const qreal pad = l.RowHeight * 0.2;
    // Draws one boxed row; a row with fewer cells than there are widths gets empty boxes.
    auto drawRow = [&](qreal y, const QStringList& cells, bool title) {
        qreal x = l.Body.left();
        p.setFont(title ? bold : font);
        for (int c = 0; c < l.Widths.size(); ++c) {
            const QRectF box(x, y, l.Widths[c], l.RowHeight);
            if (title)
                p.fillRect(box, QColor(0xE0, 0xE0, 0xE0));
            p.drawRect(box);
            p.drawText(box.adjusted(pad, 0, -pad, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                       c < cells.size() ? QString(cells[c]).replace('\n', ' ') : QString());
            x += l.Widths[c];
        }
    };
    for (int page = 0; page < l.Pages; ++page) {
        // Starting the painter has already opened the first page.
        if (page > 0)
            printer->newPage();
        p.setPen(QPen(Qt::black, 0));
        p.setFont(PageFont);
        const QRectF head(l.Body.left(), l.Body.top() - l.HeaderHeight, l.Body.width(), l.HeaderHeight * 0.8);
        p.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, Title);
        qreal y = l.Body.top();
        drawRow(y, l.Table.Titles, true);
        y += l.RowHeight;
        const int first = page * l.RowsPerPage;
        const int last = std::min<int>(int(l.Table.Rows.size()), first + l.RowsPerPage);
        for (int r = first; r < last; ++r, y += l.RowHeight)
            drawRow(y, l.Table.Rows[r], false);
        p.setFont(PageFont);
        const QRectF foot(l.Body.left(), l.Body.bottom(), l.Body.width(), l.FooterHeight);
        p.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, QString("Page %1 of %2").arg(page + 1).arg(l.Pages));
    }
    p.end();
    return l.Pages;
}
