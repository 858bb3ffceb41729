#pragma once
// The common print preview window: a toolbar (Print, Setup, Scale, Previous, Next, Stop,
// Close), the page preview, a status bar of two panels, and the scale menu.
#include <QDialog>
#include <QList>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QPrintPreviewWidget;
class QPrinter;
class QStatusBar;
class QToolBar;
class QToolButton;

class TDefPreviewFrm : public QDialog {
    Q_OBJECT
public:
    // The scale items in menu order.
    enum TScale { sc500, sc200, sc150, sc100, sc75, sc50, sc25, sc10, scPageWidth, scWholePage };
    static constexpr int ScalePercents[] = {500, 200, 150, 100, 75, 50, 25, 10};

    TDefPreviewFrm(QPrinter* printer, QWidget* parent = nullptr);

    QPrintPreviewWidget* Preview;
    QToolBar* ToolBar;
    QToolButton* tbPrint;
    QToolButton* tbSetup;
    QToolButton* tbScale;
    QToolButton* tbPrevious;
    QToolButton* tbNext;
    QToolButton* tbStop;
    QToolButton* tbClose;
    QMenu* pmScale;
    QList<QAction*> ScaleItems; // "500%" … "10%", "Page Width", "Whole Page"
    QStatusBar* StatusBar;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;

    // Checks a scale item and applies it to the preview.
    void SetScale(int item);
    // The checked scale item, -1 when none matches the zoom.
    int Scale() const;
    // The zoom as a percentage of the page's real size.
    int Percent() const;
    // Applies the checked scale item again (after the pages were rebuilt).
    void ApplyScale();

protected:
    QToolButton* AddButton(const QString& caption, const QString& hint, const QString& icon);
};
