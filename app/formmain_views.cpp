// The main window's saved views (the group "Отчеты") and the settings it remembers between starts beyond
// the period: the check boxes, its size and position, the view shown last.
#include <algorithm>

#include <QAction>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "app/formmain.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/views.h"
#include "olap/grid_layout.h"
#include "olap/view_file.h"
#include "store/profile.h"
#include "store/settings.h"
#include "store/text1251.h"

namespace kv::app {
namespace {

// Turns the grid, the chart and the filter header area into a named view and back, and carries the
// window's settings from one run to the next. The three commands do nothing while StartupFlag is
// 1; otherwise save and open ask through viewActions and pass the answer to saveView or openView.
// These keep currentView_, DiagramShown, FilterFieldsHidden and viewDiagram_ in step with what the
// widgets show. readRemembered has to run before showAtStart, which works from the geometry it
// read.
const QString kFileErrorCaption = QStringLiteral("Ошибка файла");

// QString::fromStdString expects UTF-8, so error texts from the view file calls must come through
// here before they reach a message box.
QString qU(const std::string& text1251) {
    return QString::fromStdString(U(text1251));
}

struct RememberedCheck {
    Check box;
    const char* key;
};
// Both readRemembered and writeRemembered walk this table, so a check box added here is restored
// and written under the same key.
constexpr RememberedCheck kRememberedChecks[] = {
    {Check::NoNDS, settings::kNoVat},
    {Check::FormatDisplay, settings::kThousands},
    {Check::DopRaschod, settings::kExpensesByWeight},
};

// A whole number of a settings value; nullopt for anything else.
std::optional<int> settingNumber(const std::string& text) {
    // The length limit comes before the arithmetic and keeps it inside an int: the largest value
    // accepted is 9999999. The sign uses up one of the seven characters, so the lowest is -999999.
    if (text.empty() || text.size() > 7) return std::nullopt;
    size_t i = text[0] == '-' ? 1 : 0;
    // A lone minus sign has no digits and is refused here; without this it would come back as 0.
    if (i == text.size()) return std::nullopt;
    int v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // For "-120" the loop starts at index 1 and v becomes 1, 12, 120; the sign is put back on
        // return.
        v = v * 10 + (text[i] - '0');
    }
    return text[0] == '-' ? -v : v;
}

}  // namespace

std::string TFormMain::coreFolder() const {
    return folder_.toStdString();  // UTF-8, as the core takes paths on every system
}

// ---- remembered settings ----

void TFormMain::readRemembered(ProfileFile& ini) {
    const std::string section = W(settings::kSection);
    for (const RememberedCheck& c : kRememberedChecks) {
        // A missing key reads as empty, and anything but exactly "1" or "0" leaves the box as it
        // already stands.
        const std::string value = ini.ReadString(section, W(c.key), "");
        if (value == "1" || value == "0") setChecked(c.box, value == "1");
    }
    const auto number = [&](const char* key) { return settingNumber(ini.ReadString(section, W(key), "")); };
    const auto left = number(settings::kWindowLeft), top = number(settings::kWindowTop);
    const auto width = number(settings::kWindowWidth), height = number(settings::kWindowHeight);
    // The four numbers count only together. The first two are tested for presence, not value, so 0
    // and negative positions pass, as on a screen left of the main one. If the test fails the
    // rectangle is not set.
    if (left && top && width && height && *width >= 200 && *height >= 150)
        rememberedGeometry_ = QRect(*left, *top, *width, *height);
    // Only an explicit "0" turns this off, so a missing key means maximised.
    rememberedMaximized_ = ini.ReadString(section, W(settings::kWindowMaximized), "1") != "0";
    startView_ = qU(ini.ReadString(section, W(settings::kLastView), ""));
}

bool TFormMain::writeRemembered(ProfileFile& ini) {
    const std::string section = W(settings::kSection);
    bool written = true;
    auto write = [&](const char* key, const std::string& value) {
        // The call stands to the left of && so that it runs even after an earlier failure: one key
        // that cannot be written does not keep the others from being tried, yet the result stays
        // false.
        written = ini.WriteString(section, W(key), value) && written;
    };
    for (const RememberedCheck& c : kRememberedChecks) write(c.key, isChecked(c.box) ? "1" : "0");
    // a window that was never on the screen has no size of the user's to keep
    if (shownOnce_) {
        // While the window fills the screen, geometry() would give the screen's size;
        // normalGeometry() gives the rectangle it returns to.
        const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
        if (normal.isValid()) {
            write(settings::kWindowLeft, std::to_string(normal.x()));
            write(settings::kWindowTop, std::to_string(normal.y()));
            write(settings::kWindowWidth, std::to_string(normal.width()));
            write(settings::kWindowHeight, std::to_string(normal.height()));
        }
        write(settings::kWindowMaximized, isMaximized() || isFullScreen() ? "1" : "0");
    }
    // the name as a settings value holds: a line break cannot be part of a view's name
    write(settings::kLastView, W(currentView_.toStdString()));
    return written;
}

