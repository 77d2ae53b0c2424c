/*
 * Builds the main window and drives the import and the OLAP refresh from it. The constructor makes
 * the ribbon and the two pages, then FormCreate loads the skin, the settings and the store, with
 * StartupFlag at 1 so that run requests do nothing yet. A request arms a timer; the timer starts
 * performRun, which calls the core through WindowHost, the window's side of the core's interface.
 * Messages can be handled during a run, so busy_ makes new runs, imports and a close wait as
 * pending flags, which afterJob settles. Closing stores the settings once and releases the store.
 */
#include "app/formmain.h"

#include <cstdio>

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/contrast.h"
#include "app/dateedit.h"
#include "app/icons.h"
#include "app/pivot/export.h"
#include "app/pivot/print.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/ribbon.h"
#include "app/statuspanel.h"
#include "app/views.h"
#include "olap/fill.h"
#include "store/dict.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/profile.h"
#include "store/regional.h"
#include "store/settings.h"
#include "store/text1251.h"

namespace kv::app {
namespace {

const QString kTitle = QStringLiteral("Тальвеко");
const QString kInvalidDate = QStringLiteral("Ошибка ввода даты");
const QString kFileErrorCaption = QStringLiteral("Ошибка файла");
constexpr const char* kHelpAddressKey = "СайтРазработчика";
// The user guide beside the program: the help button's address unless the settings give another.
constexpr const char* kGuideFile = "Kalvera.html";
constexpr int kRunDelayMs = 10;

// The core's texts are 8-bit strings and the window's are QString: qU brings a core text into the
// window, qW takes a window text to the core. Passing one across without them garbles its
// Cyrillic.
QString qU(std::string_view text1251) { return QString::fromStdString(U(text1251)); }
std::string qW(const QString& text) { return W(text.toStdString()); }
// A path as the core takes it: UTF-8 on every system (the local 8-bit code page of Windows would lose
// the Cyrillic names).
std::string corePath(const QString& path) { return path.toStdString(); }

// A window text may mark its line breaks with a carriage return alone.
QString messageLines(QString text) {
    // The pair goes first. Replacing single carriage returns first would turn "a\r\nb" into
    // "a\n\nb", with an empty line between the two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

bool onScreenlessPlatform() {
    return QGuiApplication::platformName() == QLatin1String("offscreen") ||
           QGuiApplication::platformName() == QLatin1String("minimal");
}

// The 4-pixel bar above the chart area: dragging it changes the chart area's height.
class SplitterBar : public QFrame {
public:
    SplitterBar(QWidget* below, QWidget* parent) : QFrame(parent), below_(below) {
        setFixedHeight(4);
        setCursor(Qt::SplitVCursor);
    }

protected:
    // The start is kept in global coordinates: the bar moves as the area below it changes height,
    // so a position relative to the bar would shift during the drag.
    void mousePressEvent(QMouseEvent* event) override {
        startY_ = event->globalPosition().y();
        startHeight_ = below_->height();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        // Moving up makes the area taller. From a height of 286, a drag from y 500 to y 450 gives
        // 286 - (-50) = 336; a drag far down stops at 30, which keeps the area from vanishing.
        const int height = startHeight_ - static_cast<int>(event->globalPosition().y() - startY_);
        below_->setFixedHeight(std::max(30, height));
    }

private:
    QWidget* below_;
    double startY_ = 0;
    int startHeight_ = 0;
};

}  // namespace

// The window as the core sees it: status texts, log, message boxes, the controls' values, the grid.
class WindowHost : public IHost, public olap::IOlapView {
public:
    explicit WindowHost(TFormMain& form) : form_(form) {}

    void ps(std::string_view text) override {
        // Kept because resetChart hands the last status line to noteReportShown as the totals of
        // the report.
        lastStatus_.assign(text);
        form_.PS(text);
    }
    void showImportDate(std::string_view text) override {
        form_.InfoPanel1->setText(qU(text));
        form_.echo(QStringLiteral("[дата импорта] ") + qU(text));
    }
    void log(std::string_view line) override { form_.log(qU(line)); }
    void clearLog() override {
        // Lines still waiting go too, or the next flushLog would bring them back into the emptied
        // log.
        form_.pendingLog_.clear();
        form_.Memo->clear();
    }
    MsgResult message(std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons) override {
        return form_.showMessage(qU(text), qU(caption), icon, buttons);
    }
    void setCursor(Cursor cursor) override {
        if (cursor == Cursor::HourGlass) {
            // Qt stacks override cursors. One is pushed only when there is none, and the default
            // cursor pops the whole stack, so the calls need not come in pairs.
            if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        }
    }
    // Waiting log lines go into the log before the events are handled, so the repaint shows them.
    // The events can include a click, the run timer or a close, which is why Timer1Timer, the
    // import command and closeEvent test busy_.
    void pump() override {
        form_.flushLog();
        QCoreApplication::processEvents();
    }
    bool starting() const override { return form_.StartupFlag == 1; }
    bool checked(Check box) const override { return form_.isChecked(box); }
    std::optional<TDateTime> period(Period which) const override { return form_.periodValue(which); }

