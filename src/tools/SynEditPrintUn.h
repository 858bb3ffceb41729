#pragma once
// The text printer: QScintilla's printer with a header and a footer table. Header and footer
// lines carry the fields $PAGENUM$, $PAGECOUNT$, $TITLE$, $DATE$ and $TIME$, filled per page;
// the page count comes from a first pass that lays the text out without drawing.
#include <Qsci/qsciprinter.h>
#include <QFont>
#include <QList>
#include <QString>

class QsciScintillaBase;

struct TSynHeaderLine {
    int LineNumber = 1;
    Qt::Alignment Alignment = Qt::AlignLeft;
    QString Text;
    QFont Font;
};

class TSynEditPrint : public QsciPrinter {
public:
    TSynEditPrint();

    QString Title;
    QList<TSynHeaderLine> Header;
    QList<TSynHeaderLine> Footer;
    QFont HeaderFont; // the header and footer default font
    bool HeaderFramed = true;

    // Prints the editor's text on this printer.
    bool Print(QsciScintillaBase* editor);
    // Prints on a painter that is already open on this printer (what a preview hands over).
    int PrintTo(QPainter& painter, QsciScintillaBase* editor);
    int PageCount() const { return FPageCount; }
    // A header or footer text with its fields filled.
    QString Expanded(const QString& text, int page) const;

    void formatPage(QPainter& painter, bool drawing, QRect& area, int pagenr) override;

private:
    qreal BandHeight(const QList<TSynHeaderLine>& lines, QPaintDevice* device) const;
    void DrawBand(QPainter& painter, const QList<TSynHeaderLine>& lines, const QRectF& band, int page, bool framed);
    int FPageCount = 0;
    bool FCounting = false;
    QString FDate, FTime;
};
