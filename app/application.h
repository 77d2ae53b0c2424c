#pragma once
// The application object as the program sets it up: its name, style and fonts, and Qt's own texts (the
// standard buttons of the message boxes, the save dialog, the context menus of the text fields) in
// Russian.

#include <QString>
#include <QStringList>

namespace kv::app {

// Sets up the application object, which must exist: its name, the Fusion style, the font substitution for "MS Sans Serif"
// and Qt's Russian texts from DefaultTranslationFolders(). No display name is set: the platforms add it
// to every window title ("Ошибка файла — …"), while the main window carries its own title.
void SetUpApplication();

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