    void showGrid() override {
        // the first filled grid fits its widths to the values it now shows, so that sums are readable
        if (!form_.DBGrid->isVisible() && !fitted_) {
            // unless a view opened at start gave the widths
            if (!form_.widthsGiven_) form_.DBGrid->ApplyBestFit();
            // Set whether or not the fit took place. isVisible is also false while the grid's page
            // is hidden, so without this mark a later fill could fit again and undo widths the
            // user has dragged.
            fitted_ = true;
        }
        form_.DBGrid->setVisible(true);
        form_.GridHint->setVisible(false);
    }
    // The chart takes the selected cells, with the rows as categories, from its first diagram (or the
    // diagram of the view shown).
    void resetChart() override {
        form_.cxPivotGridChartConnection->setSourceData(PivotGridChartConnection::sdSelected);
        form_.cxPivotGridChartConnection->setSourceForCategories(PivotGridChartConnection::sfcRows);
        form_.cxGrid->view()->setActiveDiagram(ToChartDiagram(form_.viewDiagram()));
        form_.noteReportShown(qU(lastStatus_));  // the fill has just shown its totals line
    }

private:
    TFormMain& form_;
    bool fitted_ = false;
    std::string lastStatus_;
};

// Empty by default, and then showMessage uses a message box or standard error. A function set here
// receives each request instead, and nobodyToAnswer is false while it is set.
TFormMain::MessageBoxFunction TFormMain::messageBox;
TFormMain::UrlOpener TFormMain::urlOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
TFormMain::QuitRequest TFormMain::quitRequest = [](int status) {
    // exit, not quit: quit would close the window and so run its close handler.
    QMetaObject::invokeMethod(qApp, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
};

// A count of 1 means the program name alone: an unattended run, which FormCreate starts by itself
// and performRun ends. The order in the body matters: MD's fields before the grid, the window
// before the actions made for it, and FormCreate last, since it fills the controls and can arm the
// first run.
TFormMain::TFormMain(const QStringList& arguments, const QString& folder, QWidget* parent)
    : QMainWindow(parent), argCount_(static_cast<int>(arguments.size())), host_(std::make_unique<WindowHost>(*this)) {
    folder_ = folder;
    if (folder_.isEmpty()) folder_ = qEnvironmentVariable("KALVERA_FOLDER");
    // Texts are copied to standard error only for an unattended run without a screen.
    echo_ = onScreenlessPlatform() && argCount_ == 1;
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setInterval(kRunDelayMs);
    connect(Timer1, &QTimer::timeout, this, &TFormMain::Timer1Timer);
    // MD's fields exist in the window design, before the grid binds its fields to them
    olap::DefineDataSetFields(MD);
    buildWindow();
    exportActions = std::make_unique<ExportActions>(DefaultExportActions(this));
    // the export's question, error and opening go through the window's own message boxes and opener
    exportActions->askExpanded = [this] {
        return showMessage(QStringLiteral("Сохранить в развернутом виде?"), QStringLiteral("Запись файла"),
                           MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes;
    };
    exportActions->reportError = [this](const QString& text) {
        showMessage(text, QStringLiteral("Ошибка файла"), MsgIcon::Error);
    };
    // urlOpener is read when the file is opened, not here, so a function set after the window was
    // made is still used.
    exportActions->openFile = [](const QString& file) {
        if (urlOpener) urlOpener(QUrl::fromLocalFile(file));
    };
    printActions = std::make_unique<PrintActions>(DefaultPrintActions(this));
    printActions->reportError = [this](const QString& text) {
        showMessage(text, QStringLiteral("Ошибка файла"), MsgIcon::Error);
    };
    printActions->openFile = [](const QString& file) {
        if (urlOpener) urlOpener(QUrl::fromLocalFile(file));
    };
    printActions->progress = [this](int page, int pages) {
        PS(QStringLiteral("Печать OLAP-отчета: страница %1 из %2").arg(page).arg(pages));
    };
    viewActions = std::make_unique<ViewActions>(DefaultViewActions(this));
    FormCreate();
}

TFormMain::~TFormMain() {
    Timer1->stop();
    // the grid's engine listens to MD, a member: both go before MD does
    delete cxPivotGridChartConnection;
    delete DBGrid;
}

IHost& TFormMain::host() { return *host_; }

void TFormMain::buildWindow() {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(kTitle);
    setWindowIcon(WindowIcon());
    resize(1030, 791);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    buildRibbon();
    buildPages();

    Info = new QStatusBar(this);
    Info->setObjectName(QStringLiteral("Info"));
    // panel 0 takes the rest of the width; a totals line longer than it is cut and shown whole as a tooltip
    InfoPanel0 = new StatusPanel(Info);
    InfoPanel0->setObjectName(QStringLiteral("InfoPanel0"));
    InfoPanel0->setMinimumWidth(100);
    Info->addWidget(InfoPanel0, 1);
    // panel 1: 120 wide, or as wide as an import date with its time needs
    InfoPanel1 = new StatusPanel(Info);
    InfoPanel1->setObjectName(QStringLiteral("InfoPanel1"));
    InfoPanel1->setAlignment(Qt::AlignCenter);
    InfoPanel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Info->addPermanentWidget(InfoPanel1);
    InfoPanel1->setFixedWidthFor(120, QStringLiteral("00.00.0000 00:00:00"));
    setStatusBar(Info);

    // The design skin goes on before the skin package is read, so the window has colours even when
    // the package gives none. Its scheme is registered under its name before setColorScheme
    // selects it by that name.
    const Skin& design = DesignSkin();
    Ribbon->registerScheme(design.name, design.ribbon);
    Ribbon->setColorScheme(QLatin1String(kDesignSkinName));
    applySkin(design);
}

// Items come first, with their actions and factories; the groups and the quick-access bar then
// look most of them up by name. An item must therefore be added before the group that links it,
// and its name must be spelled the same in both places, as with "BarBSaveView".
void TFormMain::buildRibbon() {
    using Kind = RibbonItem::Kind;
    Ribbon = new kv::app::Ribbon(this);
    Ribbon->setFont(QApplication::font());  // the bar manager draws in the system font
    Ribbon->setCategories({QStringLiteral("PanelSystemTray"), QStringLiteral("PanelActions"),
                           QStringLiteral("PanelFilters"), QStringLiteral("PanelOptions")});
    Ribbon->setTitle(QStringLiteral("WBZ:Предприятие - ") + kTitle);
    Ribbon->setApplicationButton(ApplicationButtonPicture(38), QStringLiteral("Закрыть"),
                                 QStringLiteral("Записать базу данных и закрыть программу"));
    connect(Ribbon, &Ribbon::applicationButtonClicked, this, &QWidget::close);
    connect(Ribbon, &Ribbon::helpButtonClicked, this, &TFormMain::RibbonHelpButtonClick);
    Ribbon->setHelpButton(HelpButtonIcon(), QStringLiteral("Открыть сайт разработчика"), QString());

    auto icon = [](int small, int large) {
        QIcon result;
        if (small >= 0) result.addPixmap(SmallImage(small).pixmap(16, 16));
        if (large >= 0) result.addPixmap(LargeImage(large).pixmap(32, 32));
        return result;
    };
    auto button = [&](const char* name, Kind kind, const QString& caption, const QString& hint, int category,
                      int small, int large, void (TFormMain::*handler)()) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), kind, caption, hint, category, small, large);
        item->action()->setIcon(icon(small, large));
        // A null handler leaves the click unconnected here; the skin item gets a menu instead.
        if (handler) connect(item->action(), &QAction::triggered, this, handler);
        return item;
    };
    // The checked state lives in the action, not in a box, so an item can be shown in several
    // places. The factory makes a box for each and ties it to the action both ways. This does not
    // loop, because setting a state that is already set emits no signal.
    auto checkBox = [&](const char* name, const QString& caption, const QString& hint, bool captionLeft,
                        bool checked, int category) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), Kind::Widget, caption, hint, category);
        item->action()->setCheckable(true);
        item->action()->setChecked(checked);
        QAction* action = item->action();
        item->factory = [action, caption, hint, captionLeft](QWidget* parent) -> QWidget* {
            auto* box = new QCheckBox(caption, parent);
            box->setObjectName(action->objectName().chopped(6) + QStringLiteral("Box"));
            box->setChecked(action->isChecked());
            box->setToolTip(hint);
            box->setFocusPolicy(Qt::TabFocus);
            if (captionLeft) box->setLayoutDirection(Qt::RightToLeft);
            QObject::connect(box, &QCheckBox::toggled, action, &QAction::setChecked);
            QObject::connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
            return box;
        };
        return item;
    };
    // The factory runs later and can run more than once. So name must be a string literal, since
    // only its pointer is kept, and first must point to something that lives as long as the form,
    // such as its members. It receives the first editor made; further editors share the same
    // model.
    auto period = [&](const char* name, const QString& caption, const QString& hint, DateValue* model,
                      DateEdit** first) {
        RibbonItem* item = Ribbon->addItem(QLatin1String(name), Kind::Widget, caption, hint, 2);
        item->captionLabel = true;
        item->factory = [this, model, first, name](QWidget* parent) -> QWidget* {
            auto* editor = new DateEdit(model, parent);
            editor->setObjectName(QLatin1String(name) + QStringLiteral("Editor"));
            editor->setValidate([this](QString& text, bool& error) { DataJournal1PropertiesValidate(text, error); });
            editor->setReject([this](const QString& text) { showMessage(text, {}, MsgIcon::Error); });
            if (!*first) *first = editor;
            return editor;
        };
        return item;
    };

    period1_ = new DateValue(this);
    period2_ = new DateValue(this);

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
    checkBox("CNoNDS", QStringLiteral("Без учета НДС"),
             QStringLiteral("Выручка, себестоимость, сумма расхода и прихода, суммы доп.расходов - будут "
                            "рассчитаны без учета НДС"),
             false, false, 2);
    checkBox("CFormatDisplay", QStringLiteral("Показывать в тыс.руб"), QStringLiteral("Все суммы показывать в тыс.руб"),
             true, false, 2);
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
        QLineEdit* edit = combo->lineEdit();
        // textEdited reports the user's typing only, so the setText below does not bring the
        // handler back. setText also puts the cursor at the end; restoring it lets a letter be
        // typed in the middle: "AbC" with the cursor after the b becomes "ABC" with the cursor
        // still at 2.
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
    RibbonItem* skins = button("BarListSkins", Kind::LargeButton, QStringLiteral("Скин \"Пользователя\""), QString(),
                               3, 39, 26, nullptr);
    // Left empty here; FormCreate adds an entry for each skin of the package. The exclusive group
    // keeps one entry ticked at a time.
    skinMenu_ = new QMenu(this);
    skinMenu_->setObjectName(QStringLiteral("BarListSkinsMenu"));
    skinGroup_ = new QActionGroup(this);
    skinGroup_->setExclusive(true);
    skins->action()->setMenu(skinMenu_);
    RibbonItem* logWindow =
        checkBox("CLogWindow", QStringLiteral("Окно сообщений"), QStringLiteral("Окно сообщений"), true, false, 3);
    connect(logWindow->action(), &QAction::toggled, this, &TFormMain::CLogWindowChange);

    Ribbon->addTab(QStringLiteral("RibbonTab1"), QStringLiteral("OLAP-Анализ"));
    Ribbon->addTab(QStringLiteral("RibbonTab3"), QStringLiteral("Настройки"));
    RibbonGroup* doc = Ribbon->addGroup(QStringLiteral("RibbonTab1"), QStringLiteral("BarDoc"), QStringLiteral("Действия"));
    doc->addLink(docCopy);
    doc->addLink(item(QStringLiteral("BarLBDiagram")));
    RibbonGroup* filters =
        Ribbon->addGroup(QStringLiteral("RibbonTab1"), QStringLiteral("BarFilters"), QStringLiteral("Фильтры"));
    filters->addLink(item(QStringLiteral("DataJournal1")));
    filters->addLink(item(QStringLiteral("DataJournal2")));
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
    searchGroup->setVisible(false);
    RibbonGroup* sprav =
        Ribbon->addGroup(QStringLiteral("RibbonTab3"), QStringLiteral("BarSprav"), QStringLiteral("Операции"));
    sprav->addLink(item(QStringLiteral("BarLBSpravExit")));
    sprav->addLink(skins);
    sprav->addLink(logWindow);

    Ribbon->setQuickAccessName(QStringLiteral("BarQuickMenu"));
    Ribbon->quickAccessBar()->setToolTip(QStringLiteral("Верхнее меню"));
    for (const char* name : {"BarLBDocCopy", "BarLBDiagram", "BarBShow", "DataJournal1", "DataJournal2", "BarBSaveAll",
                             "BarBPrint", "BarBPdf"})
        Ribbon->addQuickAccess(item(QLatin1String(name)));
    for (const char* name : {"BarBSaveView", "BarBOpenView"})
        Ribbon->addQuickAccess(item(QLatin1String(name)));

    Ribbon->tabChanging = [this](const QString& tab, bool& allow) { RibbonTabChanging(tab, allow); };
    connect(Ribbon, &Ribbon::tabChanged, this, &TFormMain::RibbonTabChanged);
    setMenuWidget(Ribbon);
}

