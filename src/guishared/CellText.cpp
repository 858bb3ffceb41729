/*
 * Counts the spaces at each end of a text separately, so a text of three spaces gives 3 and 3.
 */
#include "guishared/CellText.h"

void CountSpaces(const QString& text, int& leading, int& trailing)
{
    leading = trailing = 0;
    while (leading < text.size() && text[leading] == QChar(' '))
        ++leading;
    while (trailing < text.size() && text[text.size() - 1 - trailing] == QChar(' '))
        ++trailing;
}
