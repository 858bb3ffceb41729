#pragma once
// The application's colour themes. One call styles every window, tab, dialog and frame: the
// application palette and one application style sheet per theme, so nothing has to be pointed
// at a styler one by one and a window made later follows the current theme too.
#include <QColor>
#include <QString>

struct TThemeColors {
    QColor Window;     // window and dialog background
    QColor WindowText;
    QColor Base;       // editors and lists
    QColor AltBase;
    QColor Text;
    QColor Button;     // buttons, toolbars, status bars (gradient from Button.lighter to Button)
    QColor ButtonText;
    QColor Highlight;  // selection and hovered menu items
    QColor HighlightText;
    QColor Accent;     // the application menu's frame: the "File" button, the banner, the selected tab's edge
    QColor AccentText;
    bool Monospace = false;
};

namespace lumo {
// The themes in the order of the options dialog's list.
int ThemeCount();
const TThemeColors& ThemeColors(int index);
// The style sheet that goes with a theme's palette.
QString ThemeStyleSheet(int index);
// Styles the whole application; an index out of range means the first theme.
void ApplyTheme(int index);
// The theme applied last (0 before any).
int CurrentTheme();
} // namespace lumo
