// Start-up and close of the main window with the settings file Kalvera.ini, and the program itself
// started unattended or not.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QStyleFactory>
#include <QTest>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "app/app_support.h"
#include "app/dateedit.h"
#include "app/formmain.h"
#include "store/parallel.h"
#include "store/regional.h"

using kv::Period;
using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

const QString kSettings = QStringLiteral("Установки");
const QString kUsers = QStringLiteral("Сотрудники");

QString dateText(std::optional<double> value) {
    return value ? QString::fromStdString(kv::DateToStr(*value)) : QStringLiteral("(нет)");
}

QString today() { return QString::fromStdString(kv::DateToStr(kv::Today())); }

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void firstStartWithoutSettings() {
        ProgramFolder folder;
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            QCOMPARE(dateText(form.periodValue(Period::Start)), QStringLiteral("01.01.2000"));
            QCOMPARE(dateText(form.periodValue(Period::End)), today());
            QCOMPARE(form.dataJournal(Period::Start)->lineEdit()->text(), QStringLiteral("01.01.2000"));
            QCOMPARE(form.findChild<QLabel*>(QStringLiteral("InfoPanel1"))->text(), QStringLiteral("дата не известна"));
            QCOMPARE(form.users(), QStringList{QStringLiteral("Администратор")});
            QVERIFY(!folder.exists(QStringLiteral("Kalvera.ini")));  // nothing is written at start-up
            QVERIFY(form.close());
        }
        QVERIFY(boxes.messages.empty());
        QCOMPARE(folder.setting(kUsers, QStringLiteral("Count")), QStringLiteral("1"));
        QCOMPARE(folder.setting(kUsers, QStringLiteral("Item0")), QStringLiteral("Администратор"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаНачала")), QStringLiteral("01.01.2000"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаКонца")), today());
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаИмпорт")), std::nullopt);  // only the import writes it
    }

#ifndef _WIN32  // a pipe in a folder is a POSIX matter
    // Pipes that nothing writes into in the places of the settings file and the skin package: the window
    // starts at once with the defaults and the design skin, says once that the package could not be read,
    // and the close says that the settings could not be written, leaving the pipe as it is.
    void pipesInPlaceOfTheSettingsAndTheSkins() {
        ProgramFolder folder;
        for (const QString& name : {QStringLiteral("Kalvera.ini"), QStringLiteral("Skin.skinres")}) {
            QFile::remove(folder.file(name));
            QCOMPARE(::mkfifo(QFile::encodeName(folder.file(name)).constData(), 0644), 0);
        }
        MessageRecorder boxes;
        ::alarm(60);  // a read that waits for a writer ends the test program
        {
            TFormMain form({}, folder.path());
            QCOMPARE(dateText(form.periodValue(Period::Start)), QStringLiteral("01.01.2000"));
            QCOMPARE(form.users(), QStringList{QStringLiteral("Администратор")});
            QCOMPARE(boxes.messages.size(), size_t{1});
            QVERIFY2(boxes.messages[0].text.startsWith(QStringLiteral("Пакет скинов")), qPrintable(boxes.messages[0].text));
            QVERIFY(form.close());
        }
        ::alarm(0);
        QCOMPARE(boxes.messages.size(), size_t{2});
        QVERIFY2(boxes.messages[1].text.startsWith(QStringLiteral("Не удалось записать файл настроек")),
                 qPrintable(boxes.messages[1].text));
        QVERIFY(QFileInfo(folder.file(QStringLiteral("Kalvera.ini"))).exists());
        QVERIFY(!QFileInfo(folder.file(QStringLiteral("Kalvera.ini"))).isFile());
    }
