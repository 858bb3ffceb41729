/*
 * Turns a grid into texts and writes them as delimited text, RTF or HTML. GridTable first copies
 * the titles and rows into a TGridTable; the writers work from that copy alone, escape each cell
 * for their format, build the whole file in memory and hand it to Save.
 */
#include "tools/GridExportUn.h"

#include <QHeaderView>
#include <QSaveFile>
#include <QTableView>

#include "foundation/MoxErrors.h"

// Walks the header by visual position and keeps the logical columns that are not hidden, so moved
// columns come out as seen. The rows are the model's own, so a filtering model gives only the rows
// it lets through. Without a model the table is empty.
TGridTable GridTable(const QTableView& grid)
{
    TGridTable t;
    const QAbstractItemModel* model = grid.model();
    if (!model)
        return t;
    const QHeaderView* header = grid.horizontalHeader();
    QVector<int> columns;
    for (int v = 0; v < header->count(); ++v) {
        const int logical = header->logicalIndex(v);
        if (!grid.isColumnHidden(logical))
            columns << logical;
    }
    for (int c : columns)
        t.Titles << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList row;
        for (int c : columns)
            row << model->index(r, c).data(Qt::DisplayRole).toString();
        t.Rows << row;
    }
    return t;
}

// With a comma as separator, the text a,"b becomes "a,""b", and plain text passes unchanged.
QString DelimitedField(const QString& text, QChar separator)
{
    if (!text.contains(separator) && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString quoted = text;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

QString HtmlEscaped(const QString& text)
{
    // Escaping has to come first, or the brackets of the added <br> would be escaped too. "\r\n"
    // is replaced before "\n" so that no stray carriage return is left over.
    QString out = text.toHtmlEscaped(); // & < > "
    out.replace("'", "&#39;");
    out.replace("\r\n", "<br>");
    out.replace("\n", "<br>");
    return out;
}

QString RtfEscaped(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        const ushort u = ch.unicode();
        if (ch == '\\' || ch == '{' || ch == '}')
            out += '\\' + QString(ch);
        else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue; // the line feed writes the break
        else if (ch == '\n' || ch == '\r')
            out += "\\line ";
        else if (ch == '\t')
            out += "\\tab ";
        else if (u < 0x20)
            continue;
        else if (u < 0x80)
            out += ch;
        else // RTF counts in signed 16-bit units; '?' is what a reader without Unicode shows
            out += QString("\\u%1?").arg(int(short(u)));
    }
    return out;
}

namespace {
void Save(const QString& fileName, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves an existing file as it was.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw lumo::EInOutError(QString("Cannot write file \"%1\": %2").arg(fileName, f.errorString()).toStdString());
}
} // namespace

void WriteDelimited(const TGridTable& table, const QString& fileName, QChar separator)
{
    QString out;
    auto line = [&](const QStringList& cells) {
        for (int i = 0; i < cells.size(); ++i) {
            if (i > 0)
                out += separator;
            out += DelimitedField(cells[i], separator);
        }
        out += "\r\n";
    };
    line(table.Titles);
    for (const QStringList& row : table.Rows)
        line(row);
    Save(fileName, out.toUtf8());
}

void WriteRtf(const TGridTable& table, const QString& fileName)
{
    // One table row per grid row; every column gets the same width (in twips).
    const int width = 2000;
    QString out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\\f0\\fs18\r\n";
    auto row = [&](const QStringList& cells, bool bold) {
        out += "\\trowd\\trgaph70";
        // \cellx gives the right edge of a cell counted from the left of the table, not its width:
        // three columns end at 2000, 4000 and 6000. RTF wants these edges before the cells of each
        // row.
        for (int i = 0; i < cells.size(); ++i)
            out += QString("\\clbrdrt\\brdrs\\clbrdrl\\brdrs\\clbrdrb\\brdrs\\clbrdrr\\brdrs\\cellx%1").arg((i + 1) * width);
        out += "\r\n";
        for (const QString& c : cells)
            out += QString("\\pard\\intbl%1 %2%3\\cell\r\n").arg(bold ? "\\b" : "", RtfEscaped(c), bold ? "\\b0" : "");
        out += "\\row\r\n";
    };
    row(table.Titles, true);
    for (const QStringList& r : table.Rows)
        row(r, false);
    out += "\\pard\\par\r\n}\r\n";
    // Nothing is lost in Latin-1, because RtfEscaped leaves only ASCII characters.
    Save(fileName, out.toLatin1());
}

void WriteHtml(const TGridTable& table, const QString& fileName, const QString& title)
{
    QString out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + HtmlEscaped(title) +
                  "</title>\n</head>\n<body>\n<table border=\"1\" cellspacing=\"0\" cellpadding=\"2\">\n<thead>\n<tr>";
    for (const QString& t : table.Titles)
        out += "<th>" + HtmlEscaped(t) + "</th>";
    out += "</tr>\n</thead>\n<tbody>\n";
    for (const QStringList& r : table.Rows) {
        out += "<tr>";
        for (const QString& c : r)
            out += "<td>" + HtmlEscaped(c) + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n</body>\n</html>\n";
    Save(fileName, out.toUtf8());
}
