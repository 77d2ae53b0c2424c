// The ribbon of the main window: its commands and controls with their captions, hints and pictures, the
// tabs and groups they stand in, and the quick-access toolbar.
#include "app/formmain.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>

#include "app/comparecontrol.h"
#include "app/dateedit.h"
#include "app/formmain_internal.h"
#include "app/icons.h"
#include "app/ribbon.h"

namespace kv::app {

// Works in a fixed order: models, items, tabs and groups, quick access, keys. Later steps fetch
// items by name through item(), so an item must be added before a group or the quick-access bar
// refers to it. Each command's state and handler hang on its QAction, which is why a command can
// stand in several places and still behave as one.
void TFormMain::buildRibbon() {
    using Kind = RibbonItem::Kind;
    // The type needs its full name here because the member Ribbon hides it inside the class. In
    // &Ribbon::helpButtonClicked the name before :: is looked up as a type, so the short form
    // works there.
    Ribbon = new kv::app::Ribbon(this);
    Ribbon->setFont(QApplication::font());  // the bar manager draws in the system font
    // The category numbers passed below, 0 to 3, fit the positions in this list; reordering it
    // would move items to another category.
    Ribbon->setCategories({QStringLiteral("PanelSystemTray"), QStringLiteral("PanelActions"),
                           QStringLiteral("PanelFilters"), QStringLiteral("PanelOptions")});
    Ribbon->setTitle(QStringLiteral("WBZ:Предприятие - ") + kTitle);
    Ribbon->setApplicationButton(ApplicationButtonPicture(38), QStringLiteral("Закрыть"),
                                 QStringLiteral("Записать базу данных и закрыть программу"));
    // Goes through QWidget::close, so this button ends the program by the same path as the
    // window's own close button.
    connect(Ribbon, &Ribbon::applicationButtonClicked, this, &QWidget::close);
    connect(Ribbon, &Ribbon::helpButtonClicked, this, &TFormMain::RibbonHelpButtonClick);
    Ribbon->setHelpButton(HelpButtonIcon(), QStringLiteral("Открыть сайт разработчика"), QString());

    // Puts both sizes into one QIcon, so Qt picks the 16 or 32 pixel picture to suit the place; a
    // negative index leaves that size out.
    auto icon = [](int small, int large) {
        QIcon result;
        if (small >= 0) result.addPixmap(SmallImage(small).pixmap(16, 16));
        if (large >= 0) result.addPixmap(LargeImage(large).pixmap(32, 32));
        return result;
    };
    // With a null handler the action is left unconnected here, as for the two search buttons and
    // the skin menu.
    auto button = [&](const char* name, Kind kind, const QString& caption, const QString& hint, int category,
                      int small, int large, void (TFormMain::*handler)()) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), kind, caption, hint, category, small, large);
        item->action()->setIcon(icon(small, large));
        if (handler) connect(item->action(), &QAction::triggered, this, handler);
        return item;
    };
    // The checkable action holds the state, and each box the factory makes only mirrors it.
    // isChecked and setChecked therefore work through the action, whether or not a box exists.
    auto checkBox = [&](const char* name, const QString& caption, const QString& hint, bool captionLeft,
                        bool checked, int category) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), Kind::Widget, caption, hint, category);
        item->action()->setCheckable(true);
        item->action()->setChecked(checked);
        QAction* action = item->action();
        // Captures by value because the factory outlives this call; a reference to caption or hint
        // would dangle by the time a box is built.
        item->factory = [action, caption, hint, captionLeft](QWidget* parent) -> QWidget* {
            auto* box = new QCheckBox(caption, parent);
            // Replaces the last six characters of the action's object name with Box, so it relies
            // on addItem giving action names a suffix of that length.
            box->setObjectName(action->objectName().chopped(6) + QStringLiteral("Box"));
            // Copied before the signals are connected: a box built later starts with the current
            // state, and setting it changes nothing in the action.
            box->setChecked(action->isChecked());
            box->setToolTip(hint);
            box->setFocusPolicy(Qt::TabFocus);
            if (captionLeft) box->setLayoutDirection(Qt::RightToLeft);
            // The two connections can't loop: setChecked with the state already held emits no
            // toggled signal, so a change crosses once and stops.
            QObject::connect(box, &QCheckBox::toggled, action, &QAction::setChecked);
            QObject::connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
            return box;
        };
        return item;
    };
    auto period = [&](const char* name, const QString& caption, const QString& hint, DateValue* model,
                      DateEdit** first) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), Kind::Widget, caption, hint, 2);
        item->captionLabel = true;
        // Runs once for each editor wanted. The captured pointers stay good because name is a
        // string literal, first points to a member of the window and the model is the window's
        // child.
        item->factory = [this, model, first, name](QWidget* parent) -> QWidget* {
            auto* editor = new DateEdit(model, parent);
            editor->setObjectName(QLatin1String(name) + QStringLiteral("Editor"));
            // The editor reports a bad date in two steps: validation may reword the error text,
            // then the reject function shows the final text in a message box.
            editor->setValidate([this](QString& text, bool& error) { DataJournal1PropertiesValidate(text, error); });
            editor->setReject([this](const QString& text) { showMessage(text, {}, MsgIcon::Error); });
            // The member keeps the first editor built. Further editors share the same DateValue
            // but are not reachable through it, so code that needs them all must search the
            // children, as takeTypedPeriod does.
            if (!*first) *first = editor;
            return editor;
        };
        return item;
    };

    // The models must exist before the period() calls below, which copy these pointers into the
    // factories; created later, they would never reach the editors.
    period1_ = new DateValue(this);
    period2_ = new DateValue(this);
    compare_ = new CompareChoice(this);
    // A replaceable function rather than a direct dialog call. Cancelling the dialog gives
    // nullopt, which is distinct from any chosen comparison.
    askComparePeriod = [this](const Comparison& current) -> std::optional<Comparison> {
        ComparePeriodDialog dialog(current, this);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.value();
    };

    RibbonItem* docCopy = button("BarLBDocCopy", Kind::LargeButton, QStringLiteral("Рассчитать OLAP"),
                                 QStringLiteral("Рассчитать OLAP"), 1, 36, 23, &TFormMain::BarLBDocCopyClick);
    docCopy->threeSizes = true;
    button("BarLBDiagram", Kind::LargeButton, QStringLiteral("Показать диаграмму"),
           QStringLiteral("Показать диаграмму"), 1, 37, 24, &TFormMain::BarLBDiagramClick);
    button("BarBShow", Kind::Button, QStringLiteral("Показать/скрыть набор всех измерений и фактов"),
           QStringLiteral("Показать/скрыть набор всех \"Измерений\" и \"Фактов\""), 0, 17, 17,
           &TFormMain::BarBShowClick);
    button("BarBSaveAll", Kind::Button, QStringLiteral("Экспорт OLAP-отчета в Excel"),
           QStringLiteral("Экспорт OLAP-отчета в Excel"), 0, 2, 2, &TFormMain::BarBSaveAllClick);
    button("BarBPrint", Kind::Button, QStringLiteral("Печать…"), QStringLiteral("Печать OLAP-отчета, как он показан"),
           0, 40, 27, &TFormMain::BarBPrintClick);
    button("BarBPdf", Kind::Button, QStringLiteral("Экспорт в PDF…"),
           QStringLiteral("Экспорт OLAP-отчета, как он показан, в файл PDF"), 0, 41, 28, &TFormMain::BarBPdfClick);
    period("DataJournal1", QStringLiteral("Начало периода"), QStringLiteral("Дата начала анализируемого периода"),
           period1_, &DataJournal1);
    period("DataJournal2", QStringLiteral("Конец периода  "),
           QStringLiteral("Дата окончания анализируемого периода"), period2_, &DataJournal2);
    RibbonItem* compare = Ribbon->addItem(
        QStringLiteral("CCompare"), Kind::Widget, QStringLiteral("Сравнить с"),
        QStringLiteral("С каким периодом сравнить период анализа: его записи загружаются рядом, поле \"Период\" "
                       "различает их, а поля данных могут показать значение периода сравнения и изменение"),
        2);
    compare->captionLabel = true;
    compare->factory = [this](QWidget* parent) -> QWidget* {
        // Looks up askComparePeriod when the user asks, not when the combo box is built, so a
        // function installed later takes effect. If none is set, the answer is the same as for a
        // cancelled dialog.
        QComboBox* combo = CreateCompareEditor(compare_, parent, [this](const Comparison& current) {
            return askComparePeriod ? askComparePeriod(current) : std::nullopt;
        });
        if (!CCompare) CCompare = combo;
        return combo;
    };
    // This name and the next two are repeated in checkName; renaming one here without the other
    // breaks isChecked and setChecked for that box.
    checkBox("CNoNDS", QStringLiteral("Без учета НДС"),
             QStringLiteral("Выручка, себестоимость, сумма расхода и прихода, суммы доп.расходов - будут "
                            "рассчитаны без учета НДС"),
             false, false, 2);
    checkBox("CFormatDisplay", QStringLiteral("Показывать в тыс.руб"), QStringLiteral("Все суммы показывать в тыс.руб"),
             true, false, 2);
    // The one box that starts checked, so the first run spreads the extra costs by weight or
    // volume unless the setting is changed before it.
    checkBox("CDopRaschod", QStringLiteral("Доп.расходы от веса/объема"),
             QStringLiteral("Если в \"Поступление ТМЦ\" у всех товаров задан вес/объем, то распределение суммы "
                            "доп.расходов будет пропорционально весу/объему, иначе пропорционально сумме"),
             false, true, 2);
    button("BarBSaveView", Kind::Button, QStringLiteral("Сохранить вид…"),
           QStringLiteral("Сохранить расположение полей, фильтры, сортировку, группы и диаграмму как вид "
                          "в папке \"Отчеты\""),
           1, 44, 31, &TFormMain::BarBSaveViewClick);
    button("BarBOpenView", Kind::Button, QStringLiteral("Открыть вид…"),
           QStringLiteral("Открыть сохраненный вид; переименовать или удалить виды папки \"Отчеты\""), 1, 45,
           32, &TFormMain::BarBOpenViewClick);
    button("BarBDefaultView", Kind::Button, QStringLiteral("Вид по умолчанию"),
           QStringLiteral("Вернуть исходное расположение полей сводной таблицы"), 1, 46, 33,
           &TFormMain::BarBDefaultViewClick);
    RibbonItem* search = checkBox("CSearch", QStringLiteral("Флаг поиска"), QStringLiteral("Флаг поиска"), true, false, 2);
    // Toggling the flag calls CSearchChange, which arms the run timer: a programmatic setChecked
    // that changes the state can therefore start an analysis run as well, except while StartupFlag
    // is 1.
    connect(search->action(), &QAction::toggled, this, &TFormMain::CSearchChange);

    RibbonItem* searchText =
        Ribbon->addItem(QStringLiteral("ESearch"), Kind::Widget, QStringLiteral("Поиск"),
                        QStringLiteral("Поиск по подстроке"), 2);
    searchText->captionLabel = true;
    searchText->factory = [this](QWidget* parent) -> QWidget* {
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("ESearchEditor"));
        combo->setEditable(true);
        combo->setMaxVisibleItems(12);
        combo->setInsertPolicy(QComboBox::InsertAtTop);
        combo->setFixedWidth(100);
        // The line edit exists only once the combo box is editable; before setEditable(true) this
        // would be null.
        QLineEdit* edit = combo->lineEdit();
        // Listens to textEdited, which setText doesn't emit, so the correction can't call itself.
        // setText also moves the cursor to the end, so its place is restored: typing b between A
        // and C gives AbC with the cursor at 2, and ABC keeps it at 2.
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            const QString upper = text.toUpper();
            if (upper != text) {
                const int cursor = edit->cursorPosition();
                edit->setText(upper);
                edit->setCursorPosition(cursor);
            }
        });
        if (!ESearch) ESearch = combo;
        return combo;
    };
    button("BarBSearchDw", Kind::LargeButton, QStringLiteral("Поиск вниз"), QStringLiteral("Искать вниз"), 2, 8, 8,
           nullptr);
    button("BarBSearchUp", Kind::LargeButton, QStringLiteral("Поиск вверх"), QStringLiteral("Искать вверх"), 2, 8,
           8, nullptr);
    button("BarLBSpravExit", Kind::LargeButton, QStringLiteral("Импорт всех пакетов"),
           QStringLiteral("Импорт всех пакетов"), 3, 38, 25, &TFormMain::BarLBSpravExitCommand);
    // No handler, since a click is meant to open the menu attached below.
    RibbonItem* skins = button("BarListSkins", Kind::LargeButton, QStringLiteral("Скин \"Пользователя\""), QString(),
                               3, 39, 26, nullptr);
    skinMenu_ = new QMenu(this);
    skinMenu_->setObjectName(QStringLiteral("BarListSkinsMenu"));
    skinGroup_ = new QActionGroup(this);
    skinGroup_->setExclusive(true);
    // QAction::setMenu doesn't take ownership; the menu belongs to the window, its parent.
    skins->action()->setMenu(skinMenu_);
    RibbonItem* logWindow =
        checkBox("CLogWindow", QStringLiteral("Окно сообщений"), QStringLiteral("Окно сообщений"), true, false, 3);
    // CLogWindowChange flips the log window's visibility instead of reading the box, so the two
    // agree only if Memo starts hidden while the box starts unchecked, and nothing else shows or
    // hides it on its own.
    connect(logWindow->action(), &QAction::toggled, this, &TFormMain::CLogWindowChange);

    Ribbon->addTab(QStringLiteral("RibbonTab1"), QStringLiteral("OLAP-Анализ"));
    Ribbon->addTab(QStringLiteral("RibbonTab3"), QStringLiteral("Настройки"));
    // Groups name their tab by its object name, so both tabs are added first.
    RibbonGroup* doc = Ribbon->addGroup(QStringLiteral("RibbonTab1"), QStringLiteral("BarDoc"), QStringLiteral("Действия"));
    doc->addLink(docCopy);
    doc->addLink(item(QStringLiteral("BarLBDiagram")));
    RibbonGroup* filters =
        Ribbon->addGroup(QStringLiteral("RibbonTab1"), QStringLiteral("BarFilters"), QStringLiteral("Фильтры"));
    filters->addLink(item(QStringLiteral("DataJournal1")));
    filters->addLink(item(QStringLiteral("DataJournal2")));
    filters->addLink(item(QStringLiteral("CCompare")));
    filters->addLink(item(QStringLiteral("CNoNDS")), true);
    filters->addLink(item(QStringLiteral("CFormatDisplay")));
    filters->addLink(item(QStringLiteral("CDopRaschod")));
    RibbonGroup* reports = Ribbon->addGroup(QStringLiteral("RibbonTab1"), QStringLiteral("BarReports"),
                                            QStringLiteral("Отчеты"));
    reports->addLink(item(QStringLiteral("BarBSaveView")));
    reports->addLink(item(QStringLiteral("BarBOpenView")));
    reports->addLink(item(QStringLiteral("BarBDefaultView")));
    RibbonGroup* searchGroup =
        Ribbon->addGroup(QStringLiteral("RibbonTab1"), QStringLiteral("BarSearch"), QStringLiteral("Поиск"));
    searchGroup->addLink(search);
    searchGroup->addLink(searchText);
    searchGroup->addLink(item(QStringLiteral("BarBSearchDw")));
    searchGroup->addLink(item(QStringLiteral("BarBSearchUp")));
    // Hidden, not left out: the search items remain registered, so item() still finds them and
    // their actions keep their connections.
    searchGroup->setVisible(false);
    RibbonGroup* sprav =
        Ribbon->addGroup(QStringLiteral("RibbonTab3"), QStringLiteral("BarSprav"), QStringLiteral("Операции"));
    sprav->addLink(item(QStringLiteral("BarLBSpravExit")));
    sprav->addLink(skins);
    sprav->addLink(logWindow);
    // Called once the tabs exist, so that a server group has a place to go; in a build without the
    // server part it does nothing.
    addServerCommands();

    Ribbon->setQuickAccessName(QStringLiteral("BarQuickMenu"));
    Ribbon->quickAccessBar()->setToolTip(QStringLiteral("Верхнее меню"));
    // List order is the order on the bar. BarBShow, BarBSaveAll, BarBPrint and BarBPdf stand in
    // none of the groups above, so dropping one here takes its button off the ribbon. The two
    // dates stand in both places, and their shared DateValue keeps the editors equal.
    for (const char* name : {"BarLBDocCopy", "BarLBDiagram", "BarBShow", "DataJournal1", "DataJournal2", "BarBSaveAll",
                             "BarBPrint", "BarBPdf"})
        Ribbon->addQuickAccess(item(QLatin1String(name)));
    for (const char* name : {"BarBSaveView", "BarBOpenView"})
        Ribbon->addQuickAccess(item(QLatin1String(name)));

    // The keyboard: F5 runs the analysis, Ctrl+P prints, F1 opens the user guide, F10 goes to the ribbon's
    // tabs; the shortcuts hang on the window, so they work whatever has the focus and wherever the
    // command stands.
    docCopy->action()->setShortcut(QKeySequence(Qt::Key_F5));
    // The standard key is resolved by the platform, so the actual combination follows the system's
    // convention.
    item(QStringLiteral("BarBPrint"))->action()->setShortcut(QKeySequence::Print);
    // The window gets the same QAction as the button, so the key takes the same path as a click,
    // with the same checks of the typed period.
    addAction(docCopy->action());
    addAction(item(QStringLiteral("BarBPrint"))->action());
    auto* help = new QAction(this);
    help->setObjectName(QStringLiteral("HelpAction"));
    help->setShortcut(QKeySequence(Qt::Key_F1));
    // F1 and the ribbon's help button share one handler, so they can't open different things.
    connect(help, &QAction::triggered, this, &TFormMain::RibbonHelpButtonClick);
    addAction(help);
    auto* tabs = new QAction(this);
    tabs->setObjectName(QStringLiteral("RibbonKeysAction"));
    tabs->setShortcut(QKeySequence(Qt::Key_F10));
    connect(tabs, &QAction::triggered, Ribbon, &Ribbon::focusTabs);
    addAction(tabs);

    // Asked before a tab change and able to refuse it through allow, while tabChanged reports a
    // change already made. Both are set after the tabs were added, so building the ribbon doesn't
    // call these handlers.
    Ribbon->tabChanging = [this](const QString& tab, bool& allow) { RibbonTabChanging(tab, allow); };
    connect(Ribbon, &Ribbon::tabChanged, this, &TFormMain::RibbonTabChanged);
    // Puts the ribbon where the menu bar would be, and QMainWindow takes ownership of it. Calling
    // menuBar() on this window would create a menu bar in its place.
    setMenuWidget(Ribbon);
}

}  // namespace kv::app