// The screen is found by the centre of the remembered rectangle, so a window that hung partly over
// an edge still returns to its place as long as its middle is on a screen.
void TFormMain::showAtStart() {
    QRect rect = rememberedGeometry_;
    const QScreen* screen = rect.isEmpty() ? nullptr : QGuiApplication::screenAt(rect.center());
    if (!screen) {
        // the first start, or the screen it stood on is gone
        showMaximized();
        return;
    }
    const QRect room = screen->availableGeometry();
    // Only the size is limited, the corner stays: 1900x1200 kept from a larger screen becomes
    // 1600x860 where that is the room available.
    rect.setSize(rect.size().boundedTo(room.size()));
    // Set before showMaximized() as well, so that leaving the maximised state brings back this
    // rectangle.
    setGeometry(rect);
    if (rememberedMaximized_)
        showMaximized();
    else
        show();
}

// ---- saved views ----

olap::PivotView TFormMain::captureView() const {
    olap::PivotView view = olap::CaptureView(DBGrid->engine());
    view.filterFieldsShown = !FilterFieldsHidden;
    view.chartShown = DiagramShown;
    // Taken from the chart itself and not from viewDiagram_, so a diagram the user switched to
    // since the last view is what gets captured.
    view.diagram = ToViewDiagram(cxGrid->view()->activeDiagram());
    view.chartHeight = cxGrid->height();
    return view;
}

// The flag, the chart, its splitter and the connection change together here; a hidden chart is
// also taken off the connection.
void TFormMain::setDiagramShown(bool shown) {
    DiagramShown = shown;
    cxGrid->setVisible(shown);
    cxSplitter->setVisible(shown);
    cxPivotGridChartConnection->setGridChartView(shown ? cxGrid->view() : nullptr);
}

void TFormMain::applyView(const olap::PivotView& view, std::vector<std::string>& leftOut) {
    olap::ApplyView(DBGrid->engine(), view, leftOut);
    // widths the view gives stay; the first fill fits none of them again
    const bool widths = std::any_of(view.fields.begin(), view.fields.end(),
                                    [](const olap::ViewField& f) { return f.width > 0; });
    widthsGiven_ = widths;
    FilterFieldsHidden = !view.filterFieldsShown;
    setFilterFieldsShown(view.filterFieldsShown);
    // A height of zero or less leaves the chart as high as it is. Others are held within bounds: 5
    // becomes 30, 5000 becomes 2000.
    if (view.chartHeight > 0) cxGrid->setFixedHeight(std::clamp(view.chartHeight, 30, 2000));
    if (view.chartShown != DiagramShown) setDiagramShown(view.chartShown);
    viewDiagram_ = view.diagram;
    cxGrid->view()->setActiveDiagram(ToChartDiagram(view.diagram));
}

// currentView_ and viewDiagram_ change only after the file is written; a failed save leaves the
// window attached to the view it had.
bool TFormMain::saveView(const QString& name) {
    std::string error;
    if (!olap::SaveViewFile(coreFolder(), ViewFileName(name), captureView(), error)) {
        showMessage(qU(error), kFileErrorCaption, MsgIcon::Error);
        return false;
    }
    currentView_ = name;
    viewDiagram_ = ToViewDiagram(cxGrid->view()->activeDiagram());
    log(QStringLiteral("Вид \"%1\" сохранен").arg(name));
    return true;
}

bool TFormMain::openView(const QString& name) {
    const std::string folder = coreFolder();
    olap::PivotView view;
    std::vector<std::string> leftOut;
    std::string error;
    // The search returns the name as it is stored, and that spelling, not the one asked for, is
    // loaded and shown afterwards.
    const std::string found = olap::FindViewName(folder, ViewFileName(name));
    if (found.empty()) {
        error = W("Нет вида \"") + W(name.toStdString()) + W("\" в папке \"") + W(olap::kViewFolder) + "\"";
    } else if (olap::LoadViewFile(folder, found, view, leftOut, error)) {
        // Reached only after a successful load, so a file that cannot be read leaves the layout
        // untouched. Loading and applying both add to leftOut, which is why the warning waits
        // until after this call.
        applyView(view, leftOut);
        currentView_ = ViewDisplayName(found);
        if (!leftOut.empty())
            showMessage(qU(olap::ViewLeftOutText(found, leftOut)), QStringLiteral("Открыть вид"),
                        MsgIcon::Warning);
        return true;
    }
    showMessage(qU(error), kFileErrorCaption, MsgIcon::Error);
    return false;
}