// Puts both pages into the same client area. PanelJourn, with the grid and the chart, starts shown
// and PanelSpr, with the log, starts hidden; RibbonTabChanging swaps them.
void TFormMain::buildPages() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* clientLayout = new QVBoxLayout(client);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);

    PanelJourn = new QFrame(client);
    PanelJourn->setObjectName(QStringLiteral("PanelJourn"));
    PanelJourn->setFrameShape(QFrame::NoFrame);
    auto* journ = new QVBoxLayout(PanelJourn);
    journ->setContentsMargins(3, 3, 3, 3);
    journ->setSpacing(0);
    // The pivot grid over MD, hidden until the first refresh, and the chart area under it.
    DBGrid = new PivotGrid(MD, PanelJourn);
    DBGrid->setObjectName(QStringLiteral("DBGrid"));
    DBGrid->setVisible(false);
    cxGrid = new PivotChartGrid(PanelJourn);
    cxGrid->setObjectName(QStringLiteral("cxGrid"));
    cxGrid->setFixedHeight(286);
    cxGrid->setVisible(false);
    // It is bound to the grid, so the destructor deletes it before DBGrid instead of leaving the
    // order to Qt's clean-up of child objects.
    cxPivotGridChartConnection = new PivotGridChartConnection(*DBGrid, this);
    cxPivotGridChartConnection->setObjectName(QStringLiteral("cxPivotGridChartConnection"));
    cxSplitter = new SplitterBar(cxGrid, PanelJourn);
    cxSplitter->setObjectName(QStringLiteral("cxSplitter"));
    cxSplitter->setVisible(false);
    // Until the first fill shows the grid, its place tells where the packages go and what to press.
    GridHint = new QLabel(PanelJourn);
    GridHint->setObjectName(QStringLiteral("GridHint"));
    GridHint->setAlignment(Qt::AlignCenter);
    GridHint->setWordWrap(true);
    GridHint->setTextFormat(Qt::RichText);
    journ->addWidget(GridHint, 1);
    journ->addWidget(DBGrid, 1);
    journ->addWidget(cxSplitter);
    journ->addWidget(cxGrid);
    journ->addStretch(0);
    clientLayout->addWidget(PanelJourn, 1);

    PanelSpr = new QFrame(client);
    PanelSpr->setObjectName(QStringLiteral("PanelSpr"));
    PanelSpr->setFrameShape(QFrame::NoFrame);
    auto* spr = new QHBoxLayout(PanelSpr);
    spr->setContentsMargins(3, 3, 3, 3);
    spr->setSpacing(0);
    auto* left = new QWidget(PanelSpr);
    left->setObjectName(QStringLiteral("PanelSprLeft"));
    ImageLogo = new QLabel(left);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    ImageLogo->setGeometry(16, 13, 215, 122);
    ImageLogo->setAttribute(Qt::WA_TranslucentBackground);
    LMan = new QLabel(QStringLiteral("Справочник пользователей"), left);
    LMan->setObjectName(QStringLiteral("LMan"));
    LMan->setGeometry(16, 150, 215, 16);
    LMan->setVisible(false);
    MMan = new QPlainTextEdit(left);
    MMan->setObjectName(QStringLiteral("MMan"));
    MMan->setGeometry(16, 168, 215, 120);
    // Hidden, yet it holds the user list: FormCreate fills it from the settings and FormClose
    // writes it back through users().
    MMan->setVisible(false);
    spr->addWidget(left, 1);
    Memo = new QPlainTextEdit(PanelSpr);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setFixedWidth(199);
    Memo->setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    Memo->setVisible(false);
    spr->addWidget(Memo);
    PanelSpr->setVisible(false);
    clientLayout->addWidget(PanelSpr, 1);
    setCentralWidget(client);
}

