/*
 * A window that fills its own pivot grid with sums asked from the server. refresh loads the
 * company list if it is still empty and then calls ask, which works out the grouping the layout
 * needs, loads the groups into MD_ and notes that grouping in grouping_. The engine reports layout
 * changes to layoutChanged, which asks again when grouping_ does not cover the new layout. asking_
 * keeps two questions from running at once, and pending_ remembers that one came in meanwhile. The
 * records behind a cell go into a second data set with its own engine, so reading them leaves the
 * shown sums alone.
 */
#include "app/server/serverwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/formmain.h"
#include "app/formmain_internal.h"
#include "app/pivot/pivotgrid.h"
#include "app/pivot/recordsdialog.h"
#include "olap/company.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/report.h"
#include "olap/report_xls.h"
#include "olap/report_xlsx.h"
#include "olap/run_exit.h"
#include "store/error.h"

namespace kv::app {

// The window has no Qt parent, yet it keeps a reference to the main form, which must outlive it.
// Order matters: the fields are defined in a data set before an engine is made on it, and the
// engine must exist before the grid that shows it.
ServerWindow::ServerWindow(TFormMain& form) : QWidget(nullptr, Qt::Window), form_(form), connection_(this, form.folder()) {
    setObjectName(QStringLiteral("ServerWindow"));
    setWindowTitle(QStringLiteral("Анализ на сервере - ") + kTitle);
    olap::DefineGroupedDataSetFields(MD_);
    engine_ = std::make_unique<olap::PivotEngine>(MD_);
    olap::AddCatalogueFields(*engine_, MD_, texts_);
    olap::AddCompanyField(*engine_, MD_);
    olap::DefineGroupedDataSetFields(recordsMD_);
    recordsEngine_ = std::make_unique<olap::PivotEngine>(recordsMD_);
    olap::AddCatalogueFields(*recordsEngine_, recordsMD_, recordsTexts_);
    olap::AddCompanyField(*recordsEngine_, recordsMD_);

    auto* bar = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("&Предприятие:"), this);
    companyBox_ = new QComboBox(this);
    companyBox_->setObjectName(QStringLiteral("ServerCompanies"));
    companyBox_->setMinimumWidth(220);
    companyBox_->setToolTip(QStringLiteral("Одно предприятие или все предприятия, опубликованные на сервере"));
    label->setBuddy(companyBox_);
    auto* again = new QPushButton(QStringLiteral("&Обновить"), this);
    again->setObjectName(QStringLiteral("ServerRefresh"));
    again->setToolTip(QStringLiteral("Запросить сервер заново с периодом и флажками главного окна"));
    auto* exportButton = new QPushButton(QStringLiteral("&Экспорт в Excel…"), this);
    exportButton->setObjectName(QStringLiteral("ServerExport"));
    bar->addWidget(label);
    bar->addWidget(companyBox_);
    bar->addWidget(again);
    bar->addWidget(exportButton);
    bar->addStretch(1);

