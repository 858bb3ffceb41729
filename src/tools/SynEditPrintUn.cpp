#include "tools/SynEditPrintUn.h"

#include <Qsci/qsciscintillabase.h>
#include <QDateTime>
#include <QLocale>
#include <QPainter>
#include <algorithm>

namespace {
// The margins, in millimetres: the text starts 25 mm below the top edge, the header 15 mm.
constexpr qreal kLeft = 25, kRight = 15, kTop = 25, kBottom = 25, kHeader = 15, kFooter = 15;
// Header and footer texts stand 2 mm in from the sides and 0.5 mm from their band's edges.
constexpr qreal kIndent = 2, kInner = 0.5;

qreal Mm(qreal mm, const QPaintDevice* d) { return mm * d->logicalDpiY() / 25.4; }
} // namespace

TSynEditPrint::TSynEditPrint() : QsciPrinter(QPrinter::HighResolution)
{
    setCopyCount(1);
    setColorMode(QPrinter::Color);
    // The printer's own margins hold the header and footer bands; the text keeps clear of them.
    setPageMargins(QMarginsF(kLeft, kHeader, kRight, kFooter), QPageLayout::Millimeter);
    setWrapMode(QsciScintilla::WrapWord);
    HeaderFont = QFont("Arial");
    HeaderFont.setStyleHint(QFont::SansSerif);
    HeaderFont.setPointSizeF(9.75); // 13 px on a 96 dpi screen
}

QString TSynEditPrint::Expanded(const QString& text, int page) const
{
    QString s = text;
    s.replace("$PAGENUM$", QString::number(page));
    s.replace("$PAGECOUNT$", QString::number(FPageCount));
    s.replace("$TITLE$", Title);
    s.replace("$DATE$", FDate);
    s.replace("$TIME$", FTime);
    return s;
}

qreal TSynEditPrint::BandHeight(const QList<TSynHeaderLine>& lines, QPaintDevice* device) const
{
    int count = 0;
    qreal tallest = 0;
    for (const TSynHeaderLine& l : lines) {
        count = std::max(count, l.LineNumber);
        tallest = std::max(tallest, QFontMetricsF(l.Font, device).height());
    }
    return count * tallest;
}

void TSynEditPrint::DrawBand(QPainter& painter, const QList<TSynHeaderLine>& lines, const QRectF& band, int page,
                             bool framed)
{
    if (lines.isEmpty())
        return;
    QPaintDevice* d = painter.device();
    painter.save();
    if (framed) {
        painter.setPen(QPen(Qt::black, 0));
        painter.setBrush(QColor(0xE8, 0xE8, 0xE8));
        painter.drawRect(band);
    }
    painter.setPen(Qt::black);
    int count = 0;
    for (const TSynHeaderLine& l : lines)
        count = std::max(count, l.LineNumber);
    const QRectF inner = band.adjusted(Mm(kIndent, d), Mm(kInner, d), -Mm(kIndent, d), -Mm(kInner, d));
    const qreal lineHeight = inner.height() / std::max(1, count);
    for (const TSynHeaderLine& l : lines) {
        painter.setFont(l.Font);
        const QRectF row(inner.left(), inner.top() + (l.LineNumber - 1) * lineHeight, inner.width(), lineHeight);
        painter.drawText(row, l.Alignment | Qt::AlignVCenter | Qt::TextSingleLine, Expanded(l.Text, page));
    }
    painter.restore();
}

void TSynEditPrint::formatPage(QPainter& painter, bool drawing, QRect& area, int pagenr)
{
    QPaintDevice* d = painter.device();
    FPageCount = FCounting ? std::max(FPageCount, pagenr) : FPageCount;
    // The printable area starts at the header's edge: the text begins kTop from the paper's edge.
    const qreal headerBand = std::max(BandHeight(Header, d) + 2 * Mm(kInner, d), Mm(kTop - kHeader, d) * 0.8);
    const qreal footerBand = std::max(BandHeight(Footer, d) + 2 * Mm(kInner, d), Mm(kBottom - kFooter, d) * 0.8);
    const QRect full = area;
    area.setTop(full.top() + int(Mm(kTop - kHeader, d)));
    area.setBottom(full.bottom() - int(Mm(kBottom - kFooter, d)));
    if (!drawing)
        return;
    DrawBand(painter, Header, QRectF(full.left(), full.top(), full.width(), headerBand), pagenr, HeaderFramed);
    DrawBand(painter, Footer, QRectF(full.left(), full.bottom() - footerBand, full.width(), footerBand), pagenr, false);
}

int TSynEditPrint::PrintTo(QPainter& painter, QsciScintillaBase* editor)
{
    const QDateTime now = QDateTime::currentDateTime();
    FDate = QLocale().toString(now.date(), QLocale::ShortFormat);
    FTime = QLocale().toString(now.time(), QLocale::ShortFormat);
    // Colours as on screen, on white paper.
    editor->SendScintilla(QsciScintillaBase::SCI_SETPRINTCOLOURMODE, 3 /* SC_PRINT_COLOURONWHITE */);
    // First pass: a page range beyond the text lays out every page without drawing any.
    const QPageRanges ranges = pageRanges();
    const int beyond = 1 << 30;
    setFromTo(beyond, beyond);
    FPageCount = 0;
    FCounting = true;
    printRange(editor, painter);
    FCounting = false;
    setPageRanges(ranges);
    FPageCount = std::max(FPageCount, 1);
    printRange(editor, painter);
    return FPageCount;
}

bool TSynEditPrint::Print(QsciScintillaBase* editor)
{
    setDocName(Title);
    QPainter painter;
    if (!painter.begin(this))
        return false;
    PrintTo(painter, editor);
    return painter.end();
}