RibbonItem* TFormMain::item(const QString& name) const { return Ribbon->item(name); }

// folder_ needs its closing slash, which FormCreate adds, because the file name is simply
// appended.
QString TFormMain::settingsPath() const { return folder_ + QLatin1String(settings::kFileName); }

QString TFormMain::importDate() const { return qU(importState_.importDate); }

// Brings the window from built to usable. StartupFlag stays 1 until the end, so changing the
// controls here cannot start a run. The folder is settled first because the skin package, the
// settings file and the default help address are formed from it.
void TFormMain::FormCreate() {
    // 1-2
    StartupFlag = 1;
    DiagramShown = false;
    cxGrid->setVisible(false);
    cxSplitter->setVisible(false);
    Timer1->stop();

    // 3
    if (folder_.isEmpty()) folder_ = QCoreApplication::applicationDirPath();
    if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
    const std::string folder = corePath(folder_);

    // 4: the skin list, then the first skin. A package that cannot be read is reported and the
    // start-up goes on with the design skin, so the close still stores what the window shows.
    const QString skinPath = folder_ + QStringLiteral("Skin.skinres");
    QString skinError;
    skinPackage_ = SkinPackage::read(skinPath, &skinError);
    if (!skinPackage_) {
        showMessage(QStringLiteral("Пакет скинов \"%1\" не прочитан: %2\rПрограмма работает без скинов.")
                        .arg(QDir::toNativeSeparators(skinPath), skinError),
                    kFileErrorCaption, MsgIcon::Error);
    } else {
        const QStringList names = skinPackage_->names();
        for (int i = 0; i < names.size(); ++i) {
            QAction* entry = skinMenu_->addAction(names[i]);
            entry->setCheckable(true);
            skinGroup_->addAction(entry);
            // The position in the menu is the position in the package's name list, which is how
            // BarListSkinsClick finds the skin's name again.
            connect(entry, &QAction::triggered, this, [this, i] {
                selectSkin(i);
                BarListSkinsClick();
            });
        }
    }
    BarListSkinsClick();

    // 5
    DBGrid->ApplyBestFit();

    {
        // 6-12
        ProfileFile ini(corePath(settingsPath()));
        const std::string section = W(settings::kSection);
        std::vector<std::string> users{W(settings::kAdministrator)};
        ini.ReadList(W(settings::kUsersSection), users);
        QStringList lines;
        for (const std::string& user : users) lines.append(qU(user));
        MMan->setPlainText(lines.join(QLatin1Char('\n')));
        importState_.importDate = ini.ReadString(section, W(settings::kImportDate), W(settings::kUnknownDate));
        const std::string startText = ini.ReadString(section, W(settings::kPeriodStart), "");
        const std::string endText = ini.ReadString(section, W(settings::kPeriodEnd), "");
        // An empty or unreadable date becomes nullopt, and the defaults below take its place: 1
        // January 2000 for the start and today for the end.
        const auto start = startText.empty() ? std::nullopt : StrToDate(startText);
        const auto end = endText.empty() ? std::nullopt : StrToDate(endText);
        period1_->setValue(start ? *start : *EncodeDate(2000, 1, 1));
        period2_->setValue(end ? *end : Today());
        helpAddress_ = qU(ini.ReadString(section, W(kHelpAddressKey), ""));
        // Without an address in the settings the button gets the guide in the program's folder as
        // a file URL; RibbonHelpButtonClick checks that such a file exists before opening it.
        if (helpAddress_.isEmpty()) helpAddress_ = QUrl::fromLocalFile(folder_ + QLatin1String(kGuideFile)).toString();
        // the threads of the data path; without a valid number, one per core
        SetThreadCount(ThreadCountFromText(ini.ReadString(section, W(settings::kThreads), "")));
        Ribbon->setHelpButton(HelpButtonIcon(), QStringLiteral("Открыть сайт разработчика"), helpAddress_);
        readRemembered(ini);
    }
    // the view shown when the window closed last; an unattended run shows nobody a view
    if (!startView_.isEmpty() && argCount_ != 1) {
        // The name of a view that does not open is dropped, so it does not pass for the one shown.
        if (!openView(startView_)) currentView_.clear();
    }

    // 13
    InfoPanel1->setText(importDate());
    GridHint->setText(gridHintText());

    // 14
    store_ = std::make_unique<Store>();
    calc_ = std::make_unique<CalcState>();
    importState_.folder = folder;
    importState_.argCount = argCount_;
    // The import state gets the address of the unique_ptr, not of the Store, so it sees whichever
    // Store the pointer holds at the time, and null after FormClose.
    importState_.store = &store_;

    // 15-16
    StartupFlag = 0;
    // Comes after the flag is cleared, because BarLBDocCopyClick returns at once while it is 1.
    // The call only arms the timer, so the run starts from the event loop, when the window is
    // complete.
    if (argCount_ == 1) BarLBDocCopyClick();
}

