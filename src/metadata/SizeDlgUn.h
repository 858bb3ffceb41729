#pragma once
// "Change Size": a new row and column count for the table.
#include "guishared/DgUn.h"

class QSpinBox;

class TSizeDlgFrm : public TDlgFrm {
    Q_OBJECT
public:
    explicit TSizeDlgFrm(QWidget* parent = nullptr, QSettings* store = nullptr);
    QSpinBox* seRows;
    QSpinBox* seColumns;
};
