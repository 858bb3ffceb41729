#pragma once
// The grid printer: prints a small grid as a table, the title and the column titles on every
// page, landscape, a page-of-pages line at the foot. Columns keep the grid's proportions and
// shrink together when the grid is wider than the page.
#include <QFont>
#include <QPointer>
#include <QString>
#include <memory>

class QPainter;
class QPrinter;
class QTableView;

class TGridPrinter {
public:
    TGridPrinter();
    ~TGridPrinter();
    QPrinter* Printer() const { return FPrinter.get(); }

    QPointer<QTableView> Grid;
    QString Title;
    // Page header and footer font.
    QFont PageFont;

    // Prints the grid on printer (a preview hands its own); returns the number of pages.
    int Print(QPrinter* printer);
    // The pages the grid takes on printer, without printing.
    int PageCount(QPrinter* printer) const;

private:
    struct TLayout;
    TLayout Layout(QPrinter* printer, QPainter* painter) const;
    std::unique_ptr<QPrinter> FPrinter;
};
