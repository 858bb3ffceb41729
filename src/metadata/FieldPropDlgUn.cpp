/*
 * Builds a small always-on-top window of caption and value labels and writes one cell's value,
 * together with its column's statistics, into them. The constructor creates the labels once, and
 * Fill then overwrites the text of all of them, so the same window can be refilled for another
 * cell without being rebuilt. The figures are asked from the data array at each Fill, except the
 * length and the space counts, which are worked out from the cell's text, and the uniqueness,
 * which UniquenessText derives from two counts.
 */
#include "metadata/FieldPropDlgUn.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "foundation/moxtools.h"
#include "guishared/CellText.h"
#include "model/DatArray.h"

TFieldPropDlgFrm::TFieldPropDlgFrm(QWidget* parent, QSettings* store) : TDlgFrm(parent, store, "DlgFrm")
{
    setWindowTitle("Field Metadata");
    setObjectName("FieldPropDlgFrm");
    setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
    CancelBtn()->hide();
    auto* layout = new QVBoxLayout(Client());
    layout->setContentsMargins(0, 0, 0, 0);
    FieldName = new QLabel(Client());
    FieldName->setObjectName("FieldName");
    FieldName->setFixedHeight(40);
    QFont big = FieldName->font();
    big.setPointSize(big.pointSize() + 8);
    big.setBold(true);
    FieldName->setFont(big);
    FieldName->setContentsMargins(10, 0, 10, 0);
    FieldName->setAutoFillBackground(true);
    FieldName->setStyleSheet("background-color: rgb(101, 147, 207); color: white;");
    layout->addWidget(FieldName);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // captions and values are paired by position, so a new row needs an entry at the same index in
    // both arrays and a higher bound in the loop below. The label members have no value before
    // this loop has run.
    const char* captions[] = {"Selected Value:", "Length:",     "Leading Spaces:", "Trailing Spaces:",
                              "Selected Value Count:", "Data Type:", "Unique Values:", "Null Values:",
                              "Uniqness:",       "Bit width:",  "Size Bytes:",     "XML Type:",
                              "Tags:",           "Comments:"};
    QLabel** values[] = {&SelectedValue, &Length,    &LeadingSpaces, &TrailingSpaces, &SelectedValueCount,
                         &DataType,      &UniqueValues, &NullValues, &Uniqness,       &BitWidth,
                         &SizeBytes,     &XmlType,   &Tags,          &Comments};
    for (int i = 0; i < 14; ++i) {
        auto* caption = new QLabel(captions[i], Client());
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setContentsMargins(10, 3, 8, 3);
        caption->setAutoFillBackground(true);
        caption->setStyleSheet("background-color: rgb(255, 213, 140);");
        auto* value = new QLabel(Client());
        // The object name is the caption without colon and spaces: "Selected Value Count:" becomes
        // SelectedValueCount, while "Bit width:" becomes Bitwidth, which differs in case from the
        // member's name.
        value->setObjectName(QString(captions[i]).remove(':').remove(' '));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setContentsMargins(8, 3, 10, 3);
        value->setAutoFillBackground(true);
        value->setStyleSheet("background-color: white;");
        *values[i] = value;
        grid->addWidget(caption, i, 0);
        grid->addWidget(value, i, 1);
    }
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    resize(420, 440);
}

QString TFieldPropDlgFrm::UniquenessText(int64_t uniqueValues, int64_t rows, const QString& decimalSeparator)
{
    // A table without rows gives 0 instead of a division by zero.
    const double v = rows > 0 ? double(uniqueValues) / double(rows) * 100.0 : 0.0;
    // 1 unique value in 32 rows is 3.125, so 312.5 goes to the even 312 and shows as 3.12%; 3 in
    // 32 is 9.375, so 937.5 goes to 938 and shows as 9.38%.
    const double rounded = std::nearbyint(v * 100.0) / 100.0; // halves to even, as the default rounding mode does
    lumo::TFormatSettings fs = lumo::TFormatSettings::English();
    fs.DecimalSeparator = decimalSeparator.toStdString();
    return QString::fromStdString(lumo::FloatToStr(rounded, fs)) + "%";
}

// row and column must name an existing cell, since they go to the data array without a check here.
void TFieldPropDlgFrm::Fill(lumo::TDatArray& dd, int64_t row, int column)
{
    const lumo::TFieldStatistics f = dd.ColumnStatistics(column);
    const QString value = QString::fromStdString(dd.GetCellValue(row, column));
    int leading, trailing;
    CountSpaces(value, leading, trailing);
    FieldName->setText(QString::fromStdString(f.Field));
    SelectedValue->setText(value);
    SelectedValueCount->setText(QString::number(dd.GetCellValuesCount(row, column)));
    // QString counts UTF-16 units, so a character outside the basic plane, such as an emoji, adds
    // 2 to the length.
    Length->setText(QString::number(value.size()));
    LeadingSpaces->setText(QString::number(leading));
    TrailingSpaces->setText(QString::number(trailing));
    DataType->setText(QString::fromStdString(dd.GetDataType(row, column)));
    UniqueValues->setText(QString::number(f.NumberOfValues));
    NullValues->setText(QString::number(f.NumberOfNulls));
    Uniqness->setText(UniquenessText(f.NumberOfValues, dd.RowCount(),
                                     QString::fromStdString(lumo::ToolsFormatSettings().DecimalSeparator)));
    BitWidth->setText(QString::number(f.BitWidth));
    SizeBytes->setText(QString::number(f.SizeBytes));
    XmlType->setText(QString::fromStdString(f.XmlType));
    Tags->setText(QString::fromStdString(f.Tags));
    Comments->setText(QString::fromStdString(f.Comments));
}
