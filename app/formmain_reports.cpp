// The commands on the report shown: the chart, the filter header area, the export to Excel, printing and
// the PDF, and the head of the printed pages.
#include "app/formmain.h"

#include <algorithm>

#include "app/dateedit.h"
#include "app/formmain_internal.h"
#include "app/pivot/export.h"
#include "app/pivot/pivotchart.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/print.h"
#include "app/windowhost.h"
#include "store/regional.h"

namespace kv::app {

void TFormMain::BarLBDiagramClick() {
    if (StartupFlag == 1) return;
    host_->setCursor(Cursor::HourGlass);
    DiagramShown = !DiagramShown;
    showChartArea();
    cxPivotGridChartConnection->setGridChartView(DiagramShown ? cxGrid->view() : nullptr);
    if (DBGrid->isHidden()) updateGridHint();  // the chart comes with the first report
    host_->setCursor(Cursor::Default);
}

void TFormMain::setFilterFieldsShown(bool shown) { DBGrid->setFilterFieldsVisible(shown); }

void TFormMain::BarBShowClick() {
    setFilterFieldsShown(FilterFieldsHidden);
    FilterFieldsHidden = !FilterFieldsHidden;
}

void TFormMain::BarBSaveAllClick() {
    if (StartupFlag == 1) return;
    if (!takeTypedPeriod()) return;
    RunExport(*DBGrid, FilterFieldsHidden, *exportActions);
}

bool TFormMain::reportShown() {
    if (!DBGrid->isHidden()) return true;  // the first fill shows the grid
    showMessage(QStringLiteral("Отчета еще нет: сначала выполните «Рассчитать OLAP»."), {}, MsgIcon::Information);
    return false;
}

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

void TFormMain::setDiagramShown(bool shown) {
    DiagramShown = shown;
    showChartArea();
    cxPivotGridChartConnection->setGridChartView(shown ? cxGrid->view() : nullptr);
    if (DBGrid->isHidden()) updateGridHint();
}

// An empty chart under the hint says nothing: the area waits for the grid's first report.
void TFormMain::showChartArea() {
    const bool shown = DiagramShown && !DBGrid->isHidden();
    applyChartHeight();
    cxGrid->setVisible(shown);
    cxSplitter->setVisible(shown);
}

void TFormMain::setChartHeight(int height) {
    chartHeight_ = std::clamp(height, kMinChartHeight, 2000);
    applyChartHeight();
}

// The chart area takes the height asked for, as far as the grid keeps at least half the window's height
// (on a screen of 1024 by 768 the design's 286 pixels would leave the grid a few rows).
void TFormMain::applyChartHeight() {
    const QWidget* client = centralWidget();
    const int room = (client ? client->height() : height()) - 3 * 2 - cxSplitter->height() - height() / 2;
    cxGrid->setFixedHeight(std::clamp(chartHeight_, kMinChartHeight, std::max(kMinChartHeight, room)));
}

void TFormMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applyChartHeight();
}

}  // namespace kv::app
