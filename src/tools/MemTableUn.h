#pragma once
// A small in-memory table behind the grid frames: typed columns (auto-increment, integer, text
// of a maximum length) with titles, display formats and alignments. Views show the formatted
// text (DisplayRole) and sort and export the stored value (EditRole).
#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <QVector>

class TMemTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TFieldKind { fkAutoInc, fkInteger, fkText };
    struct TField {
        QString Name;  // the stored field
        TFieldKind Kind = fkText;
        int Size = 255; // texts longer than this are cut when stored
        QString Title;
        QString DisplayFormat; // "###,###": thousands separators, 0 shown empty
        Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };

    explicit TMemTable(QObject* parent = nullptr);

    void AddField(const TField& field);
    const TField& Field(int column) const { return FFields[column]; }
    int FieldIndex(const QString& name) const;
    // Appends a row from the values of the non-auto-increment fields, in field order.
    void AppendRecord(const QVariantList& values);
    void Clear();
    QVariant Value(int row, const QString& field) const;

    // Integer text of the "###,###" format in the grid library's way.
    static QString FormatInteger(qint64 value, const QString& format);
    // A text cut to size UTF-16 units, never inside a surrogate pair.
    static QString Cut(const QString& text, int size);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVector<TField> FFields;
    QVector<QVariantList> FRows;
    qint64 FNextAutoInc = 1;
};
