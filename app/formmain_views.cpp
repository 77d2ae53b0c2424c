// The main window's saved views: the group "Отчеты" ("Сохранить вид…", "Открыть вид…", "Вид по
// умолчанию"), the view as the window shows it, and the dialogs' hooks.
#include "app/formmain.h"

#include <algorithm>

#include <QFile>
#include <QStatusBar>

#include "app/formmain_internal.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/views.h"
#include "olap/grid_layout.h"
#include "olap/view_file.h"

namespace kv::app {

// Moves the window's layout to and from named view files. Saving gathers the grid engine's layout
// and the window's own filter and chart state into one PivotView and writes it; opening finds the
// file, loads it and applies it, engine first. currentView_ holds the name of the view shown, and
// follows successful saves and opens as well as renames and deletions in the dialog. The click
// handlers do nothing while StartupFlag is 1 and reach the dialogs through viewActions.
olap::PivotView TFormMain::captureView() const {
    olap::PivotView view = olap::CaptureView(DBGrid->engine());
    view.filterFieldsShown = !FilterFieldsHidden;
    view.chartShown = DiagramShown;
    view.diagram = ToViewDiagram(cxGrid->view()->activeDiagram());
    view.chartHeight = chartHeight_;
    return view;
}

void TFormMain::applyView(const olap::PivotView& view, std::vector<std::string>& leftOut) {
    olap::ApplyView(DBGrid->engine(), view, leftOut);
    // widths the view gives stay; the first fill fits none of them again
    const bool widths = std::any_of(view.fields.begin(), view.fields.end(),
                                    [](const olap::ViewField& f) { return f.width > 0; });
    widthsGiven_ = widths;
    FilterFieldsHidden = !view.filterFieldsShown;
    setFilterFieldsShown(view.filterFieldsShown);
    // A height of 0 or less is not applied, so the window then keeps the chart height it has.
    if (view.chartHeight > 0) setChartHeight(view.chartHeight);
    if (view.chartShown != DiagramShown) setDiagramShown(view.chartShown);
    viewDiagram_ = view.diagram;
    cxGrid->view()->setActiveDiagram(ToChartDiagram(view.diagram));
}

// The file is written before any member changes, so a failed save shows the error and leaves
// currentView_ and viewDiagram_ as they were.
bool TFormMain::saveView(const QString& name) {
    std::string error;
    if (!olap::SaveViewFile(coreFolder(), ViewFileName(name), captureView(), error)) {
        showMessage(qU(error), kFileErrorCaption, MsgIcon::Error);
        return false;
    }
    currentView_ = name;
    viewDiagram_ = ToViewDiagram(cxGrid->view()->activeDiagram());
    log(QStringLiteral("Вид \"%1\" сохранен").arg(name));
    // said where the user looks, for a few seconds, over the totals line
    Info->showMessage(QStringLiteral("Вид \"%1\" сохранен в папке \"Отчеты\"").arg(name), kViewMessageMs);
    return true;
}

// Returns true once the view is applied, even if parts of it were left out; those only bring a
// warning. A name not found and a failed load both fall through to the one error box at the end,
// before applyView has touched the window.
bool TFormMain::openView(const QString& name) {
    const std::string folder = coreFolder();
    olap::PivotView view;
    std::vector<std::string> leftOut;
    std::string error;
    const std::string found = olap::FindViewName(folder, ViewFileName(name));
    if (found.empty()) {
        error = W("Нет вида \"") + W(name.toStdString()) + W("\" в папке \"") + W(olap::kViewFolder) + "\"";
    } else if (olap::LoadViewFile(folder, found, view, leftOut, error)) {
        applyView(view, leftOut);
        currentView_ = ViewDisplayName(found);
        // During FormCreate the flag is still 1, so the view reopened at start-up brings no status
        // message.
        if (StartupFlag == 0) Info->showMessage(QStringLiteral("Открыт вид \"%1\"").arg(currentView_), kViewMessageMs);
        if (!leftOut.empty())
            showMessage(qU(olap::ViewLeftOutText(found, leftOut)), QStringLiteral("Открыть вид"),
                        MsgIcon::Warning);
        return true;
    }
    showMessage(qU(error), kFileErrorCaption, MsgIcon::Error);
    return false;
}

// Resets the engine first, then the window state kept outside it: the filter fields, the chart and
// its height. With currentView_ cleared, the next save suggests "Новый вид" instead of the old
// name.
void TFormMain::defaultView() {
    olap::ApplyDefaultLayout(DBGrid->engine());
    widthsGiven_ = false;
    DBGrid->ApplyBestFit();
    FilterFieldsHidden = false;
    setFilterFieldsShown(true);
    if (DiagramShown) setDiagramShown(false);
    setChartHeight(kDesignChartHeight);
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
    if (name.isEmpty()) return;
    // A view of that name in any case (the same file to a shared Windows folder) keeps its spelling and is
    // replaced only when asked, unless it is the view shown.
    QString target = name;
    const std::string key = olap::ViewNameKey(ViewFileName(name));
    for (const QString& existing : views) {
        if (olap::ViewNameKey(ViewFileName(existing)) != key) continue;
        if (existing != currentView_ &&
            showMessage(QStringLiteral("Вид \"%1\" уже есть. Заменить его?").arg(existing),
                        QStringLiteral("Сохранить вид"), MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
        // Saving under the spelling already there replaces that view instead of adding a second
        // one that differs only in case.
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

// The hooks capture the plain form pointer, so the form must outlive the returned actions. An
// empty string from askSaveName or chooseView means the dialog was cancelled, and the click
// handlers test for it.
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
        hooks.renamed = [form](const QString& from, const QString& to) { form->viewRenamed(from, to); };
        // A deletion is passed on as a rename to an empty name, which makes viewRenamed clear
        // currentView_ if the deleted view was the one shown.
        hooks.deleted = [form](const QString& name) { form->viewRenamed(name, QString()); };
        OpenViewDialog dialog(form->folder().toStdString(), current, hooks, form);
        return dialog.exec() == QDialog::Accepted ? dialog.chosen() : QString();
    };
    return actions;
}

// Names are compared by key, as in BarBSaveViewClick, so a difference in case still matches.
// Renaming some other view changes nothing here.
void TFormMain::viewRenamed(const QString& from, const QString& to) {
    if (!currentView_.isEmpty() &&
        olap::ViewNameKey(ViewFileName(currentView_)) == olap::ViewNameKey(ViewFileName(from)))
        currentView_ = to;
}

}  // namespace kv::app
