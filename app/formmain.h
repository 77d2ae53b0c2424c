#pragma once
// The main window: the ribbon, the analysis and settings pages, the status bar, the run control, the
// start-up and close, and the skins. The work itself lives in the core; the window owns the state and
// forwards to it.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "app/skins.h"
#include "calc/calculate.h"
#include "import/importrun.h"
#include "olap/memdata.h"
#include "store/host.h"
#include "store/store.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QTimer;

namespace kv::app {

class DateEdit;
class DateValue;
class PivotChartGrid;
class PivotGrid;
class PivotGridChartConnection;
struct ExportActions;
class Ribbon;
class RibbonItem;
class StatusPanel;
class WindowHost;

// One message box as the window would show it (texts in UTF-8).
struct MessageRequest {
    QString text, caption;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
    class TFormMain* form = nullptr;
};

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
    // Ends the program after an unattended run: the message loop stops, the window's close handler
    // does not run.
    using QuitRequest = std::function<void()>;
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

    // The program folder, ending with a separator.
    const QString& folder() const { return folder_; }
    int argumentCount() const { return argCount_; }
    bool unattended() const { return argCount_ == 1; }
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

public slots:
    void BarLBDocCopyClick();
    void Timer1Timer();
    void CLogWindowChange();
    void BarLBDiagramClick();
    void BarBShowClick();
    void BarBSaveAllClick();
    void CSearchChange();
    void BarListSkinsClick();
    void RibbonHelpButtonClick();
    // The command "Импорт всех пакетов".
    void BarLBSpravExitCommand();
    void FormShow();

public:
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

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class WindowHost;
    void buildWindow();
    void buildRibbon();
    void buildPages();
    void FormCreate();
    bool FormClose();
    void armTimer();
    void performRun();
    void afterJob();
    void selectSkin(int index);
    void applySkin(const Skin& skin);
    // Runs a step of the core; an error that escapes it is shown as the default error message.
    bool guarded(const std::function<void()>& step);
    void setFilterFieldsShown(bool shown);
    void echo(const QString& line) const;
    QString settingsPath() const;
    // The action of a check box, looked up by name once: the fill reads the boxes for every record.
    QAction* checkAction(Check box) const;

    QString folder_;
    mutable std::array<QAction*, 3> checkActions_{};
    int argCount_ = 0;
    bool echo_ = false;
    bool busy_ = false;
    bool runPending_ = false;
    bool importPending_ = false;
    bool closePending_ = false;
    bool ending_ = false;      // the end of an unattended run was requested
    bool closed_ = false;      // FormClose has run
    int runsPerformed_ = 0;
    QString helpAddress_;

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
    QComboBox* ESearch = nullptr;
    QMenu* skinMenu_ = nullptr;
    QActionGroup* skinGroup_ = nullptr;
};

}  // namespace kv::app
