/*
 * Prepares the process-wide Qt state that the windows rely on: name, style, substitute fonts,
 * message filtering and Russian wording for Qt's own strings. SetUpApplication drives it and ends
 * by handing DefaultTranslationFolders to InstallQtTranslations, which stacks two translators: the
 * compiled-in table and, when one is found, a qtbase_ru.qm above it. Both live in function-local
 * statics, because Qt keeps plain pointers to them, until RemoveQtTranslations unhooks and frees
 * them. WindowFont depends on the substitutions, so the setup has to run before its font is used.
 */
#include "app/application.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QStyleFactory>
#include <QTranslator>

namespace kv::app {
namespace {

// One translation, found by context and source together, since the same English may stand under
// several contexts, as "Open" does under QPlatformTheme and QFileDialog. Both must repeat Qt's
// text byte for byte, including the "&" of a shortcut, line breaks and the trailing space of "Show
// ", or the entry never matches.
struct QtText {
    const char* context;
    const char* source;
    const char* russian;  // UTF-8
};

// Qt's texts that the window can show, in Russian: what a machine without Qt's translation files still
// reads. Qt's own file, when present, is consulted first; these also fill its gaps (the context menu of
// the multi-line text fields).
constexpr QtText kQtTexts[] = {
    // the standard buttons of message boxes and dialogs
    {"QPlatformTheme", "OK", "OK"},  // as Russian Windows writes it
    {"QPlatformTheme", "Save", "Сохранить"},
    {"QPlatformTheme", "Save All", "Сохранить все"},
    {"QPlatformTheme", "Open", "Открыть"},
    {"QPlatformTheme", "&Yes", "&Да"},
    {"QPlatformTheme", "Yes to &All", "Да для &всех"},
    {"QPlatformTheme", "&No", "&Нет"},
    {"QPlatformTheme", "N&o to All", "Н&ет для всех"},
    {"QPlatformTheme", "Abort", "Прервать"},
    {"QPlatformTheme", "Retry", "Повторить"},
    {"QPlatformTheme", "Ignore", "Пропустить"},
    {"QPlatformTheme", "Close", "Закрыть"},
    {"QPlatformTheme", "Cancel", "Отмена"},
    {"QPlatformTheme", "Discard", "Не сохранять"},
    {"QPlatformTheme", "Don't Save", "Не сохранять"},
    {"QPlatformTheme", "Close without Saving", "Закрыть без сохранения"},
    {"QPlatformTheme", "Help", "Справка"},
    {"QPlatformTheme", "Apply", "Применить"},
    {"QPlatformTheme", "Reset", "Сбросить"},
    {"QPlatformTheme", "Restore Defaults", "Восстановить исходные"},
    {"QGnomeTheme", "&OK", "&OK"},
    {"QGnomeTheme", "&Save", "&Сохранить"},
    {"QGnomeTheme", "&Cancel", "О&тмена"},
    {"QGnomeTheme", "&Close", "&Закрыть"},
    {"QGnomeTheme", "Close without Saving", "Закрыть без сохранения"},
    {"QDialogButtonBox", "OK", "OK"},
    {"QMessageBox", "Show Details...", "Подробнее..."},
    {"QMessageBox", "Hide Details...", "Скрыть подробности..."},

    // the save dialog
    {"QFileDialog", "Save As", "Сохранить как"},
    {"QFileDialog", "Open", "Открыть"},
    {"QFileDialog", "&Save", "&Сохранить"},
    {"QFileDialog", "&Open", "&Открыть"},
    {"QFileDialog", "&Choose", "&Выбрать"},
    {"QFileDialog", "Look in:", "Папка:"},
    {"QFileDialog", "File &name:", "&Имя файла:"},
    {"QFileDialog", "Files of type:", "Тип файла:"},
    {"QFileDialog", "Directory:", "Папка:"},
    {"QFileDialog", "Find Directory", "Выбор папки"},
    {"QFileDialog", "Back", "Назад"},
    {"QFileDialog", "Forward", "Вперед"},
    {"QFileDialog", "Go back", "Назад"},
    {"QFileDialog", "Go forward", "Вперед"},
    {"QFileDialog", "Parent Directory", "Вверх"},
    {"QFileDialog", "Go to the parent directory", "Перейти в папку уровнем выше"},
    {"QFileDialog", "Create New Folder", "Создать папку"},
    {"QFileDialog", "Create a New Folder", "Создать папку"},
    {"QFileDialog", "List View", "Список"},
    {"QFileDialog", "Change to list view mode", "Показать списком"},
    {"QFileDialog", "Detail View", "Таблица"},
    {"QFileDialog", "Change to detail view mode", "Показать таблицей"},
    {"QFileDialog", "Sidebar", "Места"},
    {"QFileDialog", "List of places and bookmarks", "Места и закладки"},
    {"QFileDialog", "Files", "Файлы"},
    {"QFileDialog", "File", "Файл"},
    {"QFileDialog", "Directories", "Папки"},
    {"QFileDialog", "Folder", "Папка"},
    {"QFileDialog", "File Folder", "Папка с файлами"},
    {"QFileDialog", "Drive", "Диск"},
    {"QFileDialog", "%1 File", "Файл %1"},
    {"QFileDialog", "Alias", "Псевдоним"},
    {"QFileDialog", "Shortcut", "Ярлык"},
    {"QFileDialog", "Unknown", "Неизвестно"},
    {"QFileDialog", "My Computer", "Компьютер"},
    {"QFileDialog", "Recent Places", "Недавние папки"},
    {"QFileDialog", "Remove", "Убрать"},
    {"QFileDialog", "&Rename", "&Переименовать"},
    {"QFileDialog", "&Delete", "&Удалить"},
    {"QFileDialog", "Delete", "Удалить"},
    {"QFileDialog", "Show &hidden files", "Показывать с&крытые файлы"},
    {"QFileDialog", "&New Folder", "&Новая папка"},
    {"QFileDialog", "New Folder", "Новая папка"},
    {"QFileDialog", "Show ", "Показать "},
    {"QFileDialog", "All Files (*)", "Все файлы (*)"},
    {"QFileDialog", "All files (*)", "Все файлы (*)"},
    {"QFileDialog", "Are you sure you want to delete '%1'?", "Удалить «%1»?"},
    {"QFileDialog", "'%1' is write protected.\nDo you want to delete it anyway?",
     "«%1» защищен от записи.\nВсе равно удалить?"},
    {"QFileDialog", "Could not delete directory.", "Не удалось удалить папку."},
    {"QFileDialog", "%1 already exists.\nDo you want to replace it?", "%1 уже есть.\nЗаменить его?"},
    {"QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.",
     "%1\nФайл не найден.\nПроверьте, верно ли указано имя файла."},
    {"QFileDialog", "%1\nDirectory not found.\nPlease verify the correct directory name was given.",
     "%1\nПапка не найдена.\nПроверьте, верно ли указано имя папки."},
    {"QFileSystemModel", "Name", "Имя"},
    {"QFileSystemModel", "Size", "Размер"},
    {"QFileSystemModel", "Type", "Тип"},
    {"QFileSystemModel", "Kind", "Тип"},
    {"QFileSystemModel", "Date Modified", "Изменен"},
    {"QFileSystemModel", "Computer", "Компьютер"},
    {"QFileSystemModel", "My Computer", "Компьютер"},
    {"QFileSystemModel", "Invalid filename", "Недопустимое имя файла"},
    {"QFileSystemModel",
     "<b>The name \"%1\" cannot be used.</b><p>Try using another name, with fewer characters or no punctuation "
     "marks.",
     "<b>Имя «%1» использовать нельзя.</b><p>Попробуйте имя короче или без знаков препинания."},
    {"QAbstractFileIconProvider", "Drive", "Диск"},
    {"QAbstractFileIconProvider", "File Folder", "Папка с файлами"},
    {"QAbstractFileIconProvider", "Folder", "Папка"},
    {"QAbstractFileIconProvider", "Alias", "Псевдоним"},
    {"QAbstractFileIconProvider", "Shortcut", "Ярлык"},
    {"QAbstractFileIconProvider", "Unknown", "Неизвестно"},
    {"QAbstractFileIconProvider", "%1 File", "Файл %1"},
    {"QAbstractFileIconProvider", "File", "Файл"},

    // the context menus of the one-line and the multi-line text fields
    {"QLineEdit", "&Undo", "&Отменить"},
    {"QLineEdit", "&Redo", "&Повторить"},
    {"QLineEdit", "Cu&t", "&Вырезать"},
    {"QLineEdit", "&Copy", "&Копировать"},
    {"QLineEdit", "&Paste", "Вст&авить"},
    {"QLineEdit", "Delete", "Удалить"},
    {"QLineEdit", "Select All", "Выделить все"},
    {"QWidgetTextControl", "&Undo", "&Отменить"},
    {"QWidgetTextControl", "&Redo", "&Повторить"},
    {"QWidgetTextControl", "Cu&t", "&Вырезать"},
    {"QWidgetTextControl", "&Copy", "&Копировать"},
    {"QWidgetTextControl", "Copy &Link Location", "Копировать &адрес ссылки"},
    {"QWidgetTextControl", "&Paste", "Вст&авить"},
    {"QWidgetTextControl", "Delete", "Удалить"},
    {"QWidgetTextControl", "Select All", "Выделить все"},
};

// The built-in texts; a text it does not have is left to the translators installed before it (and in
// the end to Qt's English).
class BuiltInQtTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    // QTranslator calls itself empty while no .qm data is loaded, and installTranslator then
    // returns false without sending LanguageChange. The table has texts from the start, hence the
    // fixed answer.
    bool isEmpty() const override { return false; }
    // Walks the table until both keys match, so of two entries with equal keys the first would
    // win. "QLineEdit" with "Cu&t" gives "&Вырезать", while "Cut" without the ampersand finds
    // nothing. Disambiguation and plural count play no part.
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override {
        if (!context || !source) return {};
        for (const QtText& text : kQtTexts)
            if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, source) == 0)
                return QString::fromUtf8(text.russian);
        // A null string, not merely an empty one, is what makes Qt ask the next translator and in
        // the end use the source text.
        return {};
    }
};