// Writes the settings, then releases calc_ and store_ even if the writing failed; after that the
// import and refresh methods return without doing anything. closeEvent uses closed_ to call it
// once.
bool TFormMain::FormClose() {
    bool written = true;
    {
        ProfileFile ini(corePath(settingsPath()));
        std::vector<std::string> lines;
        for (const QString& user : users()) lines.push_back(qW(user));
        // The write stands before "&& written", so it is carried out even after an earlier
        // failure. With the operands the other way round, one failed write would skip the rest.
        written = ini.WriteList(W(settings::kUsersSection), lines) && written;
        const std::string section = W(settings::kSection);
        // An emptied editor stores an empty value, which reads back as the default.
        auto dateText = [](std::optional<double> value) { return value ? DateToStr(*value) : std::string(); };
        written = ini.WriteString(section, W(settings::kPeriodStart), dateText(period1_->value())) && written;
        written = ini.WriteString(section, W(settings::kPeriodEnd), dateText(period2_->value())) && written;
        written = writeRemembered(ini) && written;
    }
    if (!written)
        showMessage(QStringLiteral("Не удалось записать файл настроек \"%1\".\rПериод и список пользователей не сохранены.")
                        .arg(QDir::toNativeSeparators(settingsPath())),
                    kFileErrorCaption, MsgIcon::Error);
    calc_.reset();
    store_.reset();
    return written;
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shownOnce_ = true;
    // A spontaneous event comes from the window system, as when a minimised window is restored;
    // the colours are then already in place.
    if (!event->spontaneous()) FormShow();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // ending_ is set when an unattended run quits, closed_ once the settings have been stored; in
    // either case the window closes without a call of FormClose here.
    if (ending_ || closed_) {
        event->accept();
        return;
    }
    if (busy_) {
        // The run's own stack still uses the store; the window closes when the run is over.
        closePending_ = true;
        event->ignore();
        return;
    }
    if (!takeTypedPeriod()) {
        event->ignore();  // the editor shows the date that a second close stores
        return;
    }
    // An armed timer could otherwise fire after FormClose has released the store.
    Timer1->stop();
    FormClose();
    closed_ = true;
    event->accept();
}

// Commits the text still being typed in the date editors, wherever they are shown in the window.
// The first refusal stops the loop and returns false; the callers then drop their command, so a
// run or an export does not start from a date that was just refused.
bool TFormMain::takeTypedPeriod() {
    for (DateEdit* editor : findChildren<DateEdit*>())
        if (editor->typing() && !editor->commitText()) return false;
    return true;
}

