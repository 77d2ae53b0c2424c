// The window from the keyboard alone: F5 runs the analysis and says so in its screen tip, Tab goes through
// every command of the ribbon and into the grid, each drawn with a visible focus, F10 and the tab headers
// reach a minimised ribbon's groups, and the grid's keys move to its ends, open the records behind a cell and
// its context menu.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/app_support.h"
#include "app/dateedit.h"
#include "app/formmain.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/recordsdialog.h"
#include "app/pivot_support.h"
#include "app/ribbon.h"
#include "olap/fill.h"

using kv::app::PivotGrid;
using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

// A shown window with the sales in its grid, and the widgets Tab reaches in it.
struct KeyWindow : FilledWindow {
    explicit KeyWindow(bool filled = true) : FilledWindow(QSize(1030, 791), filled) {}
    // The widgets Tab reaches, from the application button until it comes back to it.
    QList<QWidget*> tabWalk() {
        QList<QWidget*> walk;
        form->ribbon()->applicationButton()->setFocus(Qt::TabFocusReason);
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == form->ribbon()->applicationButton()) break;
            walk << now;
        }
        return walk;
    }
};

// The widget of a ribbon view that takes the keyboard's focus.
QWidget* focusOf(QWidget* view) {
    if (auto* edit = qobject_cast<kv::app::DateEdit*>(view->findChild<kv::app::DateEdit*>())) return edit->lineEdit();
    if (auto* box = view->findChild<QCheckBox*>()) return box;
    if (auto* list = view->findChild<QComboBox*>()) return list;
    return view;
}

