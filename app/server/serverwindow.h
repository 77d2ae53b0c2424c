#pragma once
// "Анализ на сервере": a window with its own pivot grid over the companies published on a ClickHouse
// cluster. For a layout it asks the server once for the sums grouped as the layout needs them (with the
// main window's period and check boxes) and shows them with the usual engine and grid; a change of the
// layout that needs another grouping asks again. "Предприятие" is a field of its grid.

#include <memory>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/server/serverconnection.h"
#include "olap/display.h"
#include "olap/memdata.h"
#include "olap/pivot.h"
#include "server/analysis.h"

class QComboBox;
class QDialog;
class QLabel;

namespace kv::app {

class PivotGrid;
class TFormMain;

class ServerWindow : public QWidget {
    Q_OBJECT
public:
    explicit ServerWindow(TFormMain& form);
    ~ServerWindow() override;

    // Asks the server anew for the layout shown. false (the message shown, the grid as it was) on an error.
    bool refresh();
    // The companies of the server into the list, "Все предприятия" first; false on an error.
    bool loadCompanies();

    PivotGrid* grid() const { return grid_; }
    olap::PivotEngine& engine() { return *engine_; }
    olap::TMemData& dataSet() { return MD_; }
    QComboBox* companyList() const { return companyBox_; }
    // The totals line, or what went wrong (UTF-8).
    QString statusText() const;
    // How many times the server has answered a layout.
    int answers() const { return answers_; }
    // The records behind a cell of the grid, read from the server; nullptr when it cannot give them.
    QDialog* recordsDialog(int row, int column);

    // At most this many records behind a cell are read (10,000 unless set).
    void setRecordLimit(size_t limit) { recordLimit_ = limit; }

private:
    bool ask(const std::vector<int>& extra);
    void layoutChanged();
    server::AnalysisQuery query() const;
    void exportReport();
    void showError(const QString& text);

    TFormMain& form_;
    ServerConnection connection_;
    olap::TMemData MD_;
    olap::DisplayTexts texts_;
    std::unique_ptr<olap::PivotEngine> engine_;
    olap::TMemData recordsMD_;
    std::unique_ptr<olap::PivotEngine> recordsEngine_;
    olap::DisplayTexts recordsTexts_;
    PivotGrid* grid_ = nullptr;
    QComboBox* companyBox_ = nullptr;
    QLabel* status_ = nullptr;
    server::Grouping grouping_;  // what MD holds
    bool loaded_ = false;
    bool asking_ = false;
    bool pending_ = false;
    size_t recordLimit_ = 10000;
    int answers_ = 0;
};

}  // namespace kv::app
