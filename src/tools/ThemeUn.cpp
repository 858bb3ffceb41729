#include "tools/ThemeUn.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <vector>

namespace {
// Window, window text, base, alternate base, text, button, button text, highlight, highlight
// text, accent, accent text.
TThemeColors Make(const char* w, const char* wt, const char* b, const char* ab, const char* t, const char* bt,
                  const char* btt, const char* h, const char* ht, const char* a, const char* at, bool mono = false)
{
    return TThemeColors{QColor(w), QColor(wt), QColor(b), QColor(ab), QColor(t), QColor(bt), QColor(btt),
                        QColor(h), QColor(ht), QColor(a), QColor(at), mono};
}

const std::vector<TThemeColors>& Themes()
{
    static const std::vector<TThemeColors> themes = {
        // Office 2003 Blue: pale blue bars, a royal blue frame, orange selection.
        Make("#d6e5f7", "#0b1f3f", "#ffffff", "#eef4fc", "#000000", "#c1d8f5", "#0b1f3f", "#ffc870", "#000000",
             "#2f5fa8", "#ffffff"),
        // Office 2003 Silver: lavender grey.
        Make("#e6e6ee", "#26263a", "#ffffff", "#f3f3f7", "#000000", "#d4d4e0", "#26263a", "#ffc870", "#000000",
             "#76768e", "#ffffff"),
        // Office 2003 Olive: soft olive green.
        Make("#e8ecd3", "#2e3515", "#ffffff", "#f4f6e8", "#000000", "#d2dbaf", "#2e3515", "#ffc870", "#000000",
             "#6f8040", "#ffffff"),
        // Office 2007 Luna: light sky blue with a bright blue frame, yellow selection.
        Make("#dbe8f9", "#15428b", "#ffffff", "#edf4fd", "#000000", "#c6dbf7", "#15428b", "#ffe38f", "#000000",
             "#5a8fd6", "#ffffff"),
        // Office 2007 Obsidian: charcoal with amber selection.
        Make("#3f4247", "#eeeeee", "#2b2d31", "#34373c", "#eeeeee", "#55595f", "#f2f2f2", "#f2b23c", "#000000",
             "#1f2023", "#f2c46b"),
        // Office 2007 Silver: cool steel grey.
        Make("#e4e8ed", "#2c3440", "#ffffff", "#f2f4f7", "#000000", "#cfd5dd", "#2c3440", "#ffe38f", "#000000",
             "#68737f", "#ffffff"),
        // Office 2010 Blue: flat blue with a deep blue frame.
        Make("#cfddee", "#1e395b", "#ffffff", "#ebf1f9", "#000000", "#bcd0ea", "#1e395b", "#fce395", "#000000",
             "#19478a", "#ffffff"),
        // Office 2010 Silver: near-white with a grey frame.
        Make("#eef0f3", "#3b3b3b", "#ffffff", "#f7f8fa", "#000000", "#dfe3e8", "#3b3b3b", "#fce395", "#000000",
             "#8c96a3", "#ffffff"),
        // Office 2010 Black: dark grey, black frame.
        Make("#4a4a4a", "#f0f0f0", "#333333", "#3b3b3b", "#f2f2f2", "#5e5e5e", "#f5f5f5", "#f5c65a", "#000000",
             "#0f0f0f", "#ffffff"),
        // Windows XP: beige windows under the Luna blue title colour.
        Make("#ece9d8", "#000000", "#ffffff", "#f6f5ee", "#000000", "#e3dfc9", "#000000", "#316ac5", "#ffffff",
             "#245edc", "#ffffff"),
        // Whidbey: the warm sand of the 2005 developer tools.
        Make("#f0eee4", "#2d2b22", "#ffffff", "#f8f7f1", "#000000", "#e2dfcf", "#2d2b22", "#c1d2ee", "#000000",
             "#8b8670", "#ffffff"),
        // Windows Vista: airy blue-white with a dark glass frame.
        Make("#eef3fa", "#1e2b3a", "#ffffff", "#f6f9fd", "#000000", "#dde7f4", "#1e2b3a", "#3399ff", "#ffffff",
             "#10304f", "#ffffff"),
        // Windows 7: light grey with a clear blue frame.
        Make("#f0f0f0", "#1a1a1a", "#ffffff", "#f7f7f7", "#000000", "#e3e9f1", "#1a1a1a", "#3399ff", "#ffffff",
             "#1e5fa8", "#ffffff"),
        // Terminal: green on black, fixed-width type.
        Make("#000000", "#33ff33", "#000000", "#061406", "#33ff33", "#0b260b", "#33ff33", "#33ff33", "#000000",
             "#002200", "#66ff66", true),
    };
    return themes;
}

int gCurrent = 0;
} // namespace

