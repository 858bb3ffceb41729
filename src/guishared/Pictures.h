#pragma once
// The pictures of the toolbars, menus and buttons: icons of one freedesktop icon theme (Debian's
// adwaita-icon-theme), set explicitly so that the application looks the same with or without a
// desktop.
#include <QIcon>
#include <QString>

namespace Pictures {
inline constexpr const char* IconTheme = "Adwaita";

// Makes IconTheme Qt's icon theme, found in the system's icon folders too.
void UseIconTheme();
// A picture by its standard name (document-open, edit-copy, document-print …).
QIcon Image(const QString& name);
// The picture of a toolbar button or menu command of the application, by the control's name
// (tbOpen, SaveAsActn …); no picture for a name it does not know.
QIcon ImageFor(const QString& controlName);
} // namespace Pictures
