#pragma once
// "Field Metadata": one cell's value and the column it belongs to.
#include "guishared/DgUn.h"

class QLabel;
namespace lumo {
class TDatArray;
}

class TFieldPropDlgFrm : public TDlgFrm {
    Q_OBJECT
public:
    explicit TFieldPropDlgFrm(QWidget* parent = nullptr, QSettings* store = nullptr);
    // Fills the labels for model row `row`, display column `column`.
    void Fill(lumo::TDatArray& dd, int64_t row, int column);
    // Unique values / rows x 100, two decimals (halves to even), shortest form, then "%".
    static QString UniquenessText(int64_t uniqueValues, int64_t rows, const QString& decimalSeparator);

    QLabel* FieldName;
    QLabel* SelectedValue;
    QLabel* Length;
    QLabel* LeadingSpaces;
    QLabel* TrailingSpaces;
    QLabel* SelectedValueCount;
    QLabel* DataType;
    QLabel* UniqueValues;
    QLabel* NullValues;
    QLabel* Uniqness;
    QLabel* BitWidth;
    QLabel* SizeBytes;
    QLabel* XmlType;
    QLabel* Tags;
    QLabel* Comments;
};
