/*
 * Turns control names into theme icons in two steps: ImageFor() looks up the standard icon name,
 * and Image() fetches that icon from the theme. Image() also makes sure the right theme is active,
 * so callers need no set-up call first. The only state behind this is Qt's own application-wide
 * theme name and search paths.
 */
#include "guishared/Pictures.h"

#include <QHash>
#include <QStandardPaths>
#include <QStringList>

namespace Pictures {

void UseIconTheme()
{
    // Without a desktop's platform theme Qt looks for themes in its resources only.
    QStringList paths = QIcon::themeSearchPaths();
    // Folders are appended after those Qt already has, so earlier ones keep precedence: a data
    // folder /usr/share adds /usr/share/icons. The check for duplicates keeps repeated calls from
    // growing the list.
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (!paths.contains(data + "/icons"))
            paths << data + "/icons";
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(IconTheme);
}

QIcon Image(const QString& name)
{
    // Checked on each call, so the theme is set on first use and set again if something else has
    // changed it.
    if (QIcon::themeName() != IconTheme)
        UseIconTheme();
    return QIcon::fromTheme(name);
}

QIcon ImageFor(const QString& controlName)
{
    // Built once, on the first call. Names match exactly, including case, and several controls may
    // share a picture: "tbOpen" and "OpenActn" both give "document-open". A new control needs an
    // entry here to get its icon.
    static const QHash<QString, QString> names = {
        {"tbOpen", "document-open"},          {"tbRefresh", "view-refresh"},
        {"tbPartial", "go-bottom"},           {"tbAddTab", "tab-new"},
        {"tbSave", "document-save"},          {"tbSaveAs", "document-save-as"},
        {"tbAutoFormat", "zoom-fit-best"},    {"actFieldMetadata", "document-properties"},
        {"actMetadata", "dialog-information"},
        {"OpenActn", "document-open"},        {"SaveActn", "document-save"},
        {"SaveAsActn", "document-save-as"},   {"NewTabAct", "tab-new"},
        {"OptionsActn", "preferences-system"}, {"ExitActn", "application-exit"},
        {"tbFind", "edit-find"},              {"tbReS", "edit-find-replace"},
        {"rbRepeatSearch", "go-next"},
        {"tbPaste", "edit-paste"},            {"tbCopy", "edit-copy"},
        {"tbUndo", "edit-undo"},              {"tbRedo", "edit-redo"},
        {"tbCut", "edit-cut"},                {"tbExcelExport", "x-office-spreadsheet"},
        {"tbInsertColumn", "insert-object"},  {"tbDeleteColumns", "edit-delete"},
        {"tbAddRow", "list-add"},             {"tbDeleteRows", "list-remove"},
        {"tbMetadata", "document-properties"}, {"tbMark", "emblem-default"},
        {"tbUnMark", "edit-clear"},           {"tbAbout", "help-about"},
        {"tbHelp", "help-contents"},          {"tbDonate", "emblem-favorite"},
        {"miSelectAll", "edit-select-all"},   {"miRenameTable", "insert-text"},
        {"miChangeSize", "view-fullscreen"},
        {"CompareActn", "object-flip-horizontal"}, {"miCompareWith", "object-flip-horizontal"},
        {"miSortAscending", "view-sort-ascending"}, {"miSortDescending", "view-sort-descending"},
        {"miOriginalOrder", "format-justify-left"}, {"miFilterByValue", "edit-find"},
        {"miExcludeValue", "list-remove"},          {"miFilterField", "system-search"},
        {"miShowMarkedRows", "emblem-default"},     {"miClearFilters", "edit-clear"},
        {"miHideColumn", "window-close"},           {"miShowAllColumns", "view-restore"},
        {"SortMenu", "view-sort-ascending"},        {"FilterMenu", "system-search"},
        {"ColumnsMenu", "view-restore"},
    };
    const auto it = names.find(controlName);
    // An unknown control gets a null icon without touching the theme.
    return it == names.end() ? QIcon() : Image(it.value());
}

} // namespace Pictures
