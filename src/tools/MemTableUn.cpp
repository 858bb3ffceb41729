/*
 * Keeps each row as a list of values, one per field, and serves them to views through the Qt model
 * calls. Values are converted and cut once, when AppendRecord stores them, and formatted each time
 * data is asked for the display text, so the stored numbers stay available unformatted.
 */
#include "tools/MemTableUn.h"

#include "foundation/moxtools.h"

TMemTable::TMemTable(QObject* parent) : QAbstractTableModel(parent) {}

// Existing rows get a null for the new field, because data and Value index a row by field number
// and need it to be as long as the field list.
void TMemTable::AddField(const TField& field)
{
    beginResetModel();
    FFields << field;
    for (QVariantList& row : FRows)
        row << QVariant();
    endResetModel();
}

int TMemTable::FieldIndex(const QString& name) const
{
    for (int i = 0; i < FFields.size(); ++i)
        if (FFields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A size of zero or less means no limit. The text passes through UTF-8 for the cutting function,
// while the size still counts UTF-16 units, as QString does.
QString TMemTable::Cut(const QString& text, int size)
{
    if (size <= 0 || text.size() <= size)
        return text;
    const std::string utf8 = text.toStdString();
    return QString::fromStdString(std::string(lumo::CutToUtf16Units(utf8, size_t(size))));
}

// Auto-increment fields use up no input: with fields auto-increment, text, integer, the values
// "a", 5 are stored as 1, "a", 5 in an empty table. Missing values become null and surplus ones
// are ignored.
void TMemTable::AppendRecord(const QVariantList& values)
{
    QVariantList row;
    int next = 0;
    for (const TField& f : FFields) {
        if (f.Kind == fkAutoInc) {
            row << FNextAutoInc++;
            continue;
        }
        const QVariant v = values.value(next++);
        if (!v.isValid() || v.isNull())
            row << QVariant();
        else if (f.Kind == fkInteger)
            row << v.toLongLong();
        else
            row << Cut(v.toString(), f.Size);
    }
    const int r = int(FRows.size());
    beginInsertRows({}, r, r);
    FRows << row;
    endInsertRows();
}

void TMemTable::Clear()
{
    beginResetModel();
    FRows.clear();
    FNextAutoInc = 1;
    endResetModel();
}

QVariant TMemTable::Value(int row, const QString& field) const
{
    const int c = FieldIndex(field);
    return row >= 0 && row < FRows.size() && c >= 0 ? FRows[row][c] : QVariant();
}

// The format is only tested for being empty: 0 shows as "0" without a format and as nothing with
// one.
QString TMemTable::FormatInteger(qint64 value, const QString& format)
{
    if (format.isEmpty())
        return QString::number(value);
    // "###,###": no digit is forced, so 0 shows nothing.
    if (value == 0)
        return QString();
    return QString::fromStdString(lumo::FormatThousands(double(value), 0));
}

int TMemTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int TMemTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(FFields.size()); }

QVariant TMemTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= FRows.size() || index.column() >= FFields.size())
        return {};
    const TField& f = FFields[index.column()];
    const QVariant& v = FRows[index.row()][index.column()];
    switch (role) {
    // A null needs its own answer here, since toLongLong would turn it into 0.
    case Qt::DisplayRole:
        if (!v.isValid())
            return QString();
        return f.Kind == fkText ? v.toString() : FormatInteger(v.toLongLong(), f.DisplayFormat);
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(f.Alignment);
    case Qt::ToolTipRole:
        return f.Kind == fkText && v.toString().size() > 60 ? v : QVariant();
    default:
        return {};
    }
}

QVariant TMemTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= FFields.size())
        return {};
    if (role == Qt::DisplayRole)
        return FFields[section].Title.isEmpty() ? FFields[section].Name : FFields[section].Title;
    if (role == Qt::UserRole)
        return FFields[section].Name;
    return {};
}
