#pragma once
// What the cell hint and the field metadata dialog tell about a cell's text besides the text.
#include <QString>

// Counts of leading and trailing spaces (U+0020) of a text.
void CountSpaces(const QString& text, int& leading, int& trailing);
