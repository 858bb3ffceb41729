#pragma once
// The metadata dialog's "Profile" page (per field: distinct values, Nulls, kinds, extremes,
// bytes in the file; the selected field's most frequent values as a bar chart) and its
// "Lineage" page (each lineage entry of the header, readable and copyable).
#include <QWidget>
#include <functional>
#include <vector>

#include "model/TableMetadata.h"
#include "model/TableProfile.h"

class QLabel;
class QPlainTextEdit;
class TGridFrame;
class TMemTable;

// Horizontal bars: a value's text, its bar and its count with its share of the rows.
class TTopValuesChart : public QWidget {
    Q_OBJECT
public:
    explicit TTopValuesChart(QWidget* parent = nullptr);
    struct TBar {
        QString Text;
        qint64 Count = 0;
        double Share = 0; // of the rows, 0..1
    };
    void SetBars(const QString& title, const std::vector<TBar>& bars);
    const std::vector<TBar>& Bars() const { return FBars; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString FTitle;
    std::vector<TBar> FBars;
};

class TProfilePage : public QWidget {
    Q_OBJECT
public:
    explicit TProfilePage(QWidget* parent = nullptr);
    // Fills the grid; the chart follows the selected field.
    void Show(const lumo::TTableProfile& profile);
    const lumo::TTableProfile& Profile() const { return FProfile; }

    TGridFrame* Grid;
    TMemTable* Table;
    TTopValuesChart* Chart;
    QLabel* Note; // what the figures cover

private:
    void ShowField(int row);
    lumo::TTableProfile FProfile;
    QMetaObject::Connection FCurrentRow;
};

class TLineagePage : public QWidget {
    Q_OBJECT
public:
    explicit TLineagePage(QWidget* parent = nullptr);
    void Show(const std::vector<lumo::TLineageEntry>& entries);

    TGridFrame* Grid;
    TMemTable* Table;
    QPlainTextEdit* Text; // the selected entry in full, to read and copy

private:
    void ShowEntry(int row);
    std::vector<lumo::TLineageEntry> FEntries;
    QMetaObject::Connection FCurrentRow;
};
