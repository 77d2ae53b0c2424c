// Qt's own texts in Russian: the buttons of the question and of an error box, the save dialog of the
// export and the context menus of the text fields, read from the real widgets, with Qt's translation
// file from its own folder, with one beside the program, and with no file at all (the built-in texts).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "app/app_support.h"
#include "app/application.h"
#include "app/dateedit.h"
#include "app/formmain.h"
#include "app/pivot/export.h"

using kv::Period;
using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

enum class Source { QtFolder, BesideTheProgram, None };

QString qtFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

// A text a Russian user reads as Russian: no Latin letter, but for "OK", which Russian Windows writes so,
// and the names of Excel and its files.
bool russian(QString text) {
    text.remove(QLatin1Char('&'));
    text.remove(QRegularExpression(QStringLiteral("\\b(OK|MS|Excel|xls)\\b")));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]"));
    return !text.contains(latin) && (text.contains(cyrillic) || text.trimmed().isEmpty() || text == QString());
}

QStringList notRussian(const QStringList& texts) {
    QStringList found;
    for (const QString& text : texts)
        if (!russian(text)) found.append(text);
    return found;
}

QStringList actionTexts(QMenu* menu) {
    QStringList texts;
    // the text up to the tab: the shortcut after it is a key ("Ctrl+Z"), not a word
    for (QAction* action : menu->actions())
        if (!action->isSeparator()) texts.append(action->text().section(QLatin1Char('\t'), 0, 0));
    return texts;
}

}  // namespace

