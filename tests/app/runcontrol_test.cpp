// The analysis-run control of the main window: arming, the one-shot timer, runs held back while a run
// pumps messages, start-up, the unattended mode and errors that end a run.
#include <functional>
#include <optional>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>

#include "app/app_support.h"
#include "app/formmain.h"
#include "app/ribbon.h"
#include "store/error.h"

using kv::Origin;
using kv::app::TFormMain;
using namespace kv::apptest;

Q_DECLARE_METATYPE(std::function<void(TFormMain&)>)

namespace {

// A window whose two run steps only count, so that a run can be watched from inside.
class CountingForm : public TFormMain {
public:
    using TFormMain::TFormMain;
    int imports = 0, refreshes = 0, importCommands = 0;
    std::function<void()> duringRefresh;  // runs once, inside the next refresh
    std::function<void()> failRefresh;

    void BarLBSpravExitClick(Origin origin) override {
        ++imports;
        if (origin == Origin::ImportCommand) ++importCommands;
    }
    void OLAPRefresh(Origin) override {
        ++refreshes;
        if (failRefresh) failRefresh();
        if (duringRefresh) {
            auto step = std::move(duringRefresh);
            duringRefresh = nullptr;
            step();
        }
    }
};

}  // namespace

class RunControlTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void twoCommandsWithinTheDelayGiveOneRun() {
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        // No event is processed between the two commands, so the timer cannot have fired in between
        // however slow the machine is: the second command re-arms the one armed by the first.
        form.BarLBDocCopyClick();
        QVERIFY(form.Timer1->isActive());
        form.BarLBDocCopyClick();
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.refreshes, 0);  // the command only arms the timer
        QTRY_COMPARE_WITH_TIMEOUT(form.refreshes, 1, 2000);
        QTest::qWait(50);
        QCOMPARE(form.refreshes, 1);
        QCOMPARE(form.imports, 1);
        QCOMPARE(form.importCommands, 0);  // a run passes the run timer as origin
        QVERIFY(!form.Timer1->isActive());
        QVERIFY(!QApplication::overrideCursor());
    }

    void requestDuringARun_data() {
        QTest::addColumn<std::function<void(TFormMain&)>>("request");
        QTest::addColumn<int>("requests");
        QTest::newRow("run command") << std::function<void(TFormMain&)>([](TFormMain& f) { f.BarLBDocCopyClick(); }) << 1;
        QTest::newRow("three run commands") << std::function<void(TFormMain&)>([](TFormMain& f) { f.BarLBDocCopyClick(); }) << 3;
        QTest::newRow("search flag") << std::function<void(TFormMain&)>([](TFormMain& f) {
            QAction* flag = f.item(QStringLiteral("CSearch"))->action();
            flag->setChecked(!flag->isChecked());
        }) << 1;
        QTest::newRow("timer tick") << std::function<void(TFormMain&)>([](TFormMain& f) { f.Timer1Timer(); }) << 2;
    }

    // Requests that arrive while a run pumps messages give exactly one more run, after it.
    void requestDuringARun() {
        QFETCH(std::function<void(TFormMain&)>, request);
        QFETCH(int, requests);
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        int refreshesSeenInside = -1;
        form.duringRefresh = [&] {
            for (int i = 0; i < requests; ++i) {
                request(form);
                form.PS(QStringLiteral("Расчет..."));
                QTest::qWait(30);  // the timer fires inside the run and must not start a second one
            }
            refreshesSeenInside = form.refreshes;
            QVERIFY(form.busy());
        };
        form.BarLBDocCopyClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.refreshes, 2, 2000);
        QCOMPARE(refreshesSeenInside, 1);
        QTest::qWait(60);
        QCOMPARE(form.refreshes, 2);
        QCOMPARE(form.imports, 2);
        QVERIFY(!form.busy());
    }

    // The import command during a run waits for the run's end instead of replacing the store under it.
    void importCommandDuringARunWaits() {
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        int importsInside = -1;
        form.duringRefresh = [&] {
            form.BarLBSpravExitCommand();
            QTest::qWait(20);
            importsInside = form.imports;
        };
        form.BarLBDocCopyClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.importCommands, 1, 2000);
        QCOMPARE(importsInside, 1);
        QCOMPARE(form.refreshes, 1);
        QCOMPARE(form.imports, 2);
    }

    // While the window is being created, commands, the search flag, timer ticks and tab clicks do nothing.
    void handlersDuringStartUp() {
        ProgramFolder folder(false);  // no skin package: its message box is shown during start-up
        MessageRecorder boxes;
        int calls = 0;
        boxes.onMessage = [&](const kv::app::MessageRequest& request) {
            TFormMain& f = *request.form;
            QCOMPARE(f.StartupFlag, 1);
            ++calls;
            f.BarLBDocCopyClick();
            f.item(QStringLiteral("CSearch"))->action()->setChecked(true);
            f.Timer1Timer();
            f.BarLBDiagramClick();
            f.ribbon()->clickTab(QStringLiteral("RibbonTab3"));
            QVERIFY(!f.Timer1->isActive());
        };
        CountingForm form({}, folder.path());
        QCOMPARE(calls, 1);
        QCOMPARE(form.StartupFlag, 0);
        QCOMPARE(form.ribbon()->activeTab(), QStringLiteral("RibbonTab1"));
        QVERIFY(!form.DiagramShown);
        QVERIFY(!form.Timer1->isActive());
        QTest::qWait(60);
        QCOMPARE(form.refreshes, 0);
        QCOMPARE(form.imports, 0);
    }

    void unattendedMode_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("runs");
        QTest::newRow("no argument") << QStringList() << 0;
        QTest::newRow("one argument") << QStringList{QStringLiteral("--whatever")} << 1;
        QTest::newRow("two arguments") << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 0;
    }

    // Exactly one argument: one run at the end of start-up, then the end request; the counting steps show
    // no data, which the exit status says (3, as kalvera-cli's).
    void unattendedMode() {
        QFETCH(QStringList, arguments);
        QFETCH(int, runs);
        ProgramFolder folder;
        MessageRecorder boxes;
        QuitRecorder quit;
        CountingForm form(arguments, folder.path());
        QCOMPARE(form.Timer1->isActive(), runs == 1);
        QTRY_COMPARE_WITH_TIMEOUT(form.refreshes, runs, 2000);
        QTest::qWait(50);
        QCOMPARE(form.refreshes, runs);
        QCOMPARE(form.imports, runs);
        QCOMPARE(quit.requests, runs);
        if (runs) QCOMPARE(quit.status, 3);
    }

    void errorEndsTheRun_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("answered");  // a message box can be answered (a screen, or a caller)
        QTest::addColumn<int>("quits");      // end requests, each with status 1
        QTest::newRow("interactive") << QStringList() << true << 0;
        QTest::newRow("unattended with a screen") << QStringList{QStringLiteral("x")} << true << 0;
        QTest::newRow("unattended, nobody to answer") << QStringList{QStringLiteral("x")} << false << 1;
    }

    // An error that escapes a run is shown as a message and the program stays open, also unattended,
    // as long as someone can answer the message; an unattended run without a screen prints it and ends
    // with status 1 instead of waiting for ever.
    void errorEndsTheRun() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, answered);
        QFETCH(int, quits);
        ProgramFolder folder;
        std::optional<MessageRecorder> boxes;
        if (answered) boxes.emplace();
        QuitRecorder quit;
        CountingForm form(arguments, folder.path());
        QCOMPARE(TFormMain::nobodyToAnswer(), !answered);  // the test platform has no screen
        form.failRefresh = [] { throw kv::RunError(kv::W("Ошибка ввода-вывода в KvDB.wbz")); };
        if (arguments.isEmpty()) form.BarLBDocCopyClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.refreshes, 1, 2000);
        QTest::qWait(30);
        if (boxes) {
            QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Ошибка ввода-вывода в KvDB.wbz")});
            QCOMPARE(boxes->messages[0].icon, kv::MsgIcon::Error);
        }
        QCOMPARE(quit.requests, quits);
        if (quits) {
            QCOMPARE(quit.status, 1);
            return;
        }
        QVERIFY(!form.busy());
        // the program goes on: the next command runs again
        form.failRefresh = nullptr;
        form.BarLBDocCopyClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.refreshes, 2, 2000);
    }

    void psShowsTheTextAndPumps() {
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        bool pumped = false;
        QTimer::singleShot(0, &form, [&] { pumped = true; });
        form.host().ps(kv::W("Загрузка... 12:00:01"));
        QVERIFY(pumped);
        QCOMPARE(form.findChild<QLabel*>(QStringLiteral("InfoPanel0"))->text(), QStringLiteral("Загрузка... 12:00:01"));
        form.host().log(kv::W("Начало: 12:00:02"));
        form.host().log(kv::W("Конец: 12:00:03"));
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        QCOMPARE(memo->toPlainText(), QStringLiteral("Начало: 12:00:02\nКонец: 12:00:03"));
        form.host().clearLog();
        QVERIFY(memo->toPlainText().isEmpty());
    }

    // During a run the log lines reach the log window by the time the window next handles its messages
    // (a status text, a pump, a message box) and at the end of the run, in their order.
    void logOfARunReachesTheWindowInOrder() {
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        QStringList atStatus, atPump, atBox;
        form.messageBox = [&](const kv::app::MessageRequest&) {
            atBox = memo->toPlainText().split(QLatin1Char('\n'));
            return kv::MsgResult::Ok;
        };
        form.duringRefresh = [&] {
            form.host().log(kv::W("один"));
            form.host().log(kv::W("два"));
            QTimer::singleShot(0, &form, [&] { atStatus = memo->toPlainText().split(QLatin1Char('\n')); });
            form.host().ps(kv::W("Расчет / 12:00:00"));
            form.host().log(kv::W("три"));
            QTimer::singleShot(0, &form, [&] { atPump = memo->toPlainText().split(QLatin1Char('\n')); });
            form.host().pump();
            form.host().log(kv::W("четыре"));
            form.host().message(kv::W("Сообщение"));
            form.host().log(kv::W("пять"));
        };
        form.BarLBDocCopyClick();
        QTRY_COMPARE_WITH_TIMEOUT(form.refreshes, 1, 2000);
        QCOMPARE(atStatus, (QStringList{"один", "два"}));
        QCOMPARE(atPump, (QStringList{"один", "два", "три"}));
        QCOMPARE(atBox, (QStringList{"один", "два", "три", "четыре"}));
        QCOMPARE(memo->toPlainText().split(QLatin1Char('\n')), (QStringList{"один", "два", "три", "четыре", "пять"}));
    }

    // The log window follows its check box; it lies on the settings page only.
    void logWindowCheckBox() {
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        form.show();
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        QAction* box = form.item(QStringLiteral("CLogWindow"))->action();
        QVERIFY(memo->isHidden() && !box->isChecked());
        box->setChecked(true);
        QVERIFY(!memo->isHidden());
        QVERIFY(!memo->isVisible());  // the analysis page is shown
        form.ribbon()->clickTab(QStringLiteral("RibbonTab3"));
        QVERIFY(memo->isVisible());
        box->setChecked(false);
        QVERIFY(memo->isHidden());
    }

    // Closing the window while a run pumps messages waits for the run, then closes with the settings.
    void closeDuringARunWaits() {
        ProgramFolder folder;
        MessageRecorder boxes;
        CountingForm form({}, folder.path());
        form.show();
        bool closedInside = true;
        form.duringRefresh = [&] {
            closedInside = form.close();
            QVERIFY(form.isVisible());
        };
        form.BarLBDocCopyClick();
        QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 2000);
        QVERIFY(!closedInside);
        QCOMPARE(form.refreshes, 1);
        QVERIFY(form.store() == nullptr);
    }
};

QTEST_MAIN(RunControlTest)
#include "runcontrol_test.moc"