namespace lumo {
int ThemeCount() { return int(Themes().size()); }

const TThemeColors& ThemeColors(int index)
{
    return Themes()[size_t(index >= 0 && index < ThemeCount() ? index : 0)];
}

QString ThemeStyleSheet(int index)
{
    const TThemeColors& c = ThemeColors(index);
    const QString top = c.Button.lighter(112).name(), bottom = c.Button.name(), border = c.Button.darker(125).name();
    QString css = QString(
        "QToolBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);"
        " border-bottom: 1px solid %3; spacing: 2px; }"
        "QStatusBar { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %1, stop:1 %2);"
        " border-top: 1px solid %3; color: %4; }"
        "QStatusBar QLabel { color: %4; }"
        "QTabBar::tab { background: %2; color: %4; border: 1px solid %3; border-bottom: none;"
        " padding: 4px 10px; margin-right: 1px; border-top-left-radius: 3px; border-top-right-radius: 3px; }"
        "QTabBar::tab:selected { background: %5; border-top: 3px solid %6; }"
        "QTabBar::tab:!selected:hover { background: %1; }"
        "QMenu { background: %5; color: %7; border: 2px solid %6; }"
        "QMenu::item { padding: 4px 24px 4px 28px; }"
        "QMenu::item:selected { background: %8; color: %9; }"
        "QMenu::item:disabled { color: %10; }"
        "QMenu::separator { height: 1px; background: %3; margin: 3px 6px; }")
                      .arg(top, bottom, border, c.ButtonText.name(), c.Window.name(), c.Accent.name(),
                           c.WindowText.name(), c.Highlight.name(), c.HighlightText.name())
                      .arg(c.WindowText.darker(150).name());
    // The application menu's frame colour: the "File" button and the banner.
    css += QString("QToolButton#ASSB { background: %1; color: %2; font-weight: bold; border: 1px solid %3;"
                   " border-radius: 2px; }"
                   "QToolButton#ASSB:hover { background: %4; }"
                   "QWidget#D { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %4); }"
                   "QWidget#D QLabel { color: %2; font-weight: bold; }"
                   "QWidget#D QToolButton { color: %2; background: transparent; border: 1px solid %2;"
                   " border-radius: 2px; padding: 2px 8px; }")
               .arg(c.Accent.name(), c.AccentText.name(), c.Accent.darker(130).name(), c.Accent.lighter(125).name());
    // Named in every theme: widgets keep a font a sheet gave them until another sheet names one.
    if (c.Monospace)
        css += "QWidget { font-family: \"DejaVu Sans Mono\", monospace; }";
    else
        css += QString("QWidget { font-family: \"%1\"; }").arg(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    return css;
}

void ApplyTheme(int index)
{
    if (index < 0 || index >= ThemeCount())
        index = 0;
    gCurrent = index;
    const TThemeColors& c = ThemeColors(index);
    // Fusion draws from the palette alone, so every theme looks the same on every desktop.
    if (QApplication::style()->name().compare("fusion", Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette p;
    p.setColor(QPalette::Window, c.Window);
    p.setColor(QPalette::WindowText, c.WindowText);
    p.setColor(QPalette::Base, c.Base);
    p.setColor(QPalette::AlternateBase, c.AltBase);
    p.setColor(QPalette::Text, c.Text);
    p.setColor(QPalette::Button, c.Button);
    p.setColor(QPalette::ButtonText, c.ButtonText);
    p.setColor(QPalette::Highlight, c.Highlight);
    p.setColor(QPalette::HighlightedText, c.HighlightText);
    p.setColor(QPalette::ToolTipBase, c.Base);
    p.setColor(QPalette::ToolTipText, c.Text);
    p.setColor(QPalette::PlaceholderText, c.Text.darker(160));
    p.setColor(QPalette::BrightText, c.Accent);
    p.setColor(QPalette::Link, c.Accent.lightness() < 100 && c.Window.lightness() < 128 ? c.AccentText : c.Accent);
    p.setColor(QPalette::Light, c.Button.lighter(150));
    p.setColor(QPalette::Midlight, c.Button.lighter(120));
    p.setColor(QPalette::Mid, c.Button.darker(130));
    p.setColor(QPalette::Dark, c.Button.darker(160));
    p.setColor(QPalette::Shadow, c.Button.darker(250));
    // Disabled text: halfway between the text and its background.
    auto mix = [](const QColor& a, const QColor& b) {
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
    };
    p.setColor(QPalette::Disabled, QPalette::WindowText, mix(c.WindowText, c.Window));
    p.setColor(QPalette::Disabled, QPalette::Text, mix(c.Text, c.Base));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, mix(c.ButtonText, c.Button));
    QApplication::setPalette(p);
    if (auto* app = qobject_cast<QApplication*>(QApplication::instance()))
        app->setStyleSheet(ThemeStyleSheet(index));
}

int CurrentTheme() { return gCurrent; }
} // namespace lumo