// Owns the built-in translator; null while none is installed. Qt does not take ownership, so the
// object must live as long as it is installed. Returning a reference lets callers replace or reset
// the pointer in place.
std::unique_ptr<QTranslator>& builtInTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

std::unique_ptr<QTranslator>& fileTranslator() {
    static std::unique_ptr<QTranslator> translator;
    return translator;
}


// The offscreen platform (an unattended run without a screen) says, whenever a window's size limits
// change, that it cannot pass them on: nothing a user or a scheduled task's log should read. Every other
// message goes on to the handler there was.
QtMessageHandler gPreviousHandler = nullptr;

void withoutPlatformChatter(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && text == QLatin1String("This plugin does not support propagateSizeHints()")) return;
    if (gPreviousHandler) {
        gPreviousHandler(type, context, text);
    } else {
        // Reached while no earlier handler is recorded, which includes a message logged after this
        // handler is installed but before the returned one is stored. The named byte array keeps
        // the characters alive for fprintf, and the fixed "%s" keeps percent signs in the message
        // from being read as a format.
        const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", line.constData());
    }
}

}  // namespace

QStringList DefaultTranslationFolders() {
    // Needs the application object, through which Qt finds the program's folder. For a program in
    // /opt/kv the first two entries are /opt/kv and /opt/kv/translations.
    const QString program = QCoreApplication::applicationDirPath();
    return {program, program + QStringLiteral("/translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString InstallQtTranslations(const QStringList& folders) {
    // Without this, a second call that finds no file would leave the earlier file's translator
    // installed, and the path returned would no longer tell what is in use.
    RemoveQtTranslations();
    // Qt's texts that come from the locale (the names of file types, months and days, the dates of the
    // save dialog) follow the Russian regional settings, whatever the machine's language.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The translator installed last is asked first: the built-in texts go in first, under the file.
    builtInTranslator() = std::make_unique<BuiltInQtTexts>();
    QCoreApplication::installTranslator(builtInTranslator().get());
    for (const QString& folder : folders) {
        // QDir takes an empty path as the current directory, so without this test a file lying in
        // the working directory could be loaded.
        if (folder.isEmpty()) continue;
        const QString path = QDir(folder).filePath(QStringLiteral("qtbase_ru.qm"));
        if (!QFile::exists(path)) continue;
        auto translator = std::make_unique<QTranslator>();
        // A file that exists but cannot be loaded does not end the search: its translator is freed
        // here and the next folder is tried.
        if (!translator->load(path)) continue;
        QCoreApplication::installTranslator(translator.get());
        // Moving the pointer leaves the object where it is, so the address Qt has just been given
        // stays valid. Left in the local variable, the translator would be destroyed on return.
        fileTranslator() = std::move(translator);
        return path;
    }
    return {};
}

void RemoveQtTranslations() {
    // Goes in the reverse order of installation. Null pointers are skipped, so a call before any
    // installation, or a second one in a row, does nothing. The default locale is not put back and
    // stays Russian.
    for (std::unique_ptr<QTranslator>* translator : {&fileTranslator(), &builtInTranslator()}) {
        if (!*translator) continue;
        QCoreApplication::removeTranslator(translator->get());
        translator->reset();
    }
}

QFont WindowFont() {
    // The size is in points and so follows the screen's resolution: 8 points are about 10.7 pixels
    // at 96 dpi (8 × 96 / 72) and 16 pixels at 144 dpi.
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleStrategy(QFont::ForceOutline);
    return font;
}

void SetUpApplication() {
    // The static initializer runs once however often the setup is called. Installing the handler a
    // second time would return withoutPlatformChatter itself as the previous handler, and the
    // first message passed on would then call it without end.
    static const bool quiet = [] {
        gPreviousHandler = qInstallMessageHandler(withoutPlatformChatter);
        return true;
    }();
    (void)quiet;
    QApplication::setApplicationName(QStringLiteral("Kalvera"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("DejaVu Sans")});
    InstallQtTranslations(DefaultTranslationFolders());
}

}  // namespace kv::app