// Colours both pages, the log, the logo and the hint from the ribbon's form colour, or from the
// skin's ribbon colour when there is none. BarListSkinsClick calls it too, since these colours are
// computed once and do not follow a change of skin.
void TFormMain::FormShow() {
    QColor colour = Ribbon->formColor();
    if (!colour.isValid()) colour = currentSkin_.ribbon;
    pagesColor_ = colour;
    const QString name = colour.name();
    PanelJourn->setStyleSheet(QStringLiteral("#PanelJourn { background-color: %1; }").arg(name));
    PanelSpr->setStyleSheet(QStringLiteral("#PanelSpr { background-color: %1; }").arg(name));
    // the log window's grey text, and the logo's words, readable on the pages' colour
    const QColor grey = ReadableGrey(QColor(0x80, 0x80, 0x80), colour);
    Memo->setStyleSheet(QStringLiteral("QPlainTextEdit#Memo { background-color: %1; color: %2; }").arg(name, grey.name()));
    ImageLogo->setPixmap(LogoPicture(colour, palette().color(QPalette::WindowText)));
    // the hint takes the skin's text colour, which the pages' own style sheet does not pass on to it
    GridHint->setStyleSheet(QStringLiteral("QLabel#GridHint { font-size: 10pt; color: %1; }")
                                .arg(currentSkin_.palette.color(QPalette::WindowText).name()));
}

// ---- run control ----

void TFormMain::PS(std::string_view text1251) { PS(qU(text1251)); }

// The pending log goes first, so its lines stand in the log before the status that follows them.
// processEvents lets the text be painted during a run; it also lets other handlers in, so a caller
// must be ready for clicks and a close request here.
void TFormMain::PS(const QString& text) {
    flushLog();
    InfoPanel0->setText(text);
    echo(text);
    QCoreApplication::processEvents();
}

void TFormMain::log(const QString& line) {
    echo(line);
    // During a run the lines are collected and added together at the next flushLog: three lines
    // logged between two status texts cost one update of the log window, not three. The echo above
    // is immediate.
    if (busy_) {
        pendingLog_.append(line);
        return;
    }
    Memo->appendPlainText(line);
}

void TFormMain::flushLog() {
    if (pendingLog_.isEmpty()) return;
    Memo->appendPlainText(pendingLog_.join(QLatin1Char('\n')));
    pendingLog_.clear();
}

void TFormMain::echo(const QString& line) const {
    if (!echo_) return;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// Stopping and starting renews the wait, so several requests within 10 ms end in one run.
void TFormMain::armTimer() {
    Timer1->stop();
    Timer1->setInterval(kRunDelayMs);
    Timer1->start();
}

// Only requests the run: it starts 10 ms later from the timer, after the click has been handled. A
// date that is refused cancels the request.
void TFormMain::BarLBDocCopyClick() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    host_->setCursor(Cursor::HourGlass);
    armTimer();
    host_->setCursor(Cursor::Default);
}

void TFormMain::CSearchChange() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    armTimer();
}

void TFormMain::Timer1Timer() {
    if (StartupFlag == 1) return;
    Timer1->stop();
    if (busy_) {
        // A run is pumping messages: the request waits for its end.
        runPending_ = true;
        return;
    }
    performRun();
}

// Imports the packages, then refreshes the grid, as one guarded step: an exception in the import
// skips the refresh. busy_ is cleared before flushLog and before afterJob, which may arm the next
// run.
void TFormMain::performRun() {
    busy_ = true;
    const bool completed = guarded([this] {
        BarLBSpravExitClick(Origin::RunTimer);
        OLAPRefresh(Origin::RunTimer);
    });
    busy_ = false;
    flushLog();
    ++runsPerformed_;
    if (completed) noDataHint();
    // An unattended run ends the program. One that ended in an error stays open with its message, unless
    // nobody can answer it (no screen): then, its message printed, it ends with status 1. So does a run whose
    // import could not be kept (the store files or the import date not written, or the store held by
    // another program past the wait): a scheduled task must not take that for a success.
    if (argCount_ == 1 && (completed || nobodyToAnswer())) {
        // A completed run with the outcome NoPackages quits with 0, a completed run with Busy
        // quits with 1, and a run stopped by an error quits with 1 whatever the outcome.
        const ImportOutcome outcome = importState_.outcome;
        const bool kept = outcome != ImportOutcome::SaveFailed && outcome != ImportOutcome::Busy &&
                          outcome != ImportOutcome::SettingsNotSaved;
        // Makes closeEvent accept at once, without FormClose writing the period and the users.
        ending_ = true;
        Timer1->stop();
        quitRequest(completed && kept ? 0 : 1);
        return;
    }
    afterJob();
}

