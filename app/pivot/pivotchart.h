#pragma once
// The chart under the pivot grid: the grid control cxGrid with its one chart view cxGridChartView, and
// the connection cxPivotGridChartConnection that feeds the view from DBGrid's cells (the selected ones
// or all), with the categories from the grid's rows or columns. Only the data fields that show sums are
// charted: a field whose cells show texts or percentages (the margin) is left out.

#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QLabel;
class QMenu;

namespace kv::app {

class PivotGrid;

// Diagrams of the chart view; None makes the view take its first available diagram (the column one).
enum class ChartDiagram { None, Column, Bar, Line, Area, Pie };

// What the chart draws: categories along one axis, one series of values per item of the other.
struct ChartData {
    QStringList categories;     // each category's innermost label, as the axis shows it
    QStringList categoryPaths;  // each category's whole path ("Покупатели / Москва / ООО Альфа"): its tooltip
    struct Series {
        QString name;  // the whole path of the grid's column or row, as the legend shows it
        std::vector<double> values;  // one per category
    };
    std::vector<Series> series;
};

// What a chart of many cells draws so that it stays readable: the categories with the largest sums (by the
// sum of their values' sizes over the series) in their order, the rest summed up as one "Прочие" at the
// end; the same for the series. Data within the limits comes back as it is.
ChartData ReadableChartData(const ChartData& data, int maxCategories, int maxSeries);

// The colours of the series (and of a pie's slices), neighbours clearly apart, readable on every skin's
// chart background; "Прочие" takes the grey.
QColor ChartColor(int index);
QColor OthersColor();

// cxGridChartView: one chart; its diagram is chosen in its context menu (the chart has no toolbox). While
// it has nothing to draw it says so ("Выделите ячейки таблицы"). A chart of many cells shows its largest
// categories and series and one "Прочие" (ReadableChartData), as many categories as there is room for
// their labels; a pie shows one series, named in its title, and its context menu chooses another.
class PivotChartView : public QWidget {
    Q_OBJECT
public:
    explicit PivotChartView(QWidget* parent = nullptr);

    // ActiveDiagram; None selects the first available diagram.
    void setActiveDiagram(ChartDiagram diagram);
    ChartDiagram activeDiagram() const { return diagram_; }
    void setData(ChartData data);
    const ChartData& data() const { return data_; }
    // What the chart draws of the data: the readable part.
    const ChartData& shown() const { return shown_; }
    // The series a pie shows, by its index in shown().
    void setPieSeries(int index);
    int pieSeries() const { return pieSeries_; }
    // How many categories there is room for now, and how many series the legend names at most.
    int categoryRoom() const;
    // How many entries of one line the legend has room for.
    int legendRoom() const;
    static constexpr int kMaxSeries = 10;
    static constexpr int kMaxSlices = 11;  // the palette's ten colours and "Прочие"
    QChart* chart() const;
    QChartView* chartView() const { return view_; }
    // The hint shown over the empty chart.
    QLabel* hint() const { return hint_; }
    // The context menu: the diagrams, the active one checked; choosing one makes it active.
    QMenu* createContextMenu(QWidget* parent);
    // The tooltip at a point of the chart view: the whole path of the category under it, with its values.
    QString toolTipAt(const QPoint& pos) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void redraw();
    void applyPalette();
    void fitLabels();
    int categoryAt(const QPoint& pos) const;

    ChartDiagram diagram_ = ChartDiagram::Column;
    ChartData data_;
    ChartData shown_;
    int pieSeries_ = 0;
    int shownRoom_ = -1;    // categoryRoom() when shown_ was made
    int shownLegend_ = -1;  // and the series the legend had room for
    QChartView* view_;
    QLabel* hint_;
    int hoveredSlice_ = -1;  // the pie slice under the mouse
    qreal labelRoom_ = -1;   // the width the category labels were last wrapped to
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