    grid_ = new PivotGrid(*engine_, this);
    grid_->setObjectName(QStringLiteral("ServerGrid"));
    // The extra field is part of this one grouping only. The next ask without it drops it from
    // grouping_ again, so the check is made at every popup.
    grid_->beforeFilterPopup = [this](int field) {
        // a field outside the grouping has no values here yet: the server gives them first
        if (!server::Covers(grouping_, server::LayoutGrouping(*engine_, std::vector<int>{field}))) ask({field});
    };
    grid_->recordsDialogFactory = [this](int row, int column) { return recordsDialog(row, column); };
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("ServerStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* box = new QVBoxLayout(this);
    box->addLayout(bar);
    box->addWidget(grid_, 1);
    box->addWidget(status_);
    resize(1000, 700);

    connect(again, &QPushButton::clicked, this, [this] { refresh(); });
    connect(exportButton, &QPushButton::clicked, this, &ServerWindow::exportReport);
    // activated comes from the user's choice alone. With currentIndexChanged, refilling the list
    // in loadCompanies would itself start questions to the server.
    connect(companyBox_, &QComboBox::activated, this, [this] { refresh(); });
    engine_->AddListener([this] { layoutChanged(); });
}

// Left to Qt, the grid would be deleted with the other children in the QWidget destructor, which
// runs after engine_ has already been destroyed as a member.
ServerWindow::~ServerWindow() {
    // the grid listens to the engine: it goes first
    delete grid_;
    grid_ = nullptr;
}

// Index 0 is "Все предприятия" and -1 an empty list; both leave companies empty, which sets no
// limit to one company. Period and check boxes are read from the main window at each call, not
// remembered.
server::AnalysisQuery ServerWindow::query() const {
    server::AnalysisQuery q;
    if (companyBox_->currentIndex() > 0) q.companies.push_back(qW(companyBox_->currentText()));
    q.from = form_.periodValue(Period::Start);
    q.to = form_.periodValue(Period::End);
    q.noVat = form_.isChecked(Check::NoNDS);
    q.thousands = form_.isChecked(Check::FormatDisplay);
    return q;
}

// The status line keeps the text after the box is closed, and statusText returns it. Callers
// restore the wait cursor first, as the box waits for the user.
void ServerWindow::showError(const QString& text) {
    status_->setText(text);
    if (TFormMain::messageBox)
        TFormMain::messageBox(MessageRequest{text, kTitle, MsgIcon::Error, MsgButtons::Ok, &form_});
    else
        QMessageBox::critical(this, kTitle, messageLines(text));
}

// The names are fetched before the list is touched, so a failure leaves the old list and choice in
// place.
bool ServerWindow::loadCompanies() {
    if (!connection_.prepare()) return false;
    std::vector<std::string> names;
    try {
        if (!connection_.run([&](server::ClickHouse& ch) { names = server::PublishedCompanies(ch); })) return false;
    } catch (const RunError& e) {
        showError(qU(e.text));
        return false;
    }
    // Must be read before clear, which empties the current text. It is empty on the first load,
    // and then the company of the settings is looked for instead.
    const QString chosen = companyBox_->currentText();
    companyBox_->clear();
    companyBox_->addItem(QStringLiteral("Все предприятия"));
    for (const std::string& name : names) companyBox_->addItem(qU(name));
    // the folder's own company first, when it is published
    int at = companyBox_->findText(chosen.isEmpty() ? qU(connection_.settings().company) : chosen);
    // findText gives -1 for a name that is not published, and the choice falls back to all
    // companies. With A and B published and B chosen before, the items are "Все предприятия", A, B
    // and the index is 2.
    companyBox_->setCurrentIndex(at < 0 ? 0 : at);
    return true;
}

// A loaded list has at least the entry for all companies, so a count of 0 means it has not been
// loaded yet. Later refreshes keep the list and ask for the figures only.
bool ServerWindow::refresh() {
    if (companyBox_->count() == 0 && !loadCompanies()) return false;
    return ask({});
}

// `extra` names fields to group by beyond those of the layout. True means that MD_ holds a new
// answer; false also comes back when another question is still running, and then only pending_ is
// set.
bool ServerWindow::ask(const std::vector<int>& extra) {
    if (asking_) {
        pending_ = true;
        return false;
    }
    // a reversed period is no question for the server: it would answer zeros
    if (const auto reversed =
            olap::ReversedPeriodMessage(form_.periodValue(Period::Start), form_.periodValue(Period::End))) {
        showError(qU(*reversed));
        return false;
    }
    asking_ = true;
    // Taken once, before the question: grouping_ must later describe what was really asked, even
    // if the layout has changed in the meantime.
    const server::Grouping grouping = server::LayoutGrouping(*engine_, extra);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    status_->setText(QStringLiteral("Запрос к серверу..."));
    bool done = false;
    try {
        const TDateTime started = Now();
        server::AnalysisTotals totals;
        done = connection_.run([&](server::ClickHouse& ch) { totals = server::LoadGroups(ch, query(), grouping, MD_); });
        // When run returns false, there is no new answer, so grouping_ and the count of answers
        // stay as they were.
        if (done) {
            grouping_ = grouping;
            loaded_ = true;
            ++answers_;
            status_->setText(qU(olap::TotalsLine(totals.revenue, totals.cost, Now() - started)));
        }
    } catch (const RunError& e) {
        // no figure that is not whole: the grid is emptied
        grouping_ = {};
        // asking_ is still set while the rows are deleted, so a call of layoutChanged caused by
        // this returns at once and does not start a new question.
        if (MD_.RecordCount() > 0) {
            MD_.DisableControls();
            MD_.DeleteAll();
            MD_.EnableControls();
        }
        QApplication::restoreOverrideCursor();
        // Cleared before the message, because a message box runs an event loop of its own in which
        // timers can call back into this window.
        asking_ = false;
        showError(qU(e.text));
        return false;
    }
    QApplication::restoreOverrideCursor();
    asking_ = false;
    // Goes through layoutChanged and not straight to ask, so the server is asked again only if the
    // answer just received does not cover the present layout. The timer fires after this call has
    // returned to the event loop.
    if (pending_) {
        pending_ = false;
        QTimer::singleShot(0, this, [this] { layoutChanged(); });
    }
    return done;
}

// Does nothing before the first answer, during a question, or while the data set has its controls
// disabled. A layout that needs no more than grouping_ gives is left to the engine.
void ServerWindow::layoutChanged() {
    if (!loaded_ || asking_ || MD_.ControlsDisabled()) return;
    if (server::Covers(grouping_, server::LayoutGrouping(*engine_))) return;
    // after the change has been taken in by the grid
    QTimer::singleShot(0, this, [this] {
        // Checked again, since several changes in a row queue several timers: after two quick
        // changes the first timer can load what both need, and the second then finds it covered.
        if (!server::Covers(grouping_, server::LayoutGrouping(*engine_))) ask({});
    });
}

QString ServerWindow::statusText() const { return status_->text(); }

// row and column are lines of the grid as shown; they are turned into nodes of the result, and
// those into conditions for the server. Returns a new dialog with this window as parent, not yet
// shown, or nullptr.
QDialog* ServerWindow::recordsDialog(int row, int column) {
    const olap::PivotResult& r = grid_->result();
    const int rowNode = grid_->rowLine(row).node, colNode = grid_->columnLine(column).node;
    // Worked out before the server is called, so the question does not depend on the grid's result
    // staying the same while it runs.
    const std::vector<server::CellCondition> conditions = server::CellConditions(*engine_, r, rowNode, colNode);
    bool whole = true;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool done = connection_.run([&](server::ClickHouse& ch) {
            whole = server::LoadRecords(ch, query(), conditions, recordLimit_, recordsMD_);
        });
        // Override cursors are stacked, so the one set above needs exactly one restore on either
        // way out, and before a message or dialog appears.
        QApplication::restoreOverrideCursor();
        if (!done) return nullptr;
    } catch (const RunError& e) {
        QApplication::restoreOverrideCursor();
        showError(qU(e.text));
        return nullptr;
    }
    QString title = grid_->rowHeaderText(row);
    const QString colTitle = grid_->columnHeaderText(column);
    if (!colTitle.isEmpty()) title += QStringLiteral(" | ") + colTitle;
    if (!whole) title += QStringLiteral(" (показаны первые %1 записей: на сервере их больше)").arg(recordLimit_);
    // The dialog takes a list of record numbers. The conditions were applied when loading, so all
    // that was loaded goes in: three records give 0, 1, 2.
    std::vector<size_t> all(recordsMD_.RecordCount());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    return new RecordsDialog(*recordsEngine_, std::move(all), title, this);
}

// Writes the result the grid holds now, without asking the server. An empty path means the file
// dialog was cancelled.
void ServerWindow::exportReport() {
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в Excel"), form_.folder(),
                                                      QStringLiteral("Книга Excel (*.xls *.xlsx)"));
    if (path.isEmpty()) return;
    try {
        const std::string name = corePath(path);
        // The file name decides the format; a name that IsXlsxName does not accept is written as
        // xls. Format string and writer must be chosen alike.
        const bool xlsx = olap::IsXlsxName(name);
        olap::ExportPivot(name, grid_->result(), true, xlsx ? "xlsx" : "xls",
                          xlsx ? olap::XlsxReportWriter() : olap::XlsReportWriter());
    } catch (const RunError& e) {
        showError(qU(e.text));
    }
}

}  // namespace kv::app