// Settles what was asked for while busy_ was set. A close wins and cancels the rest. If an import
// and a run both wait, the import is posted at once and the run 10 ms later; a timer that fires
// during that import sets runPending_ again, so the run follows it. The zero timers start a job
// from the event loop instead of inside the one just ended.
void TFormMain::afterJob() {
    if (closePending_) {
        closePending_ = false;
        runPending_ = importPending_ = false;
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    if (importPending_) {
        importPending_ = false;
        QTimer::singleShot(0, this, &TFormMain::BarLBSpravExitCommand);
    }
    if (runPending_) {
        runPending_ = false;
        armTimer();
    }
}

// The import alone, without the refresh that a timed run adds. A click during a job is remembered
// once, however often it is repeated.
void TFormMain::BarLBSpravExitCommand() {
    if (busy_) {
        importPending_ = true;
        return;
    }
    busy_ = true;
    guarded([this] { BarLBSpravExitClick(Origin::ImportCommand); });
    busy_ = false;
    flushLog();
    afterJob();
}

// The kv:: prefix picks the core's free function of the same name; without it the lookup would
// find this method. After FormClose there is no store and nothing happens.
void TFormMain::BarLBSpravExitClick(Origin origin) {
    if (!store_) return;
    importState_.argCount = argCount_;
    kv::BarLBSpravExitClick(*host_, importState_, origin);
}

void TFormMain::OLAPRefresh(Origin) {
    if (!store_ || !calc_) return;
    olap::OLAPRefresh(*host_, importState_.folder, *store_, *calc_, MD, host_.get());
}

// Runs a step and turns its exception into a message and the result false, so that it does not
// travel on into Qt's event loop. In performRun busy_ is still set while the box is open, so a
// click or a close made meanwhile waits for afterJob.
bool TFormMain::guarded(const std::function<void()>& step) {
    QString error;
    try {
        step();
        return true;
    } catch (const RunError& e) {
        error = qU(e.text);
    } catch (const DictionaryFull& e) {
        error = qU(DictionaryFullText(e));
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    showMessage(error, {}, MsgIcon::Error);
    return false;
}

// The label shows rich text, so the folder name is escaped: the ampersand in a folder "A&B" would
// otherwise be read as markup.
QString TFormMain::gridHintText() const {
    return QStringLiteral(
               "<p style=\"font-size:14pt\"><b>Данных для анализа пока нет</b></p>"
               "<p>Выгрузите из 1С пакеты \"A.txt\" и \"B.txt\" (или \"A1.txt\" и \"A2.txt\") в папку программы<br>"
               "<b>%1</b></p>"
               "<p>и нажмите \"Рассчитать OLAP\": пакеты будут загружены, себестоимость рассчитана,<br>"
               "а выручка, себестоимость и рентабельность появятся здесь.</p>"
               "<p>Как работать с программой, рассказывает руководство пользователя: кнопка справки справа "
               "вверху окна.</p>")
        .arg(QDir::toNativeSeparators(folder_).toHtmlEscaped());
}

void TFormMain::noDataHint() {
    // After the boxes that say there is neither a store nor data, once in the program's life: where the
    // packages belong.
    if (noDataHintShown_ || importState_.outcome != ImportOutcome::NoPackages || !store_ || !store_->table.empty())
        return;
    noDataHintShown_ = true;
    showMessage(QStringLiteral("Пакеты 1С не найдены. Выгрузите из 1С пакеты \"A.txt\" и \"B.txt\" (или \"A1.txt\" "
                               "и \"A2.txt\") в папку программы:\r%1\rи снова нажмите \"Рассчитать OLAP\".")
                    .arg(QDir::toNativeSeparators(folder_)),
                {}, MsgIcon::Information);
}

// The variable counts by being set, even to an empty value. A messageBox function can answer, so
// with one set the result is false.
bool TFormMain::nobodyToAnswer() {
    return !messageBox && (onScreenlessPlatform() || qEnvironmentVariableIsSet("KALVERA_NO_DIALOGS"));
}

// Tries three ways in order: the messageBox function, standard error when nobody can answer, and a
// modal box. The log is flushed first so that it is up to date behind the box. A Yes/No box closed
// in another way than with Yes counts as No.
MsgResult TFormMain::showMessage(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons) {
    flushLog();
    MessageRequest request{messageLines(text), caption.isEmpty() ? kTitle : caption, icon, buttons, this};
    if (messageBox) return messageBox(request);
    if (nobodyToAnswer()) {
        // Nobody can answer: the text goes to standard error, a question is answered No.
        std::fprintf(stderr, "[%s] %s\n", request.caption.toUtf8().constData(), request.text.toUtf8().constData());
        std::fflush(stderr);
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::No;
    }
    const std::unique_ptr<QMessageBox> box = CreateMessageBox(request);
    const int answer = box->exec();
    if (buttons == MsgButtons::Ok) return MsgResult::Ok;
    return answer == QMessageBox::Yes ? MsgResult::Yes : MsgResult::No;
}

// The caller owns the box and must destroy it while its parent, the request's form, still exists.
std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& request) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case MsgIcon::Error: icon = QMessageBox::Critical; break;
    case MsgIcon::Warning: icon = QMessageBox::Warning; break;
    case MsgIcon::Information: icon = QMessageBox::Information; break;
    case MsgIcon::Question: icon = QMessageBox::Question; break;
    case MsgIcon::None: break;
    }
    const QMessageBox::StandardButtons buttons =
        request.buttons == MsgButtons::Ok ? QMessageBox::Ok : (QMessageBox::Yes | QMessageBox::No);
    return std::make_unique<QMessageBox>(icon, request.caption, request.text, buttons, request.form);
}

// ---- controls ----

std::optional<double> TFormMain::periodValue(Period which) const {
    return (which == Period::Start ? period1_ : period2_)->value();
}

void TFormMain::setPeriod(Period which, std::optional<double> value) {
    (which == Period::Start ? period1_ : period2_)->setValue(value);
}

static const char* checkName(Check box) {
    switch (box) {
    case Check::NoNDS: return "CNoNDS";
    case Check::FormatDisplay: return "CFormatDisplay";
    case Check::DopRaschod: return "CDopRaschod";
    }
    return "";
}

// Looks the action up by name at the first call and keeps it under the enum's number, so later
// calls skip the lookup. The first call must come after buildRibbon, which adds the items; at()
// throws for a number beyond the table.
QAction* TFormMain::checkAction(Check box) const {
    QAction*& action = checkActions_.at(static_cast<size_t>(box));
    if (!action) action = item(QLatin1String(checkName(box)))->action();
    return action;
}

bool TFormMain::isChecked(Check box) const { return checkAction(box)->isChecked(); }

void TFormMain::setChecked(Check box, bool on) { checkAction(box)->setChecked(on); }