Q_DECLARE_METATYPE(Source)

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        // the set-up installs Qt's translations: the file must be there for the rows that use it
        QVERIFY2(QFile::exists(qtFolder() + QStringLiteral("/qtbase_ru.qm")), qPrintable(qtFolder()));
    }
    void cleanup() { kv::app::RemoveQtTranslations(); }

    void sources_data() {
        QTest::addColumn<Source>("source");
        QTest::newRow("Qt's translations folder") << Source::QtFolder;
        QTest::newRow("beside the program") << Source::BesideTheProgram;
        QTest::newRow("no translation file") << Source::None;
    }

    // Which file is loaded, from which folder, in the order of the folders.
    void sources() {
        QFETCH(Source, source);
        const QString file = install(source);
        switch (source) {
        case Source::QtFolder: QCOMPARE(file, qtFolder() + QStringLiteral("/qtbase_ru.qm")); break;
        case Source::BesideTheProgram: QCOMPARE(file, program_.path() + QStringLiteral("/qtbase_ru.qm")); break;
        case Source::None: QCOMPARE(file, QString()); break;
        }
    }

    void messageBoxButtons_data() { sources_data(); }

    // "Сохранить в развернутом виде?" with Да and Нет; an error box with OK, its caption as given.
    void messageBoxButtons() {
        QFETCH(Source, source);
        install(source);
        const auto question =
            kv::app::CreateMessageBox({QStringLiteral("Сохранить в развернутом виде?"), QStringLiteral("Запись файла"),
                                       kv::MsgIcon::Question, kv::MsgButtons::YesNo, nullptr});
        question->show();
        QCOMPARE(question->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')), QStringLiteral("Да"));
        QCOMPARE(question->button(QMessageBox::No)->text().remove(QLatin1Char('&')), QStringLiteral("Нет"));
        QCOMPARE(question->windowTitle(), QStringLiteral("Запись файла"));

        const auto error = kv::app::CreateMessageBox(
            {QStringLiteral("Файл импорта не найден!"), QStringLiteral("Ошибка файла"), kv::MsgIcon::Error,
             kv::MsgButtons::Ok, nullptr});
        error->show();
        QCOMPARE(error->button(QMessageBox::Ok)->text(), QStringLiteral("OK"));
        QCOMPARE(error->windowTitle(), QStringLiteral("Ошибка файла"));
        QCOMPARE(notRussian(texts(*question) + texts(*error)), QStringList());
    }

    void saveDialog_data() { sources_data(); }

    // The export's save dialog: its title, labels, buttons and their hints, the list's headers and the
    // type of a workbook in it.
    void saveDialog() {
        QFETCH(Source, source);
        install(source);
        QTemporaryDir reports;
        QFile(reports.filePath(QStringLiteral("Отчет.xls"))).open(QIODevice::WriteOnly);
        QFileDialog dialog;
        kv::app::SetupExportDialog(dialog);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(reports.path());
        dialog.show();

        QVERIFY(russian(dialog.windowTitle()));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Сохранить как"));
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(dialog.labelText(QFileDialog::Accept), QStringLiteral("Экспорт"));
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (!label->text().isEmpty()) labels.append(label->text());
        QCOMPARE(labels.size(), 3);  // the folder, the file name, the file type
        QCOMPARE(notRussian(labels), QStringList());
        QCOMPARE(notRussian(texts(dialog)), QStringList());

        auto* list = dialog.findChild<QTreeView*>();
        QVERIFY(list);
        QStringList headers;
        for (int column = 0; column < list->model()->columnCount(); ++column)
            headers.append(list->model()->headerData(column, Qt::Horizontal).toString());
        QCOMPARE(headers.size(), 4);
        QCOMPARE(notRussian(headers), QStringList());

        auto* model = dialog.findChild<QFileSystemModel*>();
        QVERIFY(model);
        const QModelIndex workbook = model->index(reports.filePath(QStringLiteral("Отчет.xls")), 2);
        QTRY_VERIFY(!model->data(workbook).toString().isEmpty());
        QVERIFY2(russian(model->data(workbook).toString()), qPrintable(model->data(workbook).toString()));
    }

    void contextMenus_data() { sources_data(); }

    // The context menus of a period editor, the search text and the log window.
    void contextMenus() {
        QFETCH(Source, source);
        install(source);
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QLineEdit* period = form.dataJournal(Period::Start)->lineEdit();
        auto* search = form.findChild<QComboBox*>(QStringLiteral("ESearchEditor"));
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        QVERIFY(search && memo);
        for (QMenu* menu : {period->createStandardContextMenu(), search->lineEdit()->createStandardContextMenu(),
                            memo->createStandardContextMenu()}) {
            const QStringList texts = actionTexts(menu);
            QVERIFY2(texts.size() >= 6, qPrintable(texts.join(QLatin1Char('|'))));  // undo ... select all
            QCOMPARE(notRussian(texts), QStringList());
            QVERIFY(QString(texts.first()).remove(QLatin1Char('&')).startsWith(QStringLiteral("Отменить")));
            delete menu;
        }
    }

private:
    // Installs the translations from the row's source; returns the file loaded.
    QString install(Source source) {
        switch (source) {
        case Source::QtFolder: return kv::app::InstallQtTranslations({empty_.path(), qtFolder()});
        case Source::BesideTheProgram:
            QFile::remove(program_.path() + QStringLiteral("/qtbase_ru.qm"));
            QFile::copy(qtFolder() + QStringLiteral("/qtbase_ru.qm"), program_.path() + QStringLiteral("/qtbase_ru.qm"));
            return kv::app::InstallQtTranslations({program_.path(), qtFolder()});
        case Source::None: return kv::app::InstallQtTranslations({empty_.path()});
        }
        return {};
    }

    // Every text of a widget and its children that a user reads: window titles, button texts, labels,
    // hints.
    static QStringList texts(QWidget& widget) {
        QStringList result{widget.windowTitle()};
        for (QWidget* child : widget.findChildren<QWidget*>()) {
            if (!child->isVisibleTo(&widget)) continue;
            if (auto* button = qobject_cast<QAbstractButton*>(child)) result.append(button->text());
            if (auto* label = qobject_cast<QLabel*>(child)) result.append(label->text());
            if (!child->toolTip().isEmpty()) result.append(child->toolTip());
        }
        result.removeAll(QString());
        return result;
    }

    QTemporaryDir empty_;
    QTemporaryDir program_;
};

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
