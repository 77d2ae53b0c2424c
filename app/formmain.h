#pragma once
// The main window: the ribbon, the analysis and settings pages, the status bar, the run control, the
// start-up and close, and the skins. The work itself lives in the core; the window owns the state and
// forwards to it.
//
// Its files: formmain.cpp (how the window is put together) and one file per concern beside it, named
// formmain_<concern>.cpp; the core reaches the window through WindowHost (windowhost.h).

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/skins.h"
#include "calc/calculate.h"
#include "import/importrun.h"
#include "olap/memdata.h"
#include "olap/view.h"
#include "platform/console_log.h"
#include "store/host.h"
#include "store/store.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QMessageBox;
class QPlainTextEdit;
class QStatusBar;
class QTimer;

namespace kv {
class ProfileFile;
}

namespace kv::app {

class CompareChoice;
class DateEdit;
class DateValue;
class PivotChartGrid;
class PivotGrid;
class PivotGridChartConnection;
struct ExportActions;
struct PrintActions;
struct ReportPageHeader;
struct ViewActions;
class Ribbon;
class RibbonItem;
class ServerWindow;
class StatusPanel;
class WindowHost;

// One message box as the window would show it (texts in UTF-8).
struct MessageRequest {
    QString text, caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    class TFormMain* form = nullptr;
};

// The message box the window shows for a request, owned by the request's window.
std::unique_ptr<QMessageBox> CreateMessageBox(const MessageRequest& request);

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // arguments: the command-line arguments without the program name; only their number counts.
    // folder: the program folder; empty means KALVERA_FOLDER when set, else the executable's folder.
    explicit TFormMain(const QStringList& arguments, const QString& folder = {}, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Replaces every message box (tests, or a caller that answers for the user).
    using MessageBoxFunction = std::function<MsgResult(const MessageRequest&)>;
    static MessageBoxFunction messageBox;
    // Opens a web address or a file with its default handler.
    using UrlOpener = std::function<void(const QUrl&)>;
    static UrlOpener urlOpener;
    // Ends the program after an unattended run with the given exit status: the message loop stops, the
    // window's close handler does not run.
    using QuitRequest = std::function<void(int status)>;
    static QuitRequest quitRequest;

    // The host through which the core reaches this window.
    IHost& host();

    // Part of the run control.
    int StartupFlag = 0;
    bool DiagramShown = false;
    bool FilterFieldsHidden = false;
    QTimer* Timer1 = nullptr;
    void PS(std::string_view text1251);
    void PS(const QString& text);
    // PS of a step of a long stage at `percent` of it: shown as any status text; the echo of a run without
    // a screen keeps one line per whole percent.
    void PSProgress(const QString& text, int percent);

    // The program folder, ending with a separator.
    const QString& folder() const { return folder_; }
    int argumentCount() const { return argCount_; }
    bool unattended() const { return argCount_ == 1; }
    // Nobody can answer a message box: no screen (or dialogs turned off) and no one answering for the user.
    static bool nobodyToAnswer();
    // An analysis run or an import command is being performed.
    bool busy() const { return busy_; }
    int runsPerformed() const { return runsPerformed_; }
    QString importDate() const;
    QString helpAddress() const { return helpAddress_; }
    // The look the window draws with now, and the skin package read at start-up (none when unreadable).
    const Skin& currentSkin() const { return currentSkin_; }
    const std::optional<SkinPackage>& skinPackage() const { return skinPackage_; }
    QStringList skinNames() const;
    // The selected entry of the skin list; -1 when none.
    int selectedSkin() const { return selectedSkin_; }
    QColor pagesColor() const { return pagesColor_; }

    // The period editors' values and the check boxes, as the core reads them.
    std::optional<double> periodValue(Period which) const;
    // "Сравнить с": what the period is compared with (the fill loads that period beside it).
    Comparison comparison() const;
    void setComparison(const Comparison& comparison);
    // Asks for the period given of "Сравнить с…" (the dialog); nullopt when cancelled. Tests replace it.
    std::function<std::optional<Comparison>(const Comparison& current)> askComparePeriod;
    bool isChecked(Check box) const;
    void setChecked(Check box, bool on);
    void setPeriod(Period which, std::optional<double> value);
    QStringList users() const;

    kv::app::Ribbon* ribbon() const { return Ribbon; }
    DateEdit* dataJournal(Period which) const { return which == Period::Start ? DataJournal1 : DataJournal2; }
    RibbonItem* item(const QString& name) const;

    // Store, calculation and data set of the window.
    Store* store() const { return store_.get(); }
    CalcState* calcState() const { return calc_.get(); }
    olap::TMemData& dataSet() { return MD; }
    // The pivot grid, the chart area under it and the connection that feeds the chart.
    PivotGrid* pivotGrid() const { return DBGrid; }
    PivotChartGrid* chartGrid() const { return cxGrid; }
    PivotGridChartConnection* chartConnection() const { return cxPivotGridChartConnection; }
    // What the export command asks of the user and of the system (the save dialog, the question, the
    // opening of the written file); tests replace it.
    std::unique_ptr<ExportActions> exportActions;
    // What "Печать..." and "Экспорт в PDF..." ask of the user and of the system; tests replace it.
    std::unique_ptr<PrintActions> printActions;
    // The head of the printed pages: the period and the totals line of the last analysis shown.
    ReportPageHeader reportPageHeader() const;

public slots:
    void BarLBDocCopyClick();
    void Timer1Timer();
    void CLogWindowChange();
    void BarLBDiagramClick();
    void BarBShowClick();
    void BarBSaveAllClick();
    void BarBPrintClick();
    void BarBPdfClick();
    void CSearchChange();
    void BarListSkinsClick();
    void RibbonHelpButtonClick();
    // The command "Импорт всех пакетов".
    void BarLBSpravExitCommand();
    void FormShow();
    // The group "Отчеты": "Сохранить вид…", "Открыть вид…", "Вид по умолчанию".
    void BarBSaveViewClick();
    void BarBOpenViewClick();
    void BarBDefaultViewClick();

public:
    // Saved views of the folder "Отчеты". The view shown now: the one opened or saved last; empty for the
    // default layout.
    QString currentView() const { return currentView_; }
    // The grid's layout, its filter header area and the chart as a view.
    olap::PivotView captureView() const;
    // Writes the view under a name; false after a message when it was not written.
    bool saveView(const QString& name);
    // Opens a saved view; false after a message when there is nothing to open. What the view leaves out is
    // said in a message, the rest opened.
    bool openView(const QString& name);
    // The design layout of the grid ("Вид по умолчанию"), its filter header area shown and the chart hidden.
    void defaultView();
    // The chart area's height asked for (it is given as much of it as leaves the grid half the window).
    int chartHeight() const { return chartHeight_; }
    static constexpr int kDesignChartHeight = 286;
    static constexpr int kMinChartHeight = 30;
    // The diagram the chart returns to after every fill: the view's, or the first one.
    olap::ViewDiagram viewDiagram() const { return viewDiagram_; }
    // What the view commands ask of the user (their dialogs); tests replace it.
    std::unique_ptr<ViewActions> viewActions;
    // Shows the window at start: where and as large as it was when it closed last, else maximised.
    void showAtStart();
    // The user whose working layout the window keeps at close and shows at start: the system's login name.
    static QString WindowUser();
    // A view was renamed (to empty: deleted) in the open dialog; the view shown now follows its name.
    void viewRenamed(const QString& from, const QString& to);

    // The analysis on a server (the group "Сервер"; a build without the server part has none): the window
    // "Анализ на сервере" (made by its command; null before), the publication of the folder, the settings.
    ServerWindow* serverWindow() const;
    void BarBServerAnalysisClick();
    void BarBPublishClick();
    void BarBServerSettingsClick();

    // The two steps of an analysis run.
    virtual void BarLBSpravExitClick(Origin origin);
    virtual void OLAPRefresh(Origin origin);

    void RibbonTabChanging(const QString& newTab, bool& allow);
    void RibbonTabChanged(const QString& tab);
    void DataJournal1PropertiesValidate(QString& errorText, bool& error);

    // A message box of the window; answered by messageBox when set, printed to standard error on a
    // platform without a screen.
    MsgResult showMessage(const QString& text, const QString& caption = {}, MsgIcon icon = MsgIcon::None,
                          MsgButtons buttons = MsgButtons::Ok);
    void log(const QString& line);
    // The log lines held back during a job go to the log window, all in one go.
    void flushLog();

protected:
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowHost;
    void buildWindow();
    void buildRibbon();
    void buildPages();
    void addServerCommands();
    void FormCreate();
    bool FormClose();
    // What a close keeps: the settings file and the working layout; false after a message when some of it
    // was not written.
    bool keepState();
    // The session ends (a logout): what a close keeps is written, unless the window closed already.
    void sessionEnding();
    // At start: the working layout the user's window closed with; false when there is none.
    bool openWorkingView();
    // Takes what was typed into the period editors before a command reads the period: a date typed
    // counts already; a text that is no date is refused with "Ошибка ввода даты", and the command stops.
    bool takeTypedPeriod();
    void armTimer();
    // What the grid's place says until a fill shows the grid: where the packages go and what to press,
    // with a store that "Рассчитать OLAP" shows it, after a run that found no packages that it found none.
    QString gridHintText() const;
    void updateGridHint();
    // After a run: whether it found neither packages nor a store, for the hint.
    void noteNoPackages();
    // The chart area under the grid: shown while the chart is on and the grid shows a report.
    void showChartArea();
    // The chart area's height: the one asked for (the splitter, a view), within what leaves the grid at
    // least half the window's height.
    void setChartHeight(int height);
    void applyChartHeight();
    int chartHeight_ = kDesignChartHeight;
    void performRun();
    void afterJob();
    void selectSkin(int index);
    void applySkin(const Skin& skin);
    // Runs a step of the core; an error that escapes it is shown as the default error message.
    bool guarded(const std::function<void()>& step);
    void setFilterFieldsShown(bool shown);
    // The commands on the report as shown; false (with a notice) before an analysis has filled the grid.
    bool reportShown();
    // After a fill: the period it covered and its totals line become the head of the printed pages.
    void noteReportShown(const QString& totals);
    void echo(const QString& line) const;
    // A box of the program's own, beyond the specified ones: shown to a user at work; an unattended run,
    // which nobody may be watching, writes it to the log instead of waiting.
    void notice(const QString& text, const QString& caption, MsgIcon icon);
    // The exit status of an unattended run that ended without an error: kalvera-cli's exit codes.
    int unattendedExitCode() const;
    // The period of the editors ends before it starts: said, and no run is started.
    bool periodReversed();
    QString settingsPath() const;
    // The action of a check box, looked up by name once: the fill reads the boxes for every record.
    QAction* checkAction(Check box) const;
    void applyView(const olap::PivotView& view, std::vector<std::string>& leftOut);
    void setDiagramShown(bool shown);
    // The program folder as the core's file calls take it.
    std::string coreFolder() const;
    // The remembered settings of "Установки" beyond the period: read at start-up, written at close.
    void readRemembered(ProfileFile& ini);
    bool writeRemembered(ProfileFile& ini);
    // The limits of the ABC classes of Kalvera.ini for the grid; a bad pair is said in the log window.
    void readAbcLimits(ProfileFile& ini);
    // The tooltip of "Сравнить с": the comparison period the next run loads.
    void showComparePeriod();

    QString folder_;
    mutable std::array<QAction*, 3> checkActions_{};
    int argCount_ = 0;
    bool echo_ = false;
    std::unique_ptr<os::ConsoleLog> console_;  // where the echo goes
    bool busy_ = false;
    // During a job the log lines wait here until the window next shows a status text, handles its messages
    // or shows a box, or the job ends: one append of many lines costs what one line does.
    QStringList pendingLog_;
    bool runPending_ = false;
    bool importPending_ = false;
    bool closePending_ = false;
    bool ending_ = false;      // the end of an unattended run was requested
    bool closed_ = false;      // FormClose has run
    bool noPackagesFound_ = false;  // the last run found neither packages nor a store
    int runsPerformed_ = 0;
    QString helpAddress_;
    QString reportPeriod_, reportTotals_;  // of the last fill, for the head of the printed pages
    QString currentView_;
    olap::ViewDiagram viewDiagram_ = olap::ViewDiagram::First;
    QString startView_;         // the view shown last, to open at start
    QRect rememberedGeometry_;  // the window's normal geometry when it closed last; empty: none kept
    bool rememberedMaximized_ = true;
    bool shownOnce_ = false;    // the window has been on the screen, so its geometry is the user's
    bool widthsGiven_ = false;  // an opened view gave the fields' widths: the first fill keeps them

    struct ServerWindowDeleter {
        void operator()(ServerWindow* window) const;
    };
    std::unique_ptr<ServerWindow, ServerWindowDeleter> serverWindow_;
    std::unique_ptr<WindowHost> host_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<CalcState> calc_;
    olap::TMemData MD;
    ImportRunState importState_;

    std::optional<SkinPackage> skinPackage_;
    Skin currentSkin_;
    int selectedSkin_ = -1;
    QColor pagesColor_;

    kv::app::Ribbon* Ribbon = nullptr;
    QFrame* PanelJourn = nullptr;
    QFrame* PanelSpr = nullptr;
    PivotGrid* DBGrid = nullptr;
    QLabel* GridHint = nullptr;
    QWidget* cxSplitter = nullptr;
    PivotChartGrid* cxGrid = nullptr;
    PivotGridChartConnection* cxPivotGridChartConnection = nullptr;
    QLabel* ImageLogo = nullptr;
    QLabel* LMan = nullptr;
    QPlainTextEdit* MMan = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QStatusBar* Info = nullptr;
    StatusPanel* InfoPanel0 = nullptr;
    StatusPanel* InfoPanel1 = nullptr;
    DateValue* period1_ = nullptr;
    DateValue* period2_ = nullptr;
    DateEdit* DataJournal1 = nullptr;
    DateEdit* DataJournal2 = nullptr;
    CompareChoice* compare_ = nullptr;
    QComboBox* CCompare = nullptr;  // the first view of "Сравнить с"
    // An unattended run's "--compare=...": the choice for that run; a text that names none is refused.
    std::optional<Comparison> argumentCompare_;
    QString badCompareArgument_;
    QComboBox* ESearch = nullptr;
    QMenu* skinMenu_ = nullptr;
    QActionGroup* skinGroup_ = nullptr;
};

}  // namespace kv::app