QStringList TFormMain::users() const {
    const QString text = MMan->toPlainText();
    // Splitting an empty text would give a list with one empty name, not an empty list.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// isHidden tells the log's own setting even while its page is not shown, where isVisible would be
// false in any case. The handler turns the state over instead of reading the check box;
// buildRibbon and buildPages start both off.
void TFormMain::CLogWindowChange() { Memo->setVisible(Memo->isHidden()); }

void TFormMain::BarLBDiagramClick() {
    if (StartupFlag == 1) return;
    host_->setCursor(Cursor::HourGlass);
    DiagramShown = !DiagramShown;
    cxGrid->setVisible(DiagramShown);
    cxSplitter->setVisible(DiagramShown);
    cxPivotGridChartConnection->setGridChartView(DiagramShown ? cxGrid->view() : nullptr);
    host_->setCursor(Cursor::Default);
}

void TFormMain::setFilterFieldsShown(bool shown) { DBGrid->setFilterFieldsVisible(shown); }

void TFormMain::BarBShowClick() {
    // The flag still holds the old state here: when it is true the fields are hidden, so true is
    // passed to show them, and then the flag turns false.
    setFilterFieldsShown(FilterFieldsHidden);
    FilterFieldsHidden = !FilterFieldsHidden;
}

void TFormMain::BarBSaveAllClick() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    RunExport(*DBGrid, FilterFieldsHidden, *exportActions);
}

bool TFormMain::reportShown() {
    // isHidden, not isVisible: on the settings page the grid is out of sight, but its report can
    // still be printed.
    if (!DBGrid->isHidden()) return true;  // the first fill shows the grid
    showMessage(QStringLiteral("Отчета еще нет: сначала выполните «Рассчитать OLAP»."), {}, MsgIcon::Information);
    return false;
}

// Keeps the period and the totals as they were when the fill showed the report. If the user then
// changes the dates without a new run, a print still carries the earlier period. An emptied date
// appears as "…".
void TFormMain::noteReportShown(const QString& totals) {
    auto date = [](std::optional<double> value) { return value ? qU(DateToStr(*value)) : QStringLiteral("…"); };
    reportPeriod_ = QStringLiteral("Период: с %1 по %2").arg(date(period1_->value()), date(period2_->value()));
    reportTotals_ = totals;
}

ReportPageHeader TFormMain::reportPageHeader() const {
    ReportPageHeader header;
    header.period = reportPeriod_;
    header.totals = reportTotals_;
    return header;
}

void TFormMain::BarBPrintClick() {
    if (StartupFlag == 1 || !reportShown()) return;
    RunPrint(*DBGrid, reportPageHeader(), *printActions);
    PS(reportTotals_);  // back from the page counts
}

void TFormMain::BarBPdfClick() {
    if (StartupFlag == 1 || !reportShown()) return;
    RunPdfExport(*DBGrid, reportPageHeader(), *printActions);
    PS(reportTotals_);
}

// Swaps the pages before the ribbon changes its tab. During start-up the change is refused, so the
// page and the tab stay together.
void TFormMain::RibbonTabChanging(const QString& newTab, bool& allow) {
    if (StartupFlag == 1) {
        allow = false;
        return;
    }
    if (newTab == QLatin1String("RibbonTab1")) {
        PanelJourn->show();
        PanelSpr->hide();
        Ribbon->setMinimized(false);
    } else if (newTab == QLatin1String("RibbonTab3")) {
        PanelJourn->hide();
        PanelSpr->show();
    }
}

void TFormMain::RibbonTabChanged(const QString& tab) {
    if (StartupFlag == 1) return;
    Ribbon->setMinimized(tab != QLatin1String("RibbonTab3"));
}

// Rewords the error and leaves error true, so commitText still refuses the text. The comparison
// leaves alone a text that is no longer the editor's standard one.
void TFormMain::DataJournal1PropertiesValidate(QString& errorText, bool& error) {
    if (error && errorText == QLatin1String(DateEdit::kInvalidValue)) errorText = kInvalidDate;
}

void TFormMain::RibbonHelpButtonClick() {
    const QUrl address(helpAddress_);
    // A file address is tested here; other addresses, such as a web page, go to the opener as they
    // are.
    if (address.isLocalFile() && !QFile::exists(address.toLocalFile())) {
        showMessage(QStringLiteral("Руководство пользователя \"%1\" не найдено.")
                        .arg(QDir::toNativeSeparators(address.toLocalFile())),
                    kFileErrorCaption, MsgIcon::Error);
        return;
    }
    if (urlOpener) urlOpener(address);
}

// ---- skins ----

QStringList TFormMain::skinNames() const { return skinPackage_ ? skinPackage_->names() : QStringList(); }

// Remembers the index and ticks its menu entry. setChecked does not emit triggered, so the entry's
// handler is not called from here. BarListSkinsClick uses the index as a position in skinNames(),
// so it must lie within that list.
void TFormMain::selectSkin(int index) {
    selectedSkin_ = index;
    const QList<QAction*> entries = skinGroup_->actions();
    if (index >= 0 && index < entries.size()) entries[index]->setChecked(true);
}

// Applies the selected skin, or the first one if none was chosen yet. Without a readable package
// it returns early and the design skin stays. The scheme is registered before setColorScheme asks
// for it by name, and FormShow comes last because it takes its colours from the ribbon and
// currentSkin_.
void TFormMain::BarListSkinsClick() {
    const QStringList names = skinNames();
    if (names.isEmpty()) return;
    if (selectedSkin_ < 0) selectSkin(0);
    const QString name = names[selectedSkin_];
    item(QStringLiteral("BarListSkins"))->action()->setText(QStringLiteral("Скин \"") + name + QLatin1Char('"'));
    if (const auto skin = skinPackage_->load(name)) {
        applySkin(*skin);
        Ribbon->registerScheme(name, skin->ribbon);
    }
    Ribbon->setColorScheme(name);
    FormShow();
}

void TFormMain::applySkin(const Skin& skin) {
    // FormShow reads this copy later, when the skin passed in may be gone.
    currentSkin_ = skin;
    // The whole program takes the skin's colours: the widgets under the window's style sheet, its
    // dialogs, menus and tooltips. A palette of the window's own would not do: the style sheet keeps the
    // first one it saw and gives it back at every change of the sheet.
    QApplication::setPalette(skin.palette);
    setStyleSheet(skin.styleSheet);
}

}  // namespace kv::app