#endif

    void periodTexts_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("startShown");
        QTest::addColumn<QString>("endShown");
        QTest::newRow("proper dates") << "05.02.2021" << "28.02.2021" << "05.02.2021" << "28.02.2021";
        QTest::newRow("short forms") << "5.2.21" << "1.3.2021" << "05.02.2021" << "01.03.2021";
        QTest::newRow("no date") << "абв" << "xyz" << "01.01.2000" << today();
        QTest::newRow("day that does not exist") << "31.02.2021" << "00.01.2021" << "01.01.2000" << today();
        QTest::newRow("empty") << "" << "" << "01.01.2000" << today();
    }

    // A text that is no date gives the default without a message; the close stores a proper date.
    void periodTexts() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, startShown);
        QFETCH(QString, endShown);
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"),
                             QStringLiteral("[Установки]\nДатаНачала=%1\nДатаКонца=%2\n").arg(start, end));
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            QCOMPARE(dateText(form.periodValue(Period::Start)), startShown);
            QCOMPARE(dateText(form.periodValue(Period::End)), endShown);
            form.close();
        }
        QVERIFY(boxes.messages.empty());
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаНачала")), startShown);
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаКонца")), endShown);
    }

    void threadCount_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<unsigned>("threads");  // 0: one per core
        QTest::newRow("three") << "ЧислоПотоков=3\n" << 3u;
        QTest::newRow("one, the single-threaded path") << "ЧислоПотоков=1\n" << 1u;
        QTest::newRow("missing") << "ДатаНачала=01.01.2024\n" << 0u;
        QTest::newRow("zero") << "ЧислоПотоков=0\n" << 0u;
        QTest::newRow("no number") << "ЧислоПотоков=много\n" << 0u;
        QTest::newRow("too many") << "ЧислоПотоков=5000\n" << 0u;
    }

    // The threads of the data path come from the settings file, without a message for a bad value, and
    // the close does not write them.
    void threadCount() {
        QFETCH(QString, section);
        QFETCH(unsigned, threads);
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\n") + section);
        kv::SetThreadCount(7);
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            QCOMPARE(kv::ThreadCount(), threads ? threads : kv::CoreCount());
            form.close();
        }
        QVERIFY(boxes.messages.empty());
        const auto written = folder.setting(kSettings, QStringLiteral("ЧислоПотоков"));
        QCOMPARE(written.has_value(), section.startsWith(QStringLiteral("ЧислоПотоков")));
        kv::SetThreadCount(0);
    }

    void usersList_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("count");
        QTest::newRow("Item1 deleted by hand") << "Count=3\nItem0=Иванов\nItem2=Петрова\n"
                                               << QStringList{"Иванов", "Петрова"} << "2";
        QTest::newRow("Count missing") << "Item0=Иванов\n" << QStringList{"Администратор"} << "1";
        QTest::newRow("Count not a number") << "Count=много\nItem0=Иванов\n" << QStringList{"Администратор"} << "1";
        QTest::newRow("Count 0") << "Count=0\nItem0=Иванов\n" << QStringList() << "0";
    }

    // The users list read at start-up, and rewritten whole at close.
    void usersList() {
        QFETCH(QString, section);
        QFETCH(QStringList, read);
        QFETCH(QString, count);
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Сотрудники]\n") + section);
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            QCOMPARE(form.users(), read);
            form.close();
        }
        QCOMPARE(folder.setting(kUsers, QStringLiteral("Count")), count);
        QCOMPARE(folder.users(), read);
        for (int i = 0; i < read.size(); ++i)
            QCOMPARE(folder.setting(kUsers, QStringLiteral("Item%1").arg(i)), read[i]);
        QCOMPARE(folder.setting(kUsers, QStringLiteral("Item%1").arg(read.size())), std::nullopt);
    }

    // The import date is shown as read and never written by start-up or close.
    void importDateIsOnlyRead() {
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nДатаИмпорт=07.03.2024 9:15:02\n"));
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            QCOMPARE(form.findChild<QLabel*>(QStringLiteral("InfoPanel1"))->text(), QStringLiteral("07.03.2024 9:15:02"));
            form.close();
        }
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаИмпорт")), QStringLiteral("07.03.2024 9:15:02"));
    }

    // An emptied period editor: the close writes an empty value and the window closes; the next start
    // reads the default.
    void emptiedEditor() {
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nДатаНачала=05.02.2021\n"));
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            form.show();
            QLineEdit* edit = form.dataJournal(Period::Start)->lineEdit();
            edit->clear();
            QVERIFY(form.dataJournal(Period::Start)->commitText());
            QCOMPARE(form.periodValue(Period::Start), std::nullopt);
            QVERIFY(form.close());
            QVERIFY(!form.isVisible());
        }
        QVERIFY(boxes.messages.empty());
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаНачала")), QString());
        TFormMain again({}, folder.path());
        QCOMPARE(dateText(again.periodValue(Period::Start)), QStringLiteral("01.01.2000"));
    }

    void unreadableSkinPackage_data() {
        QTest::addColumn<QByteArray>("package");  // empty: no file at all; "/": a folder in its place
        QTest::addColumn<QString>("reason");      // in Russian, the system's error texts included
        QTest::newRow("missing") << QByteArray() << QStringLiteral("нет такого файла или папки");
        QTest::newRow("a folder in its place") << QByteArray("/") << QStringLiteral("на этом месте папка");
        QTest::newRow("not a skin package") << QByteArray("PK\x03\x04 binary", 13)
                                            << QStringLiteral("нет строки \"kalvera-skins 1\" в начале файла");
    }

    // Start-up reports the package and goes on without skins; the close then stores what the window
    // shows (the period and users read from the file), not the window's design values.
    void unreadableSkinPackage() {
        QFETCH(QByteArray, package);
        QFETCH(QString, reason);
        ProgramFolder folder(false);
        if (package == "/")
            QDir(folder.path()).mkdir(QStringLiteral("Skin.skinres"));
        else if (!package.isEmpty())
            folder.writeBytes(QStringLiteral("Skin.skinres"), package);
        folder.writeText1251(QStringLiteral("Kalvera.ini"),
                             QStringLiteral("[Установки]\nДатаНачала=05.02.2021\nДатаКонца=10.02.2021\n"
                                            "[Сотрудники]\nCount=2\nItem0=Иванов\nItem1=Петрова\n"));
        MessageRecorder boxes;
        {
            TFormMain form({}, folder.path());
            QCOMPARE(boxes.messages.size(), size_t(1));
            QCOMPARE(boxes.messages[0].caption, QStringLiteral("Ошибка файла"));
            QVERIFY(boxes.messages[0].text.contains(QStringLiteral("Skin.skinres")));
#ifdef Q_OS_WIN
            if (!package.isEmpty() && package != "/")  // Windows words the system's reasons in its own way
#endif
            QVERIFY2(boxes.messages[0].text.contains(QStringLiteral(": ") + reason + QLatin1Char('\n')),
                     qPrintable(boxes.messages[0].text));
            QCOMPARE(form.StartupFlag, 0);
            QCOMPARE(form.currentSkin().name, QStringLiteral("Office2007Green"));
            form.setPeriod(Period::End, *kv::EncodeDate(2021, 2, 11));
            form.close();
        }
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаНачала")), QStringLiteral("05.02.2021"));
        QCOMPARE(folder.setting(kSettings, QStringLiteral("ДатаКонца")), QStringLiteral("11.02.2021"));
        QCOMPARE(folder.users(), (QStringList{QStringLiteral("Иванов"), QStringLiteral("Петрова")}));
    }

    // A settings file that cannot be written: the close says so and the window still closes.
    void settingsCannotBeWritten() {
        ProgramFolder folder;
        MessageRecorder boxes;
        QDir(folder.path()).mkdir(QStringLiteral("Kalvera.ini"));  // a folder where the file should be
        TFormMain form({}, folder.path());
        form.show();
        QVERIFY(form.close());
        QCOMPARE(boxes.messages.size(), size_t(1));
        QCOMPARE(boxes.messages[0].caption, QStringLiteral("Ошибка файла"));
    }

    // The program itself: one argument performs one run and ends without touching the period and the
    // users list, with kalvera-cli's exit code (3 here: a folder without data); no argument or two arguments
    // keep it open. Without a screen a run that ends in an error prints the error and ends with status 1,
    // and so does a run whose import could not be saved.
    void programEntry_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("badPackage");  // a package whose VAT column is no whole number
        QTest::addColumn<bool>("noSave");      // a good package, and a folder where the movement file goes
        QTest::addColumn<int>("exitCode");     // -1: the program stays open
        QTest::newRow("one argument") << QStringList{QStringLiteral("auto")} << false << false << 3;
        QTest::newRow("one argument, the run fails") << QStringList{QStringLiteral("auto")} << true << false << 1;
        QTest::newRow("one argument, the store is not saved")
            << QStringList{QStringLiteral("auto")} << false << true << 1;
        QTest::newRow("no argument") << QStringList() << false << false << -1;
        QTest::newRow("two arguments") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << false << false << -1;
    }

    void programEntry() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, badPackage);
        QFETCH(bool, noSave);
        QFETCH(int, exitCode);
        ProgramFolder folder;
        const QString settings = QStringLiteral("[Установки]\nДатаНачала=05.02.2021\nДатаКонца=xx\n"
                                                "[Сотрудники]\nCount=3\nItem0=Иванов\nItem2=Петрова\n");
        folder.writeText1251(QStringLiteral("Kalvera.ini"), settings);
        const QByteArray before = folder.readBytes(QStringLiteral("Kalvera.ini"));
        if (badPackage || noSave) {
            QStringList columns(87);
            columns[0] = QStringLiteral("01.03.2024");
            columns[41] = badPackage ? QStringLiteral("двадцать") : QStringLiteral("20");
            folder.writeText1251(QStringLiteral("A.txt"), QStringLiteral("Дата\n") + columns.join(QLatin1Char('\t')) +
                                                              QStringLiteral("\n"));
        }

        if (noSave) QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("KvDB.wbz")));

        if (exitCode >= 0) {
            const ProgramRun run = RunKalvera(folder, arguments, 60000);
            QVERIFY2(run.finished, qPrintable(run.output));
            QVERIFY2(run.exitCode == exitCode, qPrintable(run.output));
            if (badPackage)
                QVERIFY2(run.output.contains(QStringLiteral("\"двадцать\" не является целым числом (ставка НДС)")),
                         qPrintable(run.output));
            if (noSave) QVERIFY2(run.output.contains(QStringLiteral("База данных не сохранена!")), qPrintable(run.output));
        } else {
            QVERIFY(!RunKalvera(folder, arguments, 1500).finished);
        }
        QCOMPARE(folder.readBytes(QStringLiteral("Kalvera.ini")), before);
    }
};

QTEST_MAIN(StartupTest)
#include "startup_test.moc"
