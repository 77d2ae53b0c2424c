// The main window TFormMain: how it is put together (the ribbon's place, the two pages with the grid and
// the chart, the status bar), the switching between the pages, and the help button. Its other concerns
// have files of their own: formmain_ribbon.cpp (the commands), formmain_run.cpp (the run control),
// formmain_startup.cpp and formmain_close.cpp, formmain_settings.cpp (Kalvera.ini), formmain_controls.cpp
// (the period editors and check boxes), formmain_messages.cpp, formmain_reports.cpp (the commands on the
// report shown), formmain_skins.cpp and formmain_views.cpp.
#include "app/formmain.h"

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/application.h"
#include "app/comparecontrol.h"
#include "app/dateedit.h"
#include "app/formmain_internal.h"
#include "app/icons.h"
#include "app/pivot/export.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/print.h"
#include "app/ribbon.h"
#include "app/splitterbar.h"
#include "app/statuspanel.h"
#include "app/views.h"
#include "app/windowhost.h"
#include "olap/compare.h"
#include "olap/fill.h"

namespace kv::app {

// Empty by default, and then showMessage uses a message box or standard error. A function set here
// receives each request instead, and nobodyToAnswer is false while it is set.
TFormMain::MessageBoxFunction TFormMain::messageBox;
TFormMain::UrlOpener TFormMain::urlOpener = [](const QUrl& url) { QDesktopServices::openUrl(url); };
TFormMain::QuitRequest TFormMain::quitRequest = [](int status) {
    // exit, not quit: quit would close the window and so run its close handler.
    QMetaObject::invokeMethod(qApp, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
};

TFormMain::TFormMain(const QStringList& arguments, const QString& folder, QWidget* parent)
    : QMainWindow(parent), argCount_(static_cast<int>(arguments.size())), host_(std::make_unique<WindowHost>(*this)) {
    // the one argument of an unattended run may say what to compare the period with
    if (argCount_ == 1 && arguments[0].startsWith(QLatin1String("--compare="))) {
        const QString what = arguments[0].mid(10);
        argumentCompare_ = olap::ParseComparison(what.toStdString());
        if (!argumentCompare_) badCompareArgument_ = what;
    }
    folder_ = folder;
    if (folder_.isEmpty()) folder_ = qEnvironmentVariable("KALVERA_FOLDER");
    echo_ = onScreenlessPlatform() && argCount_ == 1;
    if (echo_) console_ = std::make_unique<os::ConsoleLog>(os::Stream::Error);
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
    exportActions->askReplace = [this](const QString& file) {
        return showMessage(ReplaceQuestion(file), QStringLiteral("Запись файла"), MsgIcon::Question,
                           MsgButtons::YesNo) == MsgResult::Yes;
    };
    exportActions->reportError = [this](const QString& text) {
        showMessage(text, QStringLiteral("Ошибка файла"), MsgIcon::Error);
    };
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
    // a logout may end the program without closing the window: what a close keeps is written then
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { sessionEnding(); }, Qt::DirectConnection);
#endif
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { sessionEnding(); }, Qt::DirectConnection);
    FormCreate();
}

TFormMain::~TFormMain() {
    Timer1->stop();
    // the grid's engine listens to MD, a member: both go before MD does
    delete cxPivotGridChartConnection;
    delete DBGrid;
}

IHost& TFormMain::host() { return *host_; }

// Tab and Shift+Tab: the ribbon's commands in their order on screen, then the page shown (the grid, the
// users and the log window), and round again. Only what is shown and enabled is reached.
bool TFormMain::focusNextPrevChild(bool next) {
    QList<QWidget*> chain = Ribbon->tabChain();
    chain << DBGrid << MMan << Memo;
    chain.erase(std::remove_if(chain.begin(), chain.end(),
                               [](QWidget* w) { return !w->isVisible() || !w->isEnabled(); }),
                chain.end());
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < chain.size() && at < 0; ++i)
        if (chain[i] == focus || chain[i]->isAncestorOf(focus) || chain[i]->focusProxy() == focus) at = i;
    if (chain.isEmpty() || at < 0) return QMainWindow::focusNextPrevChild(next);
    const qsizetype to = (at + (next ? 1 : chain.size() - 1)) % chain.size();
    chain[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void TFormMain::buildWindow() {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(kTitle);
    setWindowIcon(WindowIcon());
    resize(1030, 791);
    setFont(WindowFont());
    buildRibbon();
    buildPages();
    // the tooltip of "Сравнить с" names the period the next run compares with
    for (DateValue* end : {period1_, period2_}) connect(end, &DateValue::changed, this, &TFormMain::showComparePeriod);
    connect(compare_, &CompareChoice::changed, this, &TFormMain::showComparePeriod);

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

    const Skin& design = DesignSkin();
    Ribbon->registerScheme(design.name, design.ribbon);
    Ribbon->setColorScheme(QLatin1String(kDesignSkinName));
    applySkin(design);
}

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
    cxGrid->setFixedHeight(kDesignChartHeight);
    cxGrid->setVisible(false);
    cxPivotGridChartConnection = new PivotGridChartConnection(*DBGrid, this);
    cxPivotGridChartConnection->setObjectName(QStringLiteral("cxPivotGridChartConnection"));
    cxSplitter = new SplitterBar(cxGrid, [this](int height) { setChartHeight(height); }, PanelJourn);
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
    MMan->setVisible(false);
    // the logo's column on the left; the log window takes the rest of the page, so that its lines do not wrap
    left->setFixedWidth(250);
    spr->addWidget(left);
    Memo = new QPlainTextEdit(PanelSpr);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setMinimumWidth(199);
    Memo->setFont(WindowFont());
    Memo->setVisible(false);
    spr->addWidget(Memo, 1);
    PanelSpr->setVisible(false);
    clientLayout->addWidget(PanelSpr, 1);
    setCentralWidget(client);
}

RibbonItem* TFormMain::item(const QString& name) const { return Ribbon->item(name); }

QString TFormMain::importDate() const { return qU(importState_.importDate); }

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

void TFormMain::RibbonHelpButtonClick() {
    const QUrl address(helpAddress_);
    // The address comes from a settings file that every user of a shared folder may write: only a web
    // address, or the program's own guide beside it, is opened; anything else (a program on a share, a
    // file address, a bare path) could start a program on the next user's click.
    const QUrl guide = QUrl::fromLocalFile(folder_ + QLatin1String(kGuideFile));
    const QString scheme = address.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !address.host().isEmpty();
    const bool ownGuide = address.isLocalFile() && QDir::cleanPath(address.toLocalFile()) == QDir::cleanPath(guide.toLocalFile());
    if (!web && !ownGuide) {
        showMessage(QStringLiteral("Адрес справки \"%1\" из файла настроек не открыт: открываются только адреса http:// "
                                   "и https:// и руководство пользователя рядом с программой.")
                        .arg(helpAddress_),
                    {}, MsgIcon::Warning);
        return;
    }
    if (ownGuide && !QFile::exists(address.toLocalFile())) {
        showMessage(QStringLiteral("Руководство пользователя \"%1\" не найдено.")
                        .arg(QDir::toNativeSeparators(address.toLocalFile())),
                    kFileErrorCaption, MsgIcon::Error);
        return;
    }
    if (urlOpener) urlOpener(address);
}

std::string TFormMain::coreFolder() const {
    return folder_.toStdString();  // UTF-8, as the core takes paths on every system
}

}  // namespace kv::app
