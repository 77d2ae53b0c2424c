// The main window: ribbon tabs and pages, folded groups, the quick-access toolbar and the context menu,
// the items, the period editors' validation, the skins, the help button and the pictures.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHash>
#include <QPlainTextEdit>
#include <QStyleOptionButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include "app/app_support.h"
#include "app/contrast.h"
#include "app/pivot/pivotchart.h"
#include "app/dateedit.h"
#include "app/formmain.h"
#include "app/icons.h"
#include "app/ribbon.h"
#include "app/statuspanel.h"
#include "olap/fill.h"
#include "store/regional.h"
#include "store/text1251.h"

using kv::Period;
using kv::app::Ribbon;
using kv::app::TFormMain;
using namespace kv::apptest;

namespace {

// Looks a widget up by object name at any depth below the form and gives null when none has that
// name. The tests use the result at once, so the names passed here must stay equal to the object
// names the window sets.
QWidget* page(TFormMain& form, const char* name) { return form.findChild<QWidget*>(QLatin1String(name)); }

// A view of an item in the groups (not the quick-access one).
QWidget* groupView(TFormMain& form, const QString& name) {
    // One item can have several views, one for each place it is shown in. The dynamic property
    // ribbonQuick tells them apart; on a view that never had it set, property() gives an invalid
    // value that reads as false, so such a view counts as a group view.
    for (QWidget* view : form.ribbon()->views(form.item(name)))
        if (!view->property("ribbonQuick").toBool()) return view;
    // Null means that the item has no view outside the quick-access toolbar.
    return nullptr;
}

// The counterpart of groupView. The views are asked for afresh on each call, which matters because
// the context menu adds and removes quick-access views while a test runs; a pointer kept from
// before a removal must not be used after it.
QWidget* quickView(TFormMain& form, const QString& name) {
    for (QWidget* view : form.ribbon()->views(form.item(name)))
        if (view->property("ribbonQuick").toBool()) return view;
    // Null also covers an item that is simply not on the quick-access toolbar at the moment, which
    // is why the folded-groups test checks the pointer before it asks for visibility.
    return nullptr;
}

// Fires one entry of a context menu by its object name, without opening the menu on the screen. It
// takes over the menu the caller passes in and deletes it, so each use needs a new one from
// contextMenuAt.
void trigger(QMenu* menu, const char* action) {
    QAction* found = menu->findChild<QAction*>(QLatin1String(action));
    // In a helper QVERIFY2 returns from the helper only: the failure is recorded under the
    // action's name, but the calling test goes on with its next line.
    QVERIFY2(found, action);
    found->trigger();
    delete menu;
}

// How readable what is drawn in a rectangle of a picture is: the colour most of its pixels have (the
// background) against the pixel of the highest contrast to it (the strokes of a text).
double DrawnContrast(const QImage& image, const QRect& rect) {
    // Counts how many pixels have each exact colour. Anti-aliased edges add many colours with few
    // pixels each, while the flat background gathers in one entry.
    QHash<QRgb, int> counts;
    // Clipping to the picture keeps image.pixel() within its valid coordinates. If nothing is
    // left, no pixel is counted and the result is 1.
    const QRect inside = rect.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    // Starting at -1 lets the first entry win whatever its count. With 900 white, 60 black and 40
    // grey pixels the background ends as white. On equal counts the hash order decides, so a
    // rectangle should hold clearly more background than text.
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    // 1 is the ratio of a colour to itself and the lowest there is, so a rectangle of one flat
    // colour, such as a label whose text is not drawn, gives 1. In the example of 900 white, 60
    // black and 40 grey pixels the black ones set the result, since the best ratio counts and not
    // the average.
    double best = 1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        best = std::max(best, kv::app::ContrastRatio(QColor(it.key()), QColor(background)));
    return best;
}

// A window on a program folder with the shipped skins, shown at its design size, its boxes recorded.
struct ShownWindow {
    // The order of these members matters: the form's initialiser reads folder.path(), and the
    // recorder has to exist before the form so that boxes raised while the form is built are
    // recorded too. Destruction runs the other way, the form first.
    ProgramFolder folder;
    MessageRecorder boxes;
    TFormMain form{QStringList(), folder.path()};
    ShownWindow() {
        // A fixed size makes the measured widths comparable from run to run; the tests on the
        // status panels, the labels and the log window all measure at this size.
        form.resize(1030, 791);
        form.show();
    }
    // The entries of the skin list, in the package's order.
    QList<QAction*> skins() const { return form.item(QStringLiteral("BarListSkins"))->action()->menu()->actions(); }
};

// The names stand in toolbar order, because quickAccessToolbar compares the whole list with
// quickAccessItems(). Adding, dropping or moving a default button means changing this list as
// well.
const char* const kQuickItems[] = {"BarLBDocCopy", "BarLBDiagram", "BarBShow",     "DataJournal1", "DataJournal2",
                                   "BarBSaveAll",  "BarBPrint",    "BarBPdf",      "BarBSaveView", "BarBOpenView"};

}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests that need a window build their own on their own folder, so a
// choice made in one does not reach the next. What they do share belongs to the application: the
// style, the tooltip and the override cursor.
class WindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. One fixed style in place of the platform's native one keeps
    // sizes and drawn colours from depending on the desktop the tests run on.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    void layoutAtStart() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        QCOMPARE(form.windowTitle(), QStringLiteral("Тальвеко"));
        Ribbon* ribbon = form.ribbon();
        QCOMPARE(ribbon->tabs(), (QStringList{QStringLiteral("RibbonTab1"), QStringLiteral("RibbonTab3")}));
        QCOMPARE(ribbon->tabHeader(QStringLiteral("RibbonTab1"))->text(), QStringLiteral("OLAP-Анализ"));
        QCOMPARE(ribbon->tabHeader(QStringLiteral("RibbonTab3"))->text(), QStringLiteral("Настройки"));
        QCOMPARE(ribbon->groupsOf(QStringLiteral("RibbonTab1")),
                 (QStringList{QStringLiteral("BarDoc"), QStringLiteral("BarFilters"),
                              QStringLiteral("BarReports"), QStringLiteral("BarSearch")}));
        QStringList settingsGroups{QStringLiteral("BarSprav")};
        // The macro is read in an ordinary if, so it has to be defined as a number in both kinds
        // of build; leaving it undefined would not compile.
        if (KV_HAVE_SERVER) settingsGroups.append(QStringLiteral("BarServer"));  // a build with the server part
        QCOMPARE(ribbon->groupsOf(QStringLiteral("RibbonTab3")), settingsGroups);
        QCOMPARE(ribbon->group(QStringLiteral("BarDoc"))->caption(), QStringLiteral("Действия"));
        QCOMPARE(ribbon->group(QStringLiteral("BarFilters"))->caption(), QStringLiteral("Фильтры"));
        QCOMPARE(ribbon->group(QStringLiteral("BarReports"))->caption(), QStringLiteral("Отчеты"));
        QCOMPARE(ribbon->group(QStringLiteral("BarSprav"))->caption(), QStringLiteral("Операции"));
        // The search group is listed among the tab's groups above although it is hidden: groupsOf
        // reports hidden groups too.
        QVERIFY(ribbon->group(QStringLiteral("BarSearch"))->isHidden());
        QCOMPARE(ribbon->activeTab(), QStringLiteral("RibbonTab1"));
        QVERIFY(ribbon->groupsVisible());
        QVERIFY(page(form, "PanelJourn")->isVisible());
        QVERIFY(!page(form, "PanelSpr")->isVisible());
        // isHidden() tells that the widget itself is switched off, while a false isVisible() can
        // also come from a hidden parent. The page around these widgets is visible, so the
        // stricter question is asked of them.
        QVERIFY(page(form, "DBGrid")->isHidden());
        QVERIFY(page(form, "cxGrid")->isHidden());
        QVERIFY(page(form, "cxSplitter")->isHidden());
        QCOMPARE(ribbon->title(), QStringLiteral("WBZ:Предприятие - Тальвеко"));
        QVERIFY(ribbon->applicationButton()->toolTip().contains(QStringLiteral("Закрыть")));
        QVERIFY(ribbon->applicationButton()->toolTip().contains(QStringLiteral("Записать базу данных и закрыть программу")));
    }

    // Each item with its caption, hint, category and images; check boxes with their defaults.
    void items_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        // The category is a position in the ribbon's category list, which items() checks by name:
        // the 2 of DataJournal1 has to lead to PanelFilters.
        QTest::addColumn<int>("category");
        // Image columns hold indexes into the small and the large image list, which the pictures
        // test walks from 0. A row with -1 therefore points at no picture.
        QTest::addColumn<int>("small");
        QTest::addColumn<int>("large");
        auto row = [](const char* name, const char* caption, const char* hint, int category, int small, int large) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(caption) << QString::fromUtf8(hint)
                                << category << small << large;
        };
        row("BarLBDocCopy", "Рассчитать OLAP", "Рассчитать OLAP", 1, 36, 23);
        row("BarLBDiagram", "Показать диаграмму", "Показать диаграмму", 1, 37, 24);
        row("BarBShow", "Показать/скрыть набор всех измерений и фактов",
            "Показать/скрыть набор всех \"Измерений\" и \"Фактов\"", 0, 17, 17);
        row("BarBSaveAll", "Экспорт OLAP-отчета в Excel", "Экспорт OLAP-отчета в Excel", 0, 2, 2);
        row("BarBPrint", "Печать…", "Печать OLAP-отчета, как он показан", 0, 40, 27);
        row("BarBPdf", "Экспорт в PDF…", "Экспорт OLAP-отчета, как он показан, в файл PDF", 0, 41, 28);
        row("DataJournal1", "Начало периода", "Дата начала анализируемого периода", 2, -1, -1);
        // The two spaces at the end belong to the expected caption. The comparison is exact, so
        // trimming them here makes the row fail.
        row("DataJournal2", "Конец периода  ", "Дата окончания анализируемого периода", 2, -1, -1);
        row("CNoNDS", "Без учета НДС",
            "Выручка, себестоимость, сумма расхода и прихода, суммы доп.расходов - будут рассчитаны без учета НДС", 2,
            -1, -1);
        row("CFormatDisplay", "Показывать в тыс.руб", "Все суммы показывать в тыс.руб", 2, -1, -1);
        row("CDopRaschod", "Доп.расходы от веса/объема",
            "Если в \"Поступление ТМЦ\" у всех товаров задан вес/объем, то распределение суммы доп.расходов будет "
            "пропорционально весу/объему, иначе пропорционально сумме",
            2, -1, -1);
        row("CSearch", "Флаг поиска", "Флаг поиска", 2, -1, -1);
        row("ESearch", "Поиск", "Поиск по подстроке", 2, -1, -1);
        row("BarBSearchDw", "Поиск вниз", "Искать вниз", 2, 8, 8);
        row("BarBSearchUp", "Поиск вверх", "Искать вверх", 2, 8, 8);
        row("BarLBSpravExit", "Импорт всех пакетов", "Импорт всех пакетов", 3, 38, 25);
        row("BarListSkins", "Скин \"Пользователя\"", "Скин \"Пользователя\"", 3, 39, 26);
        row("CLogWindow", "Окно сообщений", "Окно сообщений", 3, -1, -1);
    }

    void items() {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(int, category);
        QFETCH(int, small);
        QFETCH(int, large);
        ProgramFolder folder;
        // A package with a header and no skins leaves nothing to select at the start. With the
        // shipped package the first skin's name would replace the caption, and the BarListSkins
        // row, which expects the word in quotes from the table, would fail.
        folder.writeBytes(QStringLiteral("Skin.skinres"), "kalvera-skins 1\n");  // keeps the list's caption
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        kv::app::RibbonItem* item = form.item(name);
        QVERIFY(item);
        QCOMPARE(item->caption(), caption);
        QCOMPARE(item->hint(), hint);
        QCOMPARE(item->category, category);
        QCOMPARE(item->smallImage, small);
        QCOMPARE(item->largeImage, large);
        const QList<QWidget*> views = form.ribbon()->views(item);
        QVERIFY(!views.isEmpty());
        // Items of the kind Widget are left out of the tooltip check; for the other kinds every
        // view, in the groups and on the quick-access toolbar alike, must show the item's hint.
        if (item->kind() != kv::app::RibbonItem::Kind::Widget)
            for (QWidget* view : views) QCOMPARE(view->toolTip(), hint);
        // value() gives an empty string for a position outside the list instead of stopping the
        // program. For category 3 both sides have to read PanelOptions.
        QCOMPARE(form.ribbon()->categories().value(category),
                 (QStringList{"PanelSystemTray", "PanelActions", "PanelFilters", "PanelOptions"}).value(category));
    }

    void checkBoxes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("checked");
        // True where the caption stands to the left of the box. The test reads this from the
        // layout direction: a check box laid out right to left draws its box at the right end and
        // the text before it.
        QTest::addColumn<bool>("captionLeft");
        QTest::newRow("CNoNDS") << "CNoNDS" << false << false;
        QTest::newRow("CFormatDisplay") << "CFormatDisplay" << false << true;
        QTest::newRow("CDopRaschod") << "CDopRaschod" << true << false;
        QTest::newRow("CSearch") << "CSearch" << false << true;
        QTest::newRow("CLogWindow") << "CLogWindow" << false << true;
    }

    void checkBoxes() {
        QFETCH(QString, name);
        QFETCH(bool, checked);
        QFETCH(bool, captionLeft);
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        // The view the ribbon keeps for a check item is a container, and the real check box is a
        // child of it, hence the second lookup.
        auto* box = groupView(form, name)->findChild<QCheckBox*>();
        QVERIFY(box);
        QCOMPARE(box->isChecked(), checked);
        QCOMPARE(box->layoutDirection() == Qt::RightToLeft, captionLeft);
        // the core reads the value at the moment it needs it
        box->click();
        // One click turns the default round, and the item's action must follow the box:
        // CDopRaschod starts checked, so after the click its action has to read false.
        QCOMPARE(form.item(name)->action()->isChecked(), !checked);
    }

    // The host keeps no copy of the controls' values: the same reference answers false before the
    // click and true after it. The click goes to the box in the group, so the whole way from the
    // widget to the host is covered.
    void hostReadsControls() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        kv::IHost& host = form.host();
        QVERIFY(!host.checked(kv::Check::NoNDS));
        QVERIFY(!host.checked(kv::Check::FormatDisplay));
        QVERIFY(host.checked(kv::Check::DopRaschod));
        groupView(form, QStringLiteral("CNoNDS"))->findChild<QCheckBox*>()->click();
        QVERIFY(host.checked(kv::Check::NoNDS));
        // EncodeDate takes year, month and day and gives a result that may be empty; the star is
        // allowed here because 1 April 2023 exists. The end of the period is never set in this
        // test, so it still has its starting value, today.
        form.setPeriod(Period::Start, *kv::EncodeDate(2023, 4, 1));
        QCOMPARE(host.period(Period::Start), kv::EncodeDate(2023, 4, 1));
        QCOMPARE(host.period(Period::End), kv::Today());
    }

    // The steps build on one another and cannot be reordered. Going from the settings tab back to
    // the first one folds the groups, a click on the tab already active drops them down, a click
    // on the page folds them again, and going to the settings tab shows them.
    void tabsAndFoldedGroups() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        Ribbon* ribbon = form.ribbon();
        // The click goes to the header widget itself, so the header's own mouse handling is tested
        // and not just the ribbon's method. The last step of this test calls clickTab directly.
        QTest::mouseClick(ribbon->tabHeader(QStringLiteral("RibbonTab3")), Qt::LeftButton);
        QCOMPARE(ribbon->activeTab(), QStringLiteral("RibbonTab3"));
        QVERIFY(page(form, "PanelSpr")->isVisible());
        QVERIFY(!page(form, "PanelJourn")->isVisible());
        QVERIFY(ribbon->groupsVisible());
        QVERIFY(page(form, "ImageLogo")->isVisible());
        QVERIFY(!page(form, "MMan")->isVisible() && !page(form, "LMan")->isVisible());

        QTest::mouseClick(ribbon->tabHeader(QStringLiteral("RibbonTab1")), Qt::LeftButton);
        QCOMPARE(ribbon->activeTab(), QStringLiteral("RibbonTab1"));
        QVERIFY(page(form, "PanelJourn")->isVisible());
        QVERIFY(!page(form, "PanelSpr")->isVisible());
        QVERIFY(!ribbon->groupsVisible());  // folded: the tab headers and the quick-access toolbar remain
        for (const char* name : kQuickItems) {
            QWidget* view = quickView(form, QLatin1String(name));
            // The null check has to come first, since quickView finds nothing for an item that is
            // off the toolbar. The item's name is the failure message, because the loop would
            // otherwise not tell which one is missing.
            QVERIFY2(view && view->isVisible(), name);
        }
        QVERIFY(!groupView(form, QStringLiteral("BarLBDocCopy"))->isVisible());

        // a click on the active tab drops the groups down; a click elsewhere folds them again
        QTest::mouseClick(ribbon->tabHeader(QStringLiteral("RibbonTab1")), Qt::LeftButton);
        QVERIFY(ribbon->groupsVisible());
        QCOMPARE(ribbon->activeTab(), QStringLiteral("RibbonTab1"));
        // The page below the ribbon stands for any place outside it; this click must fold the
        // groups and leave the choice of tab alone.
        QTest::mouseClick(page(form, "PanelJourn"), Qt::LeftButton);
        QVERIFY(!ribbon->groupsVisible());

        // the settings tab shows its groups again
        ribbon->clickTab(QStringLiteral("RibbonTab3"));
        QVERIFY(ribbon->groupsVisible());
    }

    void quickAccessToolbar() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        Ribbon* ribbon = form.ribbon();
        QStringList expected;
        for (const char* name : kQuickItems) expected.append(QLatin1String(name));
        QCOMPARE(ribbon->quickAccessItems(), expected);
        QCOMPARE(ribbon->quickAccessBar()->objectName(), QStringLiteral("BarQuickMenu"));

        // the quick-access editor and the group's editor show one value
        auto* quickEditor = quickView(form, QStringLiteral("DataJournal1"))->findChild<kv::app::DateEdit*>();
        // Setting the text only fills the line; the value is taken over when commitText parses it.
        // The text is already in the two-digit form in which the group's editor shows the date, so
        // both editors can be compared with the same string.
        quickEditor->lineEdit()->setText(QStringLiteral("03.04.2022"));
        QVERIFY(quickEditor->commitText());
        QCOMPARE(form.dataJournal(Period::Start)->lineEdit()->text(), QStringLiteral("03.04.2022"));

        // the run command from the quick-access toolbar arms a run
        qobject_cast<QToolButton*>(quickView(form, QStringLiteral("BarLBDocCopy")))->click();
        QVERIFY(form.Timer1->isActive());
        // Stopped before events are processed again: the wait further down runs the event loop,
        // and a timer that fell due there would start a calculation in the middle of this test.
        form.Timer1->stop();

        // the context menu adds an item, the added view follows the group's one, and removes it again
        trigger(ribbon->contextMenuAt(groupView(form, QStringLiteral("CNoNDS")), &form), "ribbonAddQuick");
        // An added item goes to the end of the toolbar, so the default items keep their places and
        // removing it restores the expected list exactly.
        QCOMPARE(ribbon->quickAccessItems().last(), QStringLiteral("CNoNDS"));
        // Lets the queued events run before the new view is looked up and clicked.
        QTest::qWait(0);
        auto* quickBox = quickView(form, QStringLiteral("CNoNDS"))->findChild<QCheckBox*>();
        quickBox->click();
        // The click was made on the quick-access box. The box in the group and the form's own
        // answer must both have changed, as all of them stand for one item.
        QVERIFY(groupView(form, QStringLiteral("CNoNDS"))->findChild<QCheckBox*>()->isChecked());
        QVERIFY(form.isChecked(kv::Check::NoNDS));
        trigger(ribbon->contextMenuAt(quickView(form, QStringLiteral("CNoNDS")), &form), "ribbonRemoveQuick");
        QCOMPARE(ribbon->quickAccessItems(), expected);
        // Default items can be taken off in the same way as added ones. From here on the toolbar
        // no longer matches kQuickItems, so no later step compares the whole list.
        trigger(ribbon->contextMenuAt(quickView(form, QStringLiteral("BarBSaveAll")), &form), "ribbonRemoveQuick");
        QVERIFY(!ribbon->quickAccessItems().contains(QStringLiteral("BarBSaveAll")));

        // below or above the ribbon; minimising
        trigger(ribbon->contextMenuAt(ribbon, &form), "ribbonQuickPosition");
        QVERIFY(ribbon->quickAccessBelow());
        QVERIFY(ribbon->quickAccessBar()->isVisible());
        trigger(ribbon->contextMenuAt(ribbon, &form), "ribbonQuickPosition");
        QVERIFY(!ribbon->quickAccessBelow());
        trigger(ribbon->contextMenuAt(ribbon, &form), "ribbonMinimize");
        // Minimising is checked through both answers, the flag and the groups really being gone,
        // and undoing it must bring both back.
        QVERIFY(ribbon->isMinimized() && !ribbon->groupsVisible());
        trigger(ribbon->contextMenuAt(ribbon, &form), "ribbonMinimize");
        QVERIFY(!ribbon->isMinimized() && ribbon->groupsVisible());
    }

    void runButtonTakesThreeSizes() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.resize(1030, 600);
        form.show();
        // The size is settled by the layout that follows show(), which may need some turns of the
        // event loop, so the comparison is retried until it holds or times out.
        QTRY_COMPARE(form.ribbon()->buttonSize(), Ribbon::ButtonSize::Large);
        // This pointer is kept through all the resizing below: the ribbon restyles the existing
        // button and does not replace it.
        auto* button = qobject_cast<QToolButton*>(groupView(form, QStringLiteral("BarLBDocCopy")));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        // The ribbon is resized by itself, not through the window. A visible widget gets its
        // resize event within the call, so the checks can follow at once: 120 pixels leave room
        // for the icon only, and 1000 bring the text back.
        form.ribbon()->resize(120, form.ribbon()->height());
        QCOMPARE(form.ribbon()->buttonSize(), Ribbon::ButtonSize::IconOnly);
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        form.ribbon()->resize(1000, form.ribbon()->height());
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    }

    void periodValidation_data() {
        QTest::addColumn<int>("editor");
        QTest::newRow("DataJournal1") << 0;
        QTest::newRow("DataJournal2") << 1;
    }

    // A typed text that is no date is refused with "Ошибка ввода даты" and the old value stays.
    void periodValidation() {
        QFETCH(int, editor);
        const Period which = editor == 0 ? Period::Start : Period::End;
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        kv::app::DateEdit* edit = form.dataJournal(which);
        const auto before = form.periodValue(which);
        edit->lineEdit()->setFocus();
        // Selecting the old text makes the typed characters replace it; without this they would be
        // mixed into the date already there.
        edit->lineEdit()->selectAll();
        // Both parts are out of range, day 32 and month 13, so the text is no date even if day and
        // month were swapped.
        QTest::keyClicks(edit->lineEdit(), QStringLiteral("32.13.2020"));
        QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Ошибка ввода даты")});
        QCOMPARE(form.periodValue(which), before);
        // The editor's text must return to the old value too, not just the stored value: otherwise
        // the line would go on showing a date that is not in use.
        QCOMPARE(edit->lineEdit()->text(), QString::fromStdString(kv::DateToStr(*before)));

        edit->lineEdit()->selectAll();
        // Single digits are accepted and the line is rewritten in full on commit, 7.3.2022
        // becoming 07.03.2022. The day comes first in the text, while EncodeDate takes it last.
        QTest::keyClicks(edit->lineEdit(), QStringLiteral("7.3.2022"));
        QTest::keyClick(edit->lineEdit(), Qt::Key_Return);
        QCOMPARE(form.periodValue(which), kv::EncodeDate(2022, 3, 7));
        QCOMPARE(edit->lineEdit()->text(), QStringLiteral("07.03.2022"));
        // Still the one box from the refused text: a valid date raises none.
        QCOMPARE(boxes.messages.size(), size_t(1));
    }

    // Calls the handler directly, as both parameters are passed by reference and changed in place.
    // Just the editor's standard text for an invalid value is exchanged for the Russian one; any
    // other message must come back word for word.
    void validationHandlerPassesOtherTexts() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QString text = QStringLiteral("The edit value is invalid");
        bool error = true;
        form.DataJournal1PropertiesValidate(text, error);
        QCOMPARE(text, QStringLiteral("Ошибка ввода даты"));
        // The handler translates the message but must not clear the error, or the wrong text would
        // be accepted as a date.
        QVERIFY(error);
        text = QStringLiteral("Value out of range");
        form.DataJournal1PropertiesValidate(text, error);
        QCOMPARE(text, QStringLiteral("Value out of range"));
    }

    void calendarTodayButton() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        form.show();
        kv::app::DateEdit* edit = form.dataJournal(Period::Start);
        edit->showCalendar();
        QVERIFY(edit->calendarPopup()->isVisible());
        const auto buttons = edit->calendarPopup()->findChildren<QPushButton*>();
        // Exactly one push button is expected, so the click below cannot land on another one. It
        // has to do two things, set today's date and close the calendar.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), QStringLiteral("Сегодня"));
        buttons[0]->click();
        QCOMPARE(form.periodValue(Period::Start), kv::Today());
        QVERIFY(!edit->calendarPopup()->isVisible());
    }

    void emptySkinPackage() {
        ProgramFolder folder(false);
        // The package is well formed, with a template but no skin section, so this is the case of
        // nothing to choose from and not of a damaged file. It must pass without a message box,
        // and the window falls back on a built-in look.
        folder.writeBytes(QStringLiteral("Skin.skinres"), "kalvera-skins 1\n[template]\nQWidget { }\n");
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QVERIFY(boxes.messages.empty());
        QCOMPARE(form.item(QStringLiteral("BarListSkins"))->caption(), QStringLiteral("Скин \"Пользователя\""));
        QCOMPARE(form.currentSkin().name, QStringLiteral("Office2007Green"));
        QCOMPARE(form.ribbon()->colorScheme(), QStringLiteral("Office2007Green"));
        QCOMPARE(form.selectedSkin(), -1);
        // With no skins there is nothing to move on to: the click has to leave the selection at
        // -1, which means that no entry is chosen.
        form.BarListSkinsClick();
        QCOMPARE(form.selectedSkin(), -1);
    }

    void firstSkinAtStartAndChoosingAnother() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        const QStringList names = form.skinNames();
        // Also guards the indexing below, which reaches the third name and the third menu entry.
        QVERIFY(names.size() >= 5);
        QCOMPARE(form.selectedSkin(), 0);
        QCOMPARE(form.item(QStringLiteral("BarListSkins"))->caption(), QStringLiteral("Скин \"%1\"").arg(names[0]));
        QCOMPARE(form.currentSkin().name, names[0]);
        QCOMPARE(form.pagesColor(), form.currentSkin().ribbon);

        QMenu* menu = form.item(QStringLiteral("BarListSkins"))->action()->menu();
        QCOMPARE(menu->actions().size(), names.size());
        QVERIFY(menu->actions()[0]->isChecked());
        // Menu entries stand in the order of the package, so entry 2 must give selected skin 2 and
        // names[2]. Every place that depends on the skin is checked after it: the caption, the
        // ribbon, the page colour and the palette.
        menu->actions()[2]->trigger();
        QCOMPARE(form.selectedSkin(), 2);
        QCOMPARE(form.item(QStringLiteral("BarListSkins"))->caption(), QStringLiteral("Скин \"%1\"").arg(names[2]));
        QCOMPARE(form.currentSkin().name, names[2]);
        QCOMPARE(form.ribbon()->colorScheme(), names[2]);
        QCOMPARE(form.pagesColor(), form.currentSkin().ribbon);
        QCOMPARE(form.palette().color(QPalette::Window), form.currentSkin().palette.color(QPalette::Window));
    }

    // A name the package cannot load leaves the look as it was; the ribbon still takes the name.
    void skinThatCannotBeLoaded() {
        ProgramFolder folder(false);
        // Good defines the ribbon colour and eight palette colours. Broken has a ribbon colour
        // alone, so it is listed in the menu but cannot be loaded.
        QByteArray package = "kalvera-skins 1\n[template]\n#Ribbon { background: @ribbon; }\n[skin Good]\n"
                             "ribbon = #336699\nWindow = #a4a9a0\nWindowText = #1f2b16\nBase = #ffffff\n"
                             "Text = #1f2b16\nButton = #dde9cf\nButtonText = #1f2b16\nHighlight = #6f9a45\n"
                             "HighlightedText = #ffffff\n[skin Broken]\nribbon = #ff0000\n";
        folder.writeBytes(QStringLiteral("Skin.skinres"), package);
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        QCOMPARE(form.currentSkin().name, QStringLiteral("Good"));
        // Entry 1 is Broken, the second section of the package; Good was loaded at the start as
        // entry 0.
        form.item(QStringLiteral("BarListSkins"))->action()->menu()->actions()[1]->trigger();
        QCOMPARE(form.item(QStringLiteral("BarListSkins"))->caption(), QStringLiteral("Скин \"Broken\""));
        QCOMPARE(form.currentSkin().name, QStringLiteral("Good"));
        QCOMPARE(form.ribbon()->colorScheme(), QStringLiteral("Broken"));
        // #336699 is the ribbon colour of Good. The red ff0000 here would mean that part of the
        // broken skin had been applied.
        QCOMPARE(form.pagesColor(), QColor(0x33, 0x66, 0x99));
        QVERIFY(boxes.messages.empty());
    }

    // Panel 1 shows an import date with its time whole in every skin; panel 0 shows as much of a long
    // totals line as fits, and the whole line as its tooltip.
    void statusPanelsShowTheirTexts() {
        ShownWindow window;
        TFormMain& form = window.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* date = form.findChild<kv::app::StatusPanel*>(QStringLiteral("InfoPanel1"));
        auto* line = form.findChild<kv::app::StatusPanel*>(QStringLiteral("InfoPanel0"));
        QVERIFY(date && line);
        const QString dated = QStringLiteral("21.12.2026 14:15:25");
        // A skin can change fonts and margins, so the width is measured again under each one,
        // after the events that restyle the panel have run.
        for (QAction* skin : window.skins()) {
            skin->trigger();
            form.host().showImportDate(kv::W(dated.toStdString()));
            QCoreApplication::processEvents();
            QCOMPARE(date->text(), dated);
            QVERIFY(date->width() >= 120);
            // The room for text is the contents rectangle less the label's margin on both sides:
            // contents 130 wide with a margin of 4 leave 122.
            const QRect room = date->contentsRect().adjusted(date->margin(), 0, -date->margin(), 0);
            // The fractional metrics keep a text of 120.4 pixels from passing as 120 in a room of
            // 120.
            QVERIFY2(QFontMetricsF(date->font()).horizontalAdvance(dated) <= room.width(),
                     qPrintable(skin->text() + QStringLiteral(": %1 pixels").arg(room.width())));
        }

        const QString totals = QStringLiteral(
            "Выручка: 1275532308.37 руб / Себестоимость: 986973927.44 руб / Прибыль: 288558380.93 руб / "
            "Рентабельность продаж: 22.6% / Время калькуляции: 0:00:02 / Без учета НДС: нет");
        form.PS(totals);
        QCOMPARE(line->text(), totals);
        // Makes sure that the line really is too long for the panel at this window size; otherwise
        // the check of isCut below would say nothing about cutting.
        QVERIFY(QFontMetricsF(line->font()).horizontalAdvance(totals) > line->contentsRect().width());
        QVERIFY(line->isCut());
        // The tooltip event is sent by hand, so no mouse movement or hover delay is involved. The
        // same event is used again for the text without a tooltip.
        QHelpEvent help(QEvent::ToolTip, line->rect().center(), line->mapToGlobal(line->rect().center()));
        QCoreApplication::sendEvent(line, &help);
        // the whole line, then one sentence on what it counts (not what the grid's grand total counts)
        const QString meaning = QStringLiteral(
            "Выручка и себестоимость этой строки — только по товарам типа «Прочее» (себестоимость — по продажам "
            "с выручкой) и всегда в рублях, а общий итог таблицы считает все движения периода.");
        QTRY_COMPARE(QToolTip::text(), totals + QStringLiteral("\n\n") + meaning);
        // Takes this tip away so that the check for an empty tooltip at the end is about the last
        // text.
        QToolTip::hideText();
        // a totals line that fits still says what it counts
        const QString shortTotals = QStringLiteral("Выручка: 1.00 руб / Себестоимость: 0.00 руб");
        form.PS(shortTotals);
        QVERIFY(!line->isCut());
        // A totals line that fits needs no repetition, so the tooltip holds the explanation alone,
        // without the line and the blank line that come first when it is cut.
        QCOMPARE(line->toolTipText(), meaning);
        // a text that fits has no tooltip
        form.PS(QStringLiteral("Загрузка... 12:00:01"));
        QVERIFY(!line->isCut());
        QCoreApplication::sendEvent(line, &help);
        QTRY_VERIFY(QToolTip::text().isEmpty());
    }

    // Every shipped skin draws its labels readably on both pages: each label's strokes against the colour
    // it stands on, as the window draws them.
    void everySkinDrawsReadableLabels() {
        ShownWindow window;
        TFormMain& form = window.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The log and the status line get a text first, because a label with nothing drawn in it
        // would measure as 1 and fail. The click on the chart command makes the hint over the
        // empty grid include its sentence on the chart.
        form.log(QStringLiteral("Движений: 188702, Проходов: 164647"));
        form.PS(QStringLiteral("Загрузка... 12:00:01"));
        form.BarLBDiagramClick();  // the chart's hint
        // Turns a rectangle in a widget's own coordinates into the form's, since the picture
        // measured is a grab of the whole form.
        auto in = [&form](QWidget* w, const QRect& r) { return QRect(w->mapTo(&form, r.topLeft()), r.size()); };
        // The style is asked for the part of the check box that holds the text, so that the frame
        // and the tick, which may be stronger in contrast, cannot cover up a weak caption.
        auto checkBoxText = [](QCheckBox* box) {
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        };
        // With an empty list the loops below would not run at all and the test would pass without
        // measuring anything.
        QVERIFY(!window.skins().isEmpty());
        for (QAction* skin : window.skins()) {
            skin->trigger();
            for (const char* tab : {"RibbonTab1", "RibbonTab3"}) {
                form.ribbon()->clickTab(QLatin1String(tab));
                const bool settings = QLatin1String(tab) == QLatin1String("RibbonTab3");
                form.item(QStringLiteral("CLogWindow"))->action()->setChecked(settings);
                // The new style, tab and log window take effect through events; a grab before they
                // are processed could show the previous state.
                QCoreApplication::processEvents();
                const QImage picture = form.grab().toImage();
                std::vector<std::pair<QString, QRect>> labels;
                // Captions that are not visible, those of the other tab or of folded groups, are
                // skipped: the picture has other things drawn at their place.
                for (auto* caption : form.findChildren<QLabel*>(QStringLiteral("RibbonGroupCaption")))
                    if (caption->isVisible()) labels.emplace_back("группа " + caption->text(), in(caption, caption->rect()));
                auto* date = form.findChild<QLabel*>(QStringLiteral("InfoPanel1"));
                labels.emplace_back("InfoPanel1", in(date, date->contentsRect()));
                auto* line = form.findChild<QLabel*>(QStringLiteral("InfoPanel0"));
                labels.emplace_back("InfoPanel0", in(line, line->contentsRect().adjusted(0, 0, -line->width() / 2, 0)));
                QWidget* tabHeader = form.ribbon()->findChild<QWidget*>(QLatin1String(tab));
                labels.emplace_back(tab, in(tabHeader, tabHeader->rect()));
                if (settings) {
                    auto* box = form.findChild<QCheckBox*>(QStringLiteral("CLogWindowBox"));
                    QVERIFY(box && box->isVisible());
                    labels.emplace_back("Окно сообщений", in(box, checkBoxText(box)));
                    auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
                    // Only the top 20 pixels of the text area are measured, where the first logged
                    // line stands.
                    labels.emplace_back("Memo", in(memo->viewport(), QRect(0, 0, memo->viewport()->width(), 20)));
                    auto* logo = form.findChild<QLabel*>(QStringLiteral("ImageLogo"));
                    // The two texts of the logo are measured apart, because in one rectangle the
                    // stronger would hide the weaker. The rectangles are in the logo's own
                    // coordinates and end at its right edge, 80 + 135 = 82 + 133 = 215, so a new
                    // logo layout means new numbers here.
                    labels.emplace_back("Kalvera", in(logo, QRect(80, 18, 135, 40)));
                    labels.emplace_back("OLAP-анализ продаж", in(logo, QRect(82, 56, 133, 18)));
                } else {
                    auto* gridHint = form.findChild<QLabel*>(QStringLiteral("GridHint"));  // before the first run
                    QVERIFY(gridHint && gridHint->isVisible());
                    labels.emplace_back("GridHint", in(gridHint, gridHint->contentsRect()));
                    auto* editor = form.findChild<QLineEdit*>(QStringLiteral("dateText"));
                    labels.emplace_back("DataJournal1", in(editor, editor->contentsRect()));
                }
                for (const auto& [what, rect] : labels) {
                    const double ratio = DrawnContrast(picture, rect);
                    // The limit is the application's own constant, so the test follows it when it
                    // changes. The message names the skin, the tab, the label and the ratio found,
                    // for instance to see at once which of many combinations failed.
                    QVERIFY2(ratio >= kv::app::kHintContrast,
                             qPrintable(QString("%1, %2: %3 drawn at %4:1").arg(skin->text(), tab, what).arg(ratio, 0, 'f', 2)));
                }
            }
        }
        // the chart comes with the first report: its hint, under a grid shown
        form.ribbon()->clickTab(QStringLiteral("RibbonTab1"));
        // Shows the grid as the first fill does, without calculating a report. The chart was
        // switched on at the start of the test, so it appears together with the grid; without that
        // earlier click its hint would not be visible.
        dynamic_cast<kv::olap::IOlapView*>(&form.host())->showGrid();
        for (QAction* skin : window.skins()) {
            skin->trigger();
            QCoreApplication::processEvents();
            auto* hint = form.chartGrid()->view()->hint();
            QVERIFY(hint->isVisible());
            // The hint fills a large area with its text in the middle. Measuring just the text
            // with 4 pixels around it keeps the background the most frequent colour and leaves out
            // the rest of the chart.
            const QRect text = hint->fontMetrics().boundingRect(hint->rect(), Qt::AlignCenter, hint->text());
            const double ratio = DrawnContrast(form.grab().toImage(), in(hint, text.adjusted(-4, -4, 4, 4)));
            QVERIFY2(ratio >= kv::app::kHintContrast,
                     qPrintable(QString("%1: the chart's hint drawn at %2:1").arg(skin->text()).arg(ratio, 0, 'f', 2)));
        }
    }

    // The period editors' values are grey but dark enough (7:1) not to read as turned off, in every skin.
    void periodEditorsReadAsValues() {
        ShownWindow window;
        for (QAction* skin : window.skins()) {
            skin->trigger();
            for (kv::Period which : {kv::Period::Start, kv::Period::End}) {
                QLineEdit* edit = window.form.dataJournal(which)->lineEdit();
                // The text colour is taken from the editor's style sheet, where it must be written
                // as a lower-case six-digit hex value. The first match counts, so another colour
                // put in front of it would be measured instead.
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("color: (#[0-9a-f]{6})")).match(edit->styleSheet());
                QVERIFY2(m.hasMatch(), qPrintable(edit->styleSheet()));
                const QColor text(m.captured(1));
                QCOMPARE(text.red(), text.blue());  // a grey
                // The background is the palette's base colour, so this compares the colours as set
                // and not as drawn, unlike the test of the labels.
                const double ratio = kv::app::ContrastRatio(text, edit->palette().color(QPalette::Base));
                QVERIFY2(ratio >= 7.0, qPrintable(QString("%1: %2 at %3:1").arg(skin->text(), text.name()).arg(ratio, 0, 'f', 2)));
            }
        }
    }

    // The log window takes the settings page's width beside the logo: its lines do not wrap.
    void theLogWindowIsWide() {
        ShownWindow window;
        TFormMain& form = window.form;
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ribbon()->clickTab(QStringLiteral("RibbonTab3"));
        form.item(QStringLiteral("CLogWindow"))->action()->setChecked(true);
        QCoreApplication::processEvents();
        auto* memo = form.findChild<QPlainTextEdit*>(QStringLiteral("Memo"));
        QVERIFY(memo->isVisible());
        // At the window's width of 1030 the log has to be at least 515 pixels wide.
        QVERIFY2(memo->width() >= form.width() / 2, qPrintable(QString::number(memo->width())));
        const QString line = QStringLiteral("FIFO: списано 1284274 строк, недостача по 1520 строкам 12:00:01");
        form.log(line);
        // The viewport is the area for text without the frame and the scroll bar, so a line
        // narrower than it stands on one row. The sample has large numbers to make it a long one.
        QVERIFY(memo->fontMetrics().horizontalAdvance(line) < memo->viewport()->width());
    }

    void helpButton() {
        ProgramFolder folder;
        // The settings file is written in the Windows-1251 code page, since its section and key
        // names are Cyrillic.
        folder.writeText1251(QStringLiteral("Kalvera.ini"),
                             QStringLiteral("[Установки]\nСайтРазработчика=https://example.org/kalvera\n"));
        MessageRecorder boxes;
        // Collects the addresses the window asks to open, so the click can be checked by the
        // address itself.
        OpenRecorder opener;
        TFormMain form({}, folder.path());
        QToolButton* help = form.ribbon()->helpButton();
        QVERIFY(help->toolTip().contains(QStringLiteral("Открыть сайт разработчика")));
        QVERIFY(help->toolTip().contains(QStringLiteral("https://example.org/kalvera")));
        help->click();
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/kalvera"))});

        // A second folder without the setting: the address must then fall back on the help page in
        // the program folder, written as a local file URL.
        ProgramFolder plain;
        TFormMain byDefault({}, plain.path());
        QCOMPARE(byDefault.helpAddress(), QUrl::fromLocalFile(plain.file(QStringLiteral("Kalvera.html"))).toString());
        QVERIFY(byDefault.ribbon()->helpButton()->toolTip().contains(byDefault.helpAddress()));
    }

    void chartAndFieldSetCommands() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        // before the first report the chart is only promised: no empty chart under the hint
        auto* gridHint = form.findChild<QLabel*>(QStringLiteral("GridHint"));
        // The command flips DiagramShown at once, while the chart and its splitter stay hidden
        // until there is a grid to stand under. Until then the hint's text is the visible sign of
        // the choice.
        form.BarLBDiagramClick();
        QVERIFY(form.DiagramShown);
        QVERIFY(page(form, "cxGrid")->isHidden() && page(form, "cxSplitter")->isHidden());
        QVERIFY(gridHint->text().contains(QStringLiteral("Диаграмма появится под таблицей после расчета")));
        form.BarLBDiagramClick();
        QVERIFY(!form.DiagramShown);
        QVERIFY(!gridHint->text().contains(QStringLiteral("Диаграмма")));
        form.BarLBDiagramClick();
        // The host object also implements the view interface the calculation uses, which is
        // reached by this cast. With the flag still on from the last click, showing the grid must
        // bring up the chart and the splitter too.
        dynamic_cast<kv::olap::IOlapView*>(&form.host())->showGrid();  // the first fill shows the grid
        QVERIFY(!page(form, "cxGrid")->isHidden() && !page(form, "cxSplitter")->isHidden());
        form.BarLBDiagramClick();
        QVERIFY(!form.DiagramShown);
        QVERIFY(page(form, "cxGrid")->isHidden() && page(form, "cxSplitter")->isHidden());
        // No wait cursor may be left over: an override that is not restored would stay on the
        // whole application, and so on the tests that follow.
        QVERIFY(!QApplication::overrideCursor());
        // works before any run: the first use hides the filter area, the second shows it
        form.BarBShowClick();
        QVERIFY(form.FilterFieldsHidden);
        form.BarBShowClick();
        QVERIFY(!form.FilterFieldsHidden);
    }

    void searchTextTurnsToUpperCase() {
        ProgramFolder folder;
        MessageRecorder boxes;
        TFormMain form({}, folder.path());
        auto* combo = form.findChild<QComboBox*>(QStringLiteral("ESearchEditor"));
        QVERIFY(combo && combo->isEditable());
        QCOMPARE(combo->maxVisibleItems(), 12);
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("milk"));
        // QTest::keyClicks passes each character on as Latin-1, which has no Cyrillic, so these
        // letters are sent as key events that carry their text. The letter ё is tried separately
        // because it lies outside the run from а to я in Unicode and is easily missed by a
        // conversion that works on that range.
        for (const QString& letter : {QStringLiteral("м"), QStringLiteral("ё")}) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, letter);
            QApplication::sendEvent(combo->lineEdit(), &press);
        }
        QCOMPARE(combo->currentText(), QStringLiteral("MILKМЁ"));
    }

    // Every picture is drawn: no index of either image list is empty.
    void pictures() {
        // A picture counts as drawn as soon as one pixel is not fully transparent. A null image
        // has no rows and gives false.
        auto drawn = [](const QImage& image) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 0) return true;
            return false;
        };
        // The loops below run to the lists' own sizes, so a shortened list would pass unnoticed
        // without these minimums. 47 small pictures mean indexes 0 to 46, which covers the highest
        // small index in the items table, 41; the 34 large ones cover its 28.
        QVERIFY(kv::app::SmallImages().size() >= 47);
        QVERIFY(kv::app::LargeImages().size() >= 34);
        for (int i = 0; i < kv::app::SmallImages().size(); ++i)
            QVERIFY2(drawn(kv::app::SmallImage(i).pixmap(16, 16).toImage()), qPrintable(QString::number(i)));
        for (int i = 0; i < kv::app::LargeImages().size(); ++i)
            QVERIFY2(drawn(kv::app::LargeImage(i).pixmap(32, 32).toImage()), qPrintable(QString::number(i)));
        QVERIFY(drawn(kv::app::ApplicationButtonPicture(38).toImage()));
        const QPixmap logo = kv::app::LogoPicture(QColor(0xc9, 0xdb, 0xb5), Qt::black);
        // The size is compared independently of the screen's scale: at a ratio of 2 the pixmap has
        // 430 by 244 pixels but still counts as 215 by 122. The rectangles for the logo's texts in
        // everySkinDrawsReadableLabels rely on this size.
        QCOMPARE(logo.deviceIndependentSize().toSize(), QSize(215, 122));
        QVERIFY(drawn(logo.toImage()));
    }
};

// Supplies main() with a QApplication, which has to exist before a widget or style is created. The
// class is declared in a source file, so the generated moc file must be included after it.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
