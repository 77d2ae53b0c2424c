/*
 * Passes the calls of the program's core on to the main window, turning its text into QString on
 * the way. The last status text is also kept here, because resetChart hands it on as the totals
 * line of the finished report. showGrid does its extra work, fitting widths and moving the focus,
 * for the first grid only.
 */
#include "app/windowhost.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>

#include "app/formmain.h"
#include "app/formmain_internal.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/statuspanel.h"
#include "app/views.h"

namespace kv::app {

void WindowHost::ps(std::string_view text) {
    // Copied, since a string_view does not keep its text alive after the call.
    lastStatus_.assign(text);
    form_.PS(text);
}

void WindowHost::psProgress(std::string_view text, int percent) {
    lastStatus_.assign(text);
    form_.PSProgress(qU(text), percent);
}

void WindowHost::showImportDate(std::string_view text) {
    form_.InfoPanel1->setText(qU(text));
    form_.echo(QStringLiteral("[дата импорта] ") + qU(text));
}

void WindowHost::log(std::string_view line) { form_.log(qU(line)); }

void WindowHost::clearLog() {
    // Lines still waiting must go too, or the next flush would write them into the emptied log.
    form_.pendingLog_.clear();
    form_.Memo->clear();
}

MsgResult WindowHost::message(std::string_view text, std::string_view caption, MsgIcon icon, MsgButtons buttons) {
    return form_.showMessage(qU(text), qU(caption), icon, buttons);
}

void WindowHost::notice(std::string_view text, std::string_view caption, MsgIcon icon) {
    form_.notice(qU(text), qU(caption), icon);
}

void WindowHost::setCursor(Cursor cursor) {
    if (cursor == Cursor::HourGlass) {
        // At most one cursor is added here, however often the hourglass is asked for; the other
        // branch takes down the whole stack, including override cursors set elsewhere.
        if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

void WindowHost::pump() {
    // Flushed first, so that the waiting lines can be painted by the events processed next.
    form_.flushLog();
    QCoreApplication::processEvents();
}

bool WindowHost::starting() const { return form_.StartupFlag == 1; }
bool WindowHost::checked(Check box) const { return form_.isChecked(box); }
std::optional<TDateTime> WindowHost::period(Period which) const { return form_.periodValue(which); }
Comparison WindowHost::comparison() const { return form_.comparison(); }

void WindowHost::showGrid() {
    // the first filled grid fits its widths to the values it now shows, so that sums are readable
    const bool first = !form_.DBGrid->isVisible() && !fitted_;
    if (first) {
        // unless a view opened at start gave the widths
        if (!form_.widthsGiven_) form_.DBGrid->ApplyBestFit();
        fitted_ = true;
    }
    form_.DBGrid->setVisible(true);
    form_.GridHint->setVisible(false);
    form_.showChartArea();
    // the keyboard goes on in the report just shown, unless it is in an editor
    QWidget* focus = QApplication::focusWidget();
    // No focus, or focus on a tool button, lets the grid take it; another focused widget keeps it.
    if (first && (!focus || qobject_cast<QToolButton*>(focus))) form_.DBGrid->setFocus(Qt::OtherFocusReason);
}

void WindowHost::resetChart() {
    form_.cxPivotGridChartConnection->setSourceData(PivotGridChartConnection::sdSelected);
    form_.cxPivotGridChartConnection->setSourceForCategories(PivotGridChartConnection::sfcRows);
    // The diagram comes from the form's view setting, so a reset does not fall back to a fixed
    // one.
    form_.cxGrid->view()->setActiveDiagram(ToChartDiagram(form_.viewDiagram()));
    form_.noteReportShown(qU(lastStatus_));  // the fill has just shown its totals line
}

}  // namespace kv::app