// How a widget is drawn, as a picture.
QImage drawn(QWidget* widget) { return widget->grab().toImage(); }

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // F5 runs "Рассчитать OLAP" wherever the focus stands, and its screen tip names the key.
    void f5RunsTheAnalysis() {
        KeyWindow w(false);
        for (QWidget* view : w.form->ribbon()->views(w.form->item(QStringLiteral("BarLBDocCopy"))))
            QCOMPARE(kv::app::ShownToolTip(view), QStringLiteral("Рассчитать OLAP (F5)"));
        for (QWidget* target : {static_cast<QWidget*>(w.form->dataJournal(kv::Period::Start)->lineEdit()),
                                static_cast<QWidget*>(w.form->ribbon()->applicationButton())}) {
            target->setFocus();
            const int before = w.form->runsPerformed();
            QTest::keyClick(target, Qt::Key_F5);
            QVERIFY(QTest::qWaitFor([&] { return w.form->runsPerformed() > before && !w.form->busy(); }, 30000));
        }
        QCOMPARE(kv::app::ShownToolTip(w.form->ribbon()->views(w.form->item(QStringLiteral("BarBPrint"))).front()),
                 QStringLiteral("Печать OLAP-отчета, как он показан (Ctrl+P)"));
    }

    // The keyboard starts at "Рассчитать OLAP" (not at the application button, whose Enter closes the
    // program), and goes on in the grid once the first report is shown.
    void theKeyboardStartsAtTheRunCommand() {
        KeyWindow w(false);
        QWidget* run = nullptr;
        for (QWidget* view : w.form->ribbon()->views(w.form->item(QStringLiteral("BarLBDocCopy"))))
            if (!view->property("ribbonQuick").toBool()) run = view;
        QTRY_COMPARE(QApplication::focusWidget(), run);
        FillSales(w.form->dataSet(), Sales());
        dynamic_cast<kv::olap::IOlapView*>(&w.form->host())->showGrid();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(&w.grid()));
    }

    // Tab goes through every command of the ribbon shown, in their order on screen, and into the grid.
    void tabReachesEveryCommandAndTheGrid() {
        KeyWindow w;
        const QList<QWidget*> walk = w.tabWalk();
        QList<QWidget*> expected;
        kv::app::Ribbon* ribbon = w.form->ribbon();
        for (QWidget* view : ribbon->findChildren<QWidget*>()) {
            if (view->property("ribbonItem").isNull() || !view->isVisible()) continue;
            QWidget* focus = focusOf(view);
            QVERIFY2(walk.contains(focus), qPrintable(view->objectName()));
            expected << focus;
        }
        QVERIFY(expected.size() >= 20);
        for (const char* tab : {"RibbonTab1", "RibbonTab3"}) QVERIFY2(walk.contains(ribbon->tabHeader(tab)), tab);
        QVERIFY(walk.contains(ribbon->helpButton()));
        QCOMPARE(walk.last(), static_cast<QWidget*>(&w.grid()));
        // the quick-access toolbar first, the grid last, each reached once
        QCOMPARE(walk.indexOf(focusOf(w.form->ribbon()->quickAccessBar()->findChild<QToolButton*>())), 0);
        for (QWidget* focus : walk) QCOMPARE(walk.count(focus), 1);
        // Shift+Tab goes back the same way: from the application button to the grid, then the command before it
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ribbon->applicationButton()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), walk.last());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), walk[walk.size() - 2]);
    }

    // A focused command is drawn otherwise than an unfocused one; Enter and Space press it.
    void aFocusedCommandIsVisibleAndPressedByEnter() {
        KeyWindow w;
        QWidget* show = nullptr;
        for (QWidget* view : w.form->ribbon()->views(w.form->item(QStringLiteral("BarBShow")))) show = view;
        QVERIFY(show);
        const QImage plain = drawn(show);
        show->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QVERIFY(drawn(show) != plain);
        QTest::keyClick(show, Qt::Key_Return);
        QTRY_VERIFY(w.form->FilterFieldsHidden);
        QTest::keyClick(show, Qt::Key_Space);
        QTRY_VERIFY(!w.form->FilterFieldsHidden);
        // the grid framed in the selection's colour while it has the focus
        const QColor highlight = w.grid().palette().color(QPalette::Highlight);
        w.grid().clearFocus();
        QCoreApplication::processEvents();
        QVERIFY(drawn(w.grid().viewport()).pixelColor(0, 200) != highlight);
        w.grid().setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        QCOMPARE(drawn(w.grid().viewport()).pixelColor(0, 200), highlight);
    }

    // The groups of the minimised ribbon: F10 to the tabs, Enter drops them down with the focus on their
    // first command, Tab goes through them, Space toggles a check box, Escape folds them again.
    void aMinimisedRibbonFromTheKeyboard() {
        KeyWindow w;
        kv::app::Ribbon* ribbon = w.form->ribbon();
        ribbon->clickTab(QStringLiteral("RibbonTab3"));
        ribbon->clickTab(QStringLiteral("RibbonTab1"));
        QVERIFY(ribbon->isMinimized() && !ribbon->groupsVisible());
        w.grid().setFocus();
        QTest::keyClick(&w.grid(), Qt::Key_F10);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ribbon->tabHeader(QStringLiteral("RibbonTab1"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(ribbon->groupsVisible());
        QWidget* first = nullptr;
        for (QWidget* view : ribbon->views(w.form->item(QStringLiteral("BarLBDocCopy"))))
            if (!view->property("ribbonQuick").toBool()) first = view;
        QCOMPARE(QApplication::focusWidget(), first);
        QCheckBox* noVat = w.form->findChild<QCheckBox*>(QStringLiteral("CNoNDSBox"));
        for (int i = 0; i < 10 && QApplication::focusWidget() != noVat; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(noVat));
        QTest::keyClick(noVat, Qt::Key_Space);
        QVERIFY(w.form->isChecked(kv::Check::NoNDS));
        QTest::keyClick(noVat, Qt::Key_Escape);
        QVERIFY(!ribbon->groupsVisible());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ribbon->tabHeader(QStringLiteral("RibbonTab1"))));
        // Right goes to the next tab's header, Enter opens that tab
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ribbon->tabHeader(QStringLiteral("RibbonTab3"))));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(ribbon->activeTab(), QStringLiteral("RibbonTab3"));
        // the focus leaving the dropped groups folds them, as a click elsewhere does
        ribbon->clickTab(QStringLiteral("RibbonTab1"));
        ribbon->tabHeader(QStringLiteral("RibbonTab1"))->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(ribbon->groupsVisible());
        w.grid().setFocus(Qt::TabFocusReason);
        QVERIFY(!ribbon->groupsVisible());
    }

    // The grid's keys: Ctrl+End to the last row and the last column, Ctrl+Home back, Home and End along the
    // row, Shift extending; Enter opens the records of the focused cell; the menu key its context menu.
    void theGridsKeys() {
        KeyWindow w;
        PivotGrid& grid = w.grid();
        grid.setFocus();
        const int rows = grid.rowCount(), columns = grid.columnCount();
        QVERIFY(rows > 2 && columns > 2);
        struct Step {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            std::vector<kv::app::GridCell> selected;
        } steps[] = {
            {Qt::Key_End, Qt::ControlModifier, {{rows - 1, columns - 1}}},
            {Qt::Key_Home, Qt::ControlModifier, {{0, 0}}},
            {Qt::Key_Down, {}, {{1, 0}}},
            {Qt::Key_End, {}, {{1, columns - 1}}},
            {Qt::Key_Home, Qt::ShiftModifier, {{1, 0}, {1, 1}, {1, 2}}},
            {Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier, {}},
        };
        for (const Step& step : steps) {
            QTest::keyClick(&grid, step.key, step.mods);
            if (step.selected.empty()) continue;
            const auto got = grid.selectedCells();
            QVERIFY2(got == step.selected, qPrintable(QString("after key %1: %2 cells from %3,%4")
                                                          .arg(QKeySequence(step.key | step.mods).toString())
                                                          .arg(got.size())
                                                          .arg(got.empty() ? -1 : got.front().row)
                                                          .arg(got.empty() ? -1 : got.front().column)));
        }
        // from the anchor (row 1, the last column) down to the last cell
        QCOMPARE(grid.selectedCells().size(), size_t(rows - 1));
        QCOMPARE(grid.selectedCells().back(), (kv::app::GridCell{rows - 1, columns - 1}));
        QTest::keyClick(&grid, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(&grid, Qt::Key_Return);
        auto* records = grid.findChild<kv::app::RecordsDialog*>();
        QVERIFY(records && records->isVisible());
        QCOMPARE(records->model().rowCount(), 2);  // Альфа's one record and the total row
        records->close();
        QTimer::singleShot(0, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                QVERIFY(menu->actions().size() > 5);
                menu->close();
            }
        });
        QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(0, 0), grid.mapToGlobal(QPoint(0, 0)));
        QCoreApplication::sendEvent(&grid, &menuKey);
        QTRY_VERIFY(!grid.findChildren<QMenu*>().isEmpty());
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
