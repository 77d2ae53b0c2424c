// What is typed into a period editor is what the commands read: a date typed and not confirmed with Enter
// or Tab counts for the run from the ribbon and from the quick-access toolbar and for the close; a text
// that is no date stops the run, the export and the close with "Ошибка ввода даты".
#include <QApplication>
#include <QLineEdit>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/app_support.h"
#include "app/dateedit.h"
#include "app/formmain.h"
#include "app/pivot/export.h"
#include "app/ribbon.h"
#include "store/regional.h"

using kv::Origin;
using kv::Period;
using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

// A window whose run only records the period it reads.
class PeriodForm : public TFormMain {
public:
    using TFormMain::TFormMain;
    int runs = 0;
    std::optional<double> start, end;
    void BarLBSpravExitClick(Origin) override {}
    void OLAPRefresh(Origin) override {
        ++runs;
        start = periodValue(Period::Start);
        end = periodValue(Period::End);
    }
};

enum class Where { Group, QuickAccess };

// The view of an item in the ribbon's groups or in the quick-access toolbar.
QWidget* view(TFormMain& form, const char* name, Where where) {
    for (QWidget* v : form.ribbon()->views(form.item(QLatin1String(name))))
        if (v->property("ribbonQuick").toBool() == (where == Where::QuickAccess)) return v;
    return nullptr;
}

QLineEdit* editorText(TFormMain& form, Period which, Where where) {
    QWidget* v = view(form, which == Period::Start ? "DataJournal1" : "DataJournal2", where);
    auto* editor = v ? v->findChild<kv::app::DateEdit*>() : nullptr;
    if (!editor) editor = qobject_cast<kv::app::DateEdit*>(v);
    return editor ? editor->lineEdit() : nullptr;
}

// Shows the window as the active one, so that an editor can hold the focus while a button is clicked.
void showActive(TFormMain& form) {
    form.show();
    QApplication::setActiveWindow(&form);
    QVERIFY(QTest::qWaitForWindowActive(&form));
}

// Types a text over the editor's text, as a user does, without Enter or Tab.
void typeOver(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void clickRun(TFormMain& form, Where where) {
    auto* button = qobject_cast<QToolButton*>(view(form, "BarLBDocCopy", where));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
}

QString dateText(std::optional<double> value) {
    return value ? QString::fromStdString(kv::DateToStr(*value)) : QStringLiteral("(нет)");
}

}  // namespace

Q_DECLARE_METATYPE(Where)
Q_DECLARE_METATYPE(Period)

class PeriodEditorsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void typedDateCountsForTheRun_data() {
        QTest::addColumn<Period>("which");
        QTest::addColumn<Where>("typedIn");
        QTest::addColumn<Where>("runFrom");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");  // the editors' text after the run
        QTest::newRow("start in the group, run from the ribbon")
            << Period::Start << Where::Group << Where::Group << "15.03.2023" << "15.03.2023";
        QTest::newRow("start in the group, run from the quick-access toolbar")
            << Period::Start << Where::Group << Where::QuickAccess << "15.03.2023" << "15.03.2023";
        QTest::newRow("end in the quick-access toolbar, run from the ribbon")
            << Period::End << Where::QuickAccess << Where::Group << "31.3.23" << "31.03.2023";
        QTest::newRow("end in the quick-access toolbar, run from there")
            << Period::End << Where::QuickAccess << Where::QuickAccess << "31.03.2023" << "31.03.2023";
    }

    // Typed, not confirmed, and the run button clicked: the run reads the typed date.
    void typedDateCountsForTheRun() {
        QFETCH(Period, which);
        QFETCH(Where, typedIn);
        QFETCH(Where, runFrom);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        ProgramFolder folder;
        MessageRecorder boxes;
        PeriodForm form({}, folder.path());
        showActive(form);
        const auto other = form.periodValue(which == Period::Start ? Period::End : Period::Start);
        QLineEdit* edit = editorText(form, which, typedIn);
        QVERIFY(edit);
        typeOver(edit, typed);
        clickRun(form, runFrom);
        QVERIFY(edit->hasFocus());  // the click left the focus in the editor: no editing was finished
        QTRY_COMPARE_WITH_TIMEOUT(form.runs, 1, 2000);
        QCOMPARE(dateText(which == Period::Start ? form.start : form.end), shown);
        QCOMPARE(which == Period::Start ? form.end : form.start, other);
        QVERIFY(boxes.messages.empty());
        // both editors of that end show the date the run used
        for (Where where : {Where::Group, Where::QuickAccess}) QCOMPARE(editorText(form, which, where)->text(), shown);
    }

    // The date typed and never confirmed is the one the close stores.
    void closeStoresTheTypedDates() {
        ProgramFolder folder;
        MessageRecorder boxes;
        {
            PeriodForm form({}, folder.path());
            showActive(form);
            typeOver(editorText(form, Period::Start, Where::Group), QStringLiteral("15.03.2023"));
            typeOver(editorText(form, Period::End, Where::QuickAccess), QStringLiteral("1.4.2023"));
            QVERIFY(form.close());
        }
        QVERIFY(boxes.messages.empty());
        QCOMPARE(folder.setting(QStringLiteral("Установки"), QStringLiteral("ДатаНачала")), QStringLiteral("15.03.2023"));
        QCOMPARE(folder.setting(QStringLiteral("Установки"), QStringLiteral("ДатаКонца")), QStringLiteral("01.04.2023"));
    }

    void textThatIsNoDateStopsTheCommand_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("typed");
        QTest::newRow("run from the ribbon") << "run" << "32.13.2020";
        QTest::newRow("run from the quick-access toolbar") << "quick run" << "15.03.2023x";
        QTest::newRow("export") << "export" << "15.03.";
        QTest::newRow("close") << "close" << "abc";
        // the text passes through a valid date while it is typed: the value from before the typing comes back
        QTest::newRow("a date typed on into no date") << "run" << "5.3.20249";
    }

    // The command does nothing but say "Ошибка ввода даты"; the editor gets back its value from before the
    // typing, and the same command then goes ahead with it.
    void textThatIsNoDateStopsTheCommand() {
        QFETCH(QString, command);
        QFETCH(QString, typed);
        ProgramFolder folder;
        folder.writeText1251(QStringLiteral("Kalvera.ini"), QStringLiteral("[Установки]\nДатаНачала=01.02.2021\n"));
        MessageRecorder boxes;
        PeriodForm form({}, folder.path());
        int dialogs = 0;
        form.exportActions->chooseFile = [&dialogs] {
            ++dialogs;
            return QString();  // cancelled
        };
        showActive(form);
        QLineEdit* edit = editorText(form, Period::Start, Where::Group);
        typeOver(edit, typed);
        auto perform = [&] {
            if (command == QLatin1String("run")) clickRun(form, Where::Group);
            if (command == QLatin1String("quick run")) clickRun(form, Where::QuickAccess);
            if (command == QLatin1String("export")) form.BarBSaveAllClick();
            if (command == QLatin1String("close")) return form.close();
            return false;
        };
        QVERIFY(!perform());
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Ошибка ввода даты")});
        QCOMPARE(boxes.messages[0].icon, kv::MsgIcon::Error);
        QCOMPARE(dateText(form.periodValue(Period::Start)), QStringLiteral("01.02.2021"));
        QCOMPARE(edit->text(), QStringLiteral("01.02.2021"));
        QCOMPARE(editorText(form, Period::Start, Where::QuickAccess)->text(), QStringLiteral("01.02.2021"));
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(dialogs, 0);
        QVERIFY(form.isVisible());
        QTest::qWait(30);
        QCOMPARE(form.runs, 0);

        // again: the command goes ahead with the date shown
        const bool closed = perform();
        QCOMPARE(boxes.messages.size(), size_t(1));
        if (command.endsWith(QLatin1String("run"))) {
            QTRY_COMPARE_WITH_TIMEOUT(form.runs, 1, 2000);
            QCOMPARE(dateText(form.start), QStringLiteral("01.02.2021"));
        }
        if (command == QLatin1String("export")) QCOMPARE(dialogs, 1);
        if (command == QLatin1String("close")) {
            QVERIFY(closed);
            QCOMPARE(folder.setting(QStringLiteral("Установки"), QStringLiteral("ДатаНачала")),
                     QStringLiteral("01.02.2021"));
        }
    }
};

QTEST_MAIN(PeriodEditorsTest)
#include "periodeditors_test.moc"
