#pragma once
// The application object as the program sets it up: its name, style and fonts, and Qt's own texts (the
// standard buttons of the message boxes, the save dialog, the context menus of the text fields) in
// Russian.

#include <QFont>
#include <QString>
#include <QStringList>

namespace kv::app {

// Sets up the application object, which must exist: its name, the Fusion style, the font substitutions for "MS Sans Serif"
// (see WindowFont) and Qt's Russian texts from DefaultTranslationFolders(). No display name is set: the platforms add it
// to every window title ("Ошибка файла — …"), while the main window carries its own title.
void SetUpApplication();

// The window's font: 8-point "MS Sans Serif", drawn from outlines. Where the system's font of that name is
// a bitmap font (Windows' own, whose pixels a screen at 125 % or 150 % could only enlarge), or where there
// is none, a substitute of SetUpApplication stands in: Windows' "Microsoft Sans Serif", the same design as
// an outline font, or DejaVu Sans.
QFont WindowFont();

// The folders searched for Qt's translation files, in order: the program's own folder and its
// "translations" folder (a Windows program folder carries them there), then Qt's translations folder.
QStringList DefaultTranslationFolders();

// Installs Qt's Russian texts: the Russian locale as Qt's default, a built-in translation of the texts the window can show, and over it the
// first "qtbase_ru.qm" found in the folders, which takes precedence where it has a text. Replaces what an
// earlier call installed. Returns the path of the file loaded, or empty when none was found and the
// built-in texts alone are used.
QString InstallQtTranslations(const QStringList& folders);

// Removes what InstallQtTranslations installed.
void RemoveQtTranslations();

}  // namespace kv::app
