#pragma once
// The small grids' own exports: delimited text (RFC 4180 quoting), rich text and HTML tables of
// the whole grid (all rows, the visible columns in their on-screen order, the titles first).
#include <QString>
#include <QStringList>
#include <QVector>

class QTableView;

struct TGridTable {
    QStringList Titles;
    QVector<QStringList> Rows;
};

// The display texts of a grid as an export sees them.
TGridTable GridTable(const QTableView& grid);

// A field for a delimited file: quoted (inner quotes doubled) when it holds the separator, a
// quote or a line break.
QString DelimitedField(const QString& text, QChar separator);
QString HtmlEscaped(const QString& text);
// Backslash and braces escaped, line breaks as \line, characters beyond ASCII as \uN?.
QString RtfEscaped(const QString& text);

// Each writes the file as UTF-8 (RTF: plain ASCII) and throws lumo::EInOutError when it cannot.
void WriteDelimited(const TGridTable& table, const QString& fileName, QChar separator);
void WriteRtf(const TGridTable& table, const QString& fileName);
void WriteHtml(const TGridTable& table, const QString& fileName, const QString& title);
