#pragma once
// A read-only grid over a small in-memory table, with a toolbar and a context menu of grid
// commands: print, preview, export, the table as a workbook in the desktop's spreadsheet
// program, fitting the columns, a search panel that filters while typing, filters in the title
// row, sorting on a title click and grouping on a column.
#include <QString>
#include <QVector>
#include <QWidget>
#include <functional>

class QAbstractItemModel;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QSettings;
class QSortFilterProxyModel;
class QStackedWidget;
class QStandardItemModel;
class QTableView;
class QToolBar;
class QTreeView;
class QVBoxLayout;
class TqSearchDialog;

class TGridFrame : public QWidget {
    Q_OBJECT
public:
    explicit TGridFrame(QWidget* parent = nullptr);
    ~TGridFrame() override;

    // The rows to show; the frame does not own them.
    void SetDataSet(QAbstractItemModel* dataSet);
    QAbstractItemModel* DataSet() const { return FDataSet; }
    // The rows as the grid shows them: sorted and filtered.
    QSortFilterProxyModel* View() const { return FView; }

    void prepare1();
    void prepare2();

    // A widget between the toolbar strip and the grid (a label of the caller).
    void InsertAboveGrid(QWidget* w);

    QTableView* DBGridEh1;
    // The grid the print, preview and export commands act on.
    QTableView* TmpGrid;
    // While true, the grid layout is neither saved nor restored.
    bool ResetGrid = false;
    int Tag = 0;

    QWidget* adp; // the toolbar's dock strip
    QToolBar* tb;
    QMenu* PM;
    QAction* tbPrint;
    QAction* tbPreview;
    QAction* tbExport;
    QAction* tbExcel;
    QAction* tbAutoFormat;
    QAction* tbIncS;
    QAction* tbShowGroupping;
    QAction* miPrint;
    QAction* miPreview;
    QAction* miExport;
    QAction* miFind;

    QWidget* SearchPanel;
    QLineEdit* SearchEdit;
    QWidget* GroupPanel;
    QComboBox* cbGroupBy; // first item: no grouping
    QTreeView* GroupTree;
    // The editors of the title-row filters, by column.
    QVector<QLineEdit*> TitleFilters() const;

    void PrintCmd();
    void PreviewCmd();
    void ExportCmd();
    // Writes the rows as a temporary workbook and opens it with the desktop's program.
    void ExcelCmd();
    void FindCmd();
    // Groups the rows on a column of the data set; -1 shows the plain grid again.
    void GroupBy(int column);
    int GroupColumn() const { return FGroupColumn; }

    // The stored toggles (under the frame's name) and the grid layout.
    void SavePlacement(QSettings& store);
    void RestorePlacement(QSettings& store);
    void fsSavePlacement(QSettings& store);
    void fsRestorePlacement(QSettings& store);

    // The settings store of the find dialog's history (may be null).
    QSettings* Store = nullptr;
    // Opens a file with the desktop's program for it; false when there is none.
    std::function<bool(const QString& fileName)> OpenDocument;
    // The find dialog's modal showing, replaceable by a test.
    std::function<int(TqSearchDialog& dialog)> ExecFindDialog;
    // The last workbook ExcelCmd wrote and handed over, empty when none.
    QString ExcelFileName() const { return FExcelFile; }

private:
    // The steps of construction, in order.
    void CreateToolBar(QVBoxLayout* layout);
    void CreatePopupMenu();
    void CreateGroupPanel(QVBoxLayout* layout);
    void CreateSearchPanel(QVBoxLayout* layout);
    void CreateGrid(QVBoxLayout* layout);
    void ConnectCommands();
    void ColourTitles();
    void RebuildGroups();
    void RebuildGroupChoices();

    QAbstractItemModel* FDataSet = nullptr;
    QSortFilterProxyModel* FView;
    QVBoxLayout* FBody;
    QStackedWidget* FStack;
    QStandardItemModel* FGroupModel;
    int FGroupColumn = -1;
    QString FExcelFile;
};