void TFormMain::defaultView() {
    olap::ApplyDefaultLayout(DBGrid->engine());
    // Drops the mark an opened view may have set, so the next fill is free to fit the columns
    // again.
    widthsGiven_ = false;
    DBGrid->ApplyBestFit();
    FilterFieldsHidden = false;
    setFilterFieldsShown(true);
    if (DiagramShown) setDiagramShown(false);
    // Undoes a fixed height that an opened view may have given the chart, hidden or not.
    cxGrid->setFixedHeight(286);
    // The two values differ on purpose: no diagram is active now, while the next fill goes to the
    // first one.
    viewDiagram_ = olap::ViewDiagram::First;
    cxGrid->view()->setActiveDiagram(ChartDiagram::None);
    currentView_.clear();
}

void TFormMain::BarBSaveViewClick() {
    if (StartupFlag == 1) return;
    QStringList views;
    for (const std::string& name : olap::ListViews(coreFolder())) views << ViewDisplayName(name);
    const QString name =
        viewActions->askSaveName(views, currentView_.isEmpty() ? QStringLiteral("Новый вид") : currentView_);
    // An empty name is how askSaveName reports a cancelled dialog.
    if (name.isEmpty()) return;
    // A view of that name in any case (the same file to a shared Windows folder) keeps its spelling and is
    // replaced only when asked, unless it is the view shown.
    QString target = name;
    // With "Продажи" saved, typing "продажи" gives the same key, so after a yes the file "Продажи"
    // is replaced and no second one appears.
    const std::string key = olap::ViewNameKey(ViewFileName(name));
    for (const QString& existing : views) {
        if (olap::ViewNameKey(ViewFileName(existing)) != key) continue;
        if (existing != currentView_ &&
            showMessage(QStringLiteral("Вид \"%1\" уже есть. Заменить его?").arg(existing),
                        QStringLiteral("Сохранить вид"), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        target = existing;
        break;
    }
    saveView(target);
}

void TFormMain::BarBOpenViewClick() {
    if (StartupFlag == 1) return;
    const QString name = viewActions->chooseView(currentView_);
    if (!name.isEmpty()) openView(name);
}

void TFormMain::BarBDefaultViewClick() {
    if (StartupFlag == 1) return;
    defaultView();
}

// The functions keep a bare pointer to the window, so they must not outlive it; the window holds
// them in its own viewActions.
ViewActions DefaultViewActions(TFormMain* form) {
    ViewActions actions;
    actions.askSaveName = [form](const QStringList& views, const QString& suggested) {
        SaveViewDialog dialog(views, suggested, form);
        return dialog.exec() == QDialog::Accepted ? dialog.name() : QString();
    };
    actions.chooseView = [form](const QString& current) {
        OpenViewDialog::Hooks hooks;
        hooks.ask = [form](const QString& question) {
            return form->showMessage(question, QStringLiteral("Открыть вид"), MsgIcon::Question,
                                     MsgButtons::YesNo) == MsgResult::Yes;
        };
        hooks.reportError = [form](const QString& error) {
            form->showMessage(error, kFileErrorCaption, MsgIcon::Error);
        };
        // These hooks run while the dialog is still open, so currentView_ can change even if the
        // user then cancels. A deletion arrives as a rename to an empty name.
        hooks.renamed = [form](const QString& from, const QString& to) { form->viewRenamed(from, to); };
        hooks.deleted = [form](const QString& name) { form->viewRenamed(name, QString()); };
        OpenViewDialog dialog(form->folder().toStdString(), current, hooks, form);
        return dialog.exec() == QDialog::Accepted ? dialog.chosen() : QString();
    };
    return actions;
}

void TFormMain::viewRenamed(const QString& from, const QString& to) {
    // Names are compared by key, so a difference in case does not lose the match. An empty current
    // view is left out first, since the default layout has no name to follow.
    if (!currentView_.isEmpty() &&
        olap::ViewNameKey(ViewFileName(currentView_)) == olap::ViewNameKey(ViewFileName(from)))
        currentView_ = to;
}

}  // namespace kv::app
