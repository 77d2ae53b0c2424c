// The window's unattended mode tells a script what happened with the exit codes of kalvera-cli, and
// waits on no box of the program's own; a reversed period starts no run, with or without a user; the help
// button opens only web addresses and the program's own guide.
#include <functional>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>

#include "app/app_support.h"
#include "app/formmain.h"
#include "app/ribbon.h"
#include "platform/os.h"
#include "store/storefiles.h"

using kv::app::TFormMain;
using namespace kv::apptest;

Q_DECLARE_METATYPE(std::function<void(const ProgramFolder&)>)

namespace {

// A package of two movements of the year 2024, Windows-1251.
void WritePackage(const ProgramFolder& folder, const QString& name = QStringLiteral("A.txt")) {
    auto line = [](const QString& date, const QString& type, const QString& sum, const QString& key) {
        QStringList columns(87);
        columns[0] = date;
        for (int c = 1; c < 7; ++c) columns[c] = QStringLiteral("1");
        columns[7] = QStringLiteral("10:00:00");
        columns[8] = type;
        columns[16] = QStringLiteral("ООО Ромашка");
        columns[39] = QStringLiteral("Чай");
        columns[41] = QStringLiteral("20");
        columns[45] = QStringLiteral("10");
        columns[46] = QStringLiteral("4");
        columns[48] = sum;
        columns[53] = sum;
        columns[84] = QStringLiteral("Прочее");
        columns[85] = key;
        return columns.join(QLatin1Char('\t')) + QLatin1Char('\t');
    };
    folder.writeText1251(name, QStringLiteral("Дата\n") +
                                   line(QStringLiteral("01.03.2024"), QStringLiteral("Поступление ТМЦ"),
                                        QStringLiteral("1000,00"), QStringLiteral("1")) +
                                   QStringLiteral("\n") +
                                   line(QStringLiteral("02.03.2024"), QStringLiteral("Реализация"),
                                        QStringLiteral("600,00"), QStringLiteral("2")) +
                                   QStringLiteral("\n"));
}

void WritePeriod(const ProgramFolder& folder, const QString& start, const QString& end) {
    folder.writeText1251(QStringLiteral("Kalvera.ini"),
                         QStringLiteral("[Установки]\nДатаНачала=%1\nДатаКонца=%2\n").arg(start, end));
}

}  // namespace

class UnattendedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        kv::SetStoreWait(std::chrono::milliseconds(500));
    }

    // Each case: the folder as the case makes it, one unattended run with someone at the screen (the boxes
    // answered), the exit status asked for, and the boxes shown: the specified ones only, never one of the
    // program's own, which goes to the log.
    void exitCodes_data() {
        using Make = std::function<void(const ProgramFolder&)>;
        QTest::addColumn<Make>("make");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("logged");  // a line the log must hold; empty: none asked for
        const QStringList noStore{QStringLiteral("База данных не найдена!"), QStringLiteral("Словарь базы данных не найден!"),
                                  QStringLiteral("Данных не обнаружено!")};
        QTest::newRow("a run with data") << Make([](const ProgramFolder& f) {
            WritePackage(f);
            WritePeriod(f, QStringLiteral("01.01.2024"), QStringLiteral("31.12.2024"));
        }) << 0 << QStringList() << QString();
        QTest::newRow("neither packages nor store: no data")
            << Make([](const ProgramFolder&) {}) << 3 << noStore
            << QStringLiteral("[Тальвеко] Пакеты 1С не найдены. Выгрузите из 1С пакеты \"A.txt\" и \"B.txt\"");
        QTest::newRow("a reversed period: no data, no run")
            << Make([](const ProgramFolder& f) {
                   WritePackage(f);
                   WritePeriod(f, QStringLiteral("31.12.2024"), QStringLiteral("01.01.2024"));
               })
            << 3 << QStringList() << QStringLiteral("[Тальвеко] Начало периода позже конца периода");
        QTest::newRow("the store held by another program") << Make([](const ProgramFolder& f) {
            WritePackage(f);
            WritePeriod(f, QStringLiteral("01.01.2024"), QStringLiteral("31.12.2024"));
        }) << 5 << QStringList() << QString();  // (its line is in the log until the load stage clears it)
        QTest::newRow("the import date not written")
            << Make([](const ProgramFolder& f) {
                   WritePackage(f);
                   QDir(f.path()).mkdir(QStringLiteral("Kalvera.ini"));
               })
            // (the reason is the system's: "на этом месте папка" here, "отказано в доступе" on Windows)
            << 4 << QStringList{QStringLiteral("Файл настроек не сохранен!\nФайл \"Kalvera.ini\" не записан: ")}
            << QString();
        QTest::newRow("the store not saved")
            << Make([](const ProgramFolder& f) {
                   WritePackage(f);
                   QDir(f.path()).mkdir(QStringLiteral("KvDB.wbz.commit"));
               })
            << 1
            << QStringList{QStringLiteral("База данных не сохранена!\nФайл \"KvDB.wbz.commit\" не записан: на его месте папка"),
                           QStringLiteral("Словарь базы данных не сохранен!")}
            << QString();
        QTest::newRow("the dictionary gone beside the check file")
            << Make([](const ProgramFolder& f) {
                   WritePackage(f);
                   WritePeriod(f, QStringLiteral("01.01.2024"), QStringLiteral("31.12.2024"));
               })
            << 6 << QStringList{QStringLiteral("Словарь базы данных не найден!")}
            << QStringLiteral("[Ошибка файла] Файлы базы данных не согласованы: файл \"KvDI.wbz\" не найден");
    }

    void exitCodes() {
        QFETCH(std::function<void(const ProgramFolder&)>, make);
        QFETCH(int, status);
        QFETCH(QStringList, boxes);
        QFETCH(QString, logged);
        ProgramFolder folder;
        make(folder);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // the store of the package, imported by an earlier run, and then the case's change to it
        if (tag.contains(QStringLiteral("held")) || tag.contains(QStringLiteral("dictionary"))) {
            MessageRecorder quiet;
            QuitRecorder quitFirst;
            TFormMain first({QStringLiteral("x")}, folder.path());
            QTRY_COMPARE_WITH_TIMEOUT(quitFirst.requests, 1, 10000);
            QCOMPARE(quitFirst.status, 0);
            // no package (so that nothing is imported) and no dictionary file beside the check file
            if (tag.contains(QStringLiteral("dictionary"))) {
                QVERIFY(QFile::remove(folder.file(QStringLiteral("KvDI.wbz"))));
                QVERIFY(QFile::remove(folder.file(QStringLiteral("A.txt"))));
            }
        }
        kv::os::FileLock other;
        if (tag.contains(QStringLiteral("held")))
            QCOMPARE(other.lock(folder.file(QStringLiteral("KvDB.wbz.lock")).toStdString(), kv::os::LockMode::Exclusive,
                                std::chrono::milliseconds(0)),
                     kv::os::LockResult::Locked);
        MessageRecorder shown;
        QuitRecorder quit;
        TFormMain form({QStringLiteral("x")}, folder.path());
        QTRY_COMPARE_WITH_TIMEOUT(quit.requests, 1, 10000);
        QCOMPARE(quit.status, status);
        // each box as given, or beginning so where the rest is the system's reason
        QCOMPARE(shown.texts().size(), boxes.size());
        for (int i = 0; i < boxes.size(); ++i)
            QVERIFY2(shown.texts()[i].startsWith(boxes[i]), qPrintable(shown.texts()[i]));
        if (!logged.isEmpty()) {
            const QString log = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"))->toPlainText();
            QVERIFY2(log.contains(logged), qPrintable(log));
        }
    }

    // A user at work: a reversed period is said, and no run starts; a proper one runs.
    void reversedPeriodStartsNoRun() {
        ProgramFolder folder;
        WritePackage(folder);
        WritePeriod(folder, QStringLiteral("31.12.2024"), QStringLiteral("01.01.2024"));
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.BarLBDocCopyClick();
        QTest::qWait(60);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Начало периода позже конца периода")});
        QCOMPARE(form.runsPerformed(), 0);
        QVERIFY(!folder.exists(QStringLiteral("KvDB.wbz")));
        form.setPeriod(kv::Period::Start, kv::EncodeDate(2024, 1, 1));
        form.BarLBDocCopyClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.runsPerformed(), 1, 10000);
        QVERIFY(folder.exists(QStringLiteral("KvDB.wbz")));
    }

    // The help button opens what "СайтРазработчика" names only when it is a web address, and the guide
    // beside the program; anything else is named in a message and nothing is opened.
    void helpAddress_data() {
        QTest::addColumn<QString>("site");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << QStringLiteral("https://example.org/kalvera") << true;
        QTest::newRow("http") << QStringLiteral("http://example.org/") << true;
        QTest::newRow("the guide beside the program") << QString() << true;
        QTest::newRow("a program on a share") << QStringLiteral("\\\\server\\share\\x.exe") << false;
        QTest::newRow("a file address") << QStringLiteral("file:///C:/Windows/System32/calc.exe") << false;
        QTest::newRow("a bare path") << QStringLiteral("C:\\Windows\\notepad.exe") << false;
        QTest::newRow("a path on this system") << QStringLiteral("/usr/bin/xterm") << false;
        QTest::newRow("another scheme") << QStringLiteral("ftp://example.org/x.exe") << false;
    }

    void helpAddress() {
        QFETCH(QString, site);
        QFETCH(bool, opened);
        ProgramFolder folder;
        folder.writeBytes(QStringLiteral("Kalvera.html"), "<html></html>");
        if (!site.isEmpty())
            folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nСайтРазработчика=%1\n").arg(site));
        MessageRecorder boxes;
        OpenRecorder opener;
        TFormMain form({}, folder.path());
        form.ribbon()->helpButton()->click();
        if (opened) {
            QCOMPARE(opener.opened.size(), 1);
            QVERIFY(boxes.messages.empty());
        } else {
            QVERIFY(opener.opened.isEmpty());
            QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Адрес справки \"%1\" из файла настроек не открыт: открываются "
                                                               "только адреса http:// и https:// и руководство "
                                                               "пользователя рядом с программой.")
                                                    .arg(site)});
        }
    }

    // The one argument is counted before Qt takes its own options: "-reverse" is that one argument, and
    // the program, with no screen, performs its run and ends.
    void argumentCountedBeforeQtsOptions() {
        ProgramFolder folder;
        WritePackage(folder);
        WritePeriod(folder, QStringLiteral("01.01.2024"), QStringLiteral("31.12.2024"));
        const ProgramRun run = RunKalvera(folder, {QStringLiteral("-reverse")}, 60000);
        QVERIFY2(run.finished, qPrintable(run.output));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.output.contains(QStringLiteral("Выручка: ")), qPrintable(run.output));
        // what a task's log gets is the program's own texts, without the offscreen platform's remarks
        QVERIFY2(!run.output.contains(QStringLiteral("propagateSizeHints")), qPrintable(run.output));
    }
};

QTEST_MAIN(UnattendedTest)
#include "unattended_test.moc"
