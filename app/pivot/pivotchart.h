#pragma once
// The chart under the pivot grid: the grid control cxGrid with its one chart view cxGridChartView, and
// the connection cxPivotGridChartConnection that feeds the view from DBGrid's cells (the selected ones
// or all), with the categories from the grid's rows or columns.

#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QComboBox;

namespace kv::app {

class PivotGrid;

// Diagrams of the chart view; None makes the view take its first available diagram (the column one).
enum class ChartDiagram { None, Column, Bar, Line, Area, Pie };

// What the chart draws: categories along one axis, one series of values per item of the other.
struct ChartData {
    QStringList categories;
    struct Series {
        QString name;
        std::vector<double> values;  // one per category
    };
    std::vector<Series> series;
};

// cxGridChartView: one chart with a diagram switch; no toolbox.
class PivotChartView : public QWidget {
    Q_OBJECT
public:
    explicit PivotChartView(QWidget* parent = nullptr);

    // ActiveDiagram; None selects the first available diagram.
    void setActiveDiagram(ChartDiagram diagram);
    ChartDiagram activeDiagram() const { return diagram_; }
    void setData(ChartData data);
    const ChartData& data() const { return data_; }
    QChart* chart() const;
    QComboBox* diagramSwitch() const { return switch_; }

private:
    void redraw();

    ChartDiagram diagram_ = ChartDiagram::Column;
    ChartData data_;
    QChartView* view_;
    QComboBox* switch_;
};

// cxGrid: the grid control that holds the chart view.
class PivotChartGrid : public QWidget {
    Q_OBJECT
public:
    explicit PivotChartGrid(QWidget* parent = nullptr);
    PivotChartView* view() const { return view_; }

private:
    PivotChartView* view_;
};

// cxPivotGridChartConnection: while it has a chart view, keeps it showing the grid's cells, redrawn when
// the selection or the result changes.
class PivotGridChartConnection : public QObject {
    Q_OBJECT
public:
    enum SourceDataKind { sdSelected, sdAll };
    enum SourceForCategoriesKind { sfcRows, sfcColumns };

    explicit PivotGridChartConnection(PivotGrid& grid, QObject* parent = nullptr);

    // GridChartView: the view fed, or nullptr for none (disconnected).
    void setGridChartView(PivotChartView* view);
    PivotChartView* gridChartView() const { return view_; }
    void setSourceData(SourceDataKind source);
    SourceDataKind sourceData() const { return source_; }
    void setSourceForCategories(SourceForCategoriesKind categories);
    SourceForCategoriesKind sourceForCategories() const { return categories_; }

    // The chart's data for the grid as it is now.
    ChartData build() const;
    // Gives the view the grid's current cells now.
    void refresh();
    // Gives them once the pending events are handled (after every change of the selection or the result
    // while connected).
    void scheduleRefresh();

private:
    QPointer<PivotGrid> grid_;  // the grid may go first at close: the connection then draws nothing
    QPointer<PivotChartView> view_;
    SourceDataKind source_ = sdSelected;
    SourceForCategoriesKind categories_ = sfcRows;
    bool refreshPending_ = false;
};

}  // namespace kv::app
