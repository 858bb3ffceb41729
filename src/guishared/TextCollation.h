#pragma once
// Texts in the order of the desktop's language (accents, letter case and digits where a reader
// expects them), for sorting a table's values.
#include <QLocale>

#include "model/RowView.h"

// Sort keys are made on all cores, then sorted once.
lumo::TTextOrder DesktopTextOrder(const QLocale& locale = QLocale());
