#include "app/pivot/pivotchart.h"

#include <algorithm>
#include <limits>

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPieSeries>
#include <QValueAxis>
#include <QVBoxLayout>

#include "app/pivot/pivotgrid.h"

namespace kv::app {

namespace {

struct DiagramEntry {
    ChartDiagram diagram;
    const char* caption;
};
// The diagrams in the order the switch lists them; the first is the one taken for None.
constexpr DiagramEntry kDiagrams[] = {
    {ChartDiagram::Column, "Гистограмма"}, {ChartDiagram::Bar, "Линейчатая"}, {ChartDiagram::Line, "График"},
    {ChartDiagram::Area, "С областями"},   {ChartDiagram::Pie, "Круговая"},
};

}  // namespace

PivotChartView::PivotChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cxGridChartView"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(4, 2, 4, 0);
    top->addWidget(new QLabel(QStringLiteral("Диаграмма:"), this));
    switch_ = new QComboBox(this);
    for (const DiagramEntry& e : kDiagrams) switch_->addItem(QString::fromUtf8(e.caption), static_cast<int>(e.diagram));
    top->addWidget(switch_);
    top->addStretch();
    box->addLayout(top);
    view_ = new QChartView(new QChart, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->chart()->legend()->setAlignment(Qt::AlignRight);
    // axis numbers with the decimal comma of the Russian regional settings
    view_->chart()->setLocalizeNumbers(true);
    view_->chart()->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    box->addWidget(view_, 1);
    connect(switch_, &QComboBox::activated, this,
            [this](int index) { setActiveDiagram(static_cast<ChartDiagram>(switch_->itemData(index).toInt())); });
}

QChart* PivotChartView::chart() const { return view_->chart(); }

void PivotChartView::setActiveDiagram(ChartDiagram diagram) {
    if (diagram == ChartDiagram::None) diagram = kDiagrams[0].diagram;
    diagram_ = diagram;
    const int index = switch_->findData(static_cast<int>(diagram));
    if (index >= 0) switch_->setCurrentIndex(index);
    redraw();
}

void PivotChartView::setData(ChartData data) {
    data_ = std::move(data);
    redraw();
}

void PivotChartView::redraw() {
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    if (data_.categories.isEmpty() || data_.series.empty()) return;
    const int n = static_cast<int>(data_.categories.size());
    switch (diagram_) {
        case ChartDiagram::None:
        case ChartDiagram::Column:
        case ChartDiagram::Bar: {
            QAbstractBarSeries* bars = diagram_ == ChartDiagram::Bar ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                                                     : static_cast<QAbstractBarSeries*>(new QBarSeries);
            for (const ChartData::Series& s : data_.series) {
                auto* set = new QBarSet(s.name);
                for (double v : s.values) *set << v;
                bars->append(set);
            }
            c->addSeries(bars);
            auto* categories = new QBarCategoryAxis;
            categories->append(data_.categories);
            auto* values = new QValueAxis;
            const Qt::Alignment catSide = diagram_ == ChartDiagram::Bar ? Qt::AlignLeft : Qt::AlignBottom;
            const Qt::Alignment valSide = diagram_ == ChartDiagram::Bar ? Qt::AlignBottom : Qt::AlignLeft;
            c->addAxis(categories, catSide);
            c->addAxis(values, valSide);
            bars->attachAxis(categories);
            bars->attachAxis(values);
            values->applyNiceNumbers();
            break;
        }
        case ChartDiagram::Line:
        case ChartDiagram::Area: {
            auto* categories = new QBarCategoryAxis;
            categories->append(data_.categories);
            auto* values = new QValueAxis;
            c->addAxis(categories, Qt::AlignBottom);
            c->addAxis(values, Qt::AlignLeft);
            double lo = 0, hi = 0;
            for (const ChartData::Series& s : data_.series) {
                auto* line = new QLineSeries;
                for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i) {
                    line->append(i, s.values[static_cast<size_t>(i)]);
                    lo = std::min(lo, s.values[static_cast<size_t>(i)]);
                    hi = std::max(hi, s.values[static_cast<size_t>(i)]);
                }
                QAbstractSeries* series = line;
                if (diagram_ == ChartDiagram::Area) {
                    auto* area = new QAreaSeries(line);
                    line->setParent(area);
                    series = area;
                }
                series->setName(s.name);
                c->addSeries(series);
                series->attachAxis(categories);
                series->attachAxis(values);
            }
            values->setRange(lo, hi > lo ? hi : lo + 1);
            values->applyNiceNumbers();
            categories->setRange(data_.categories.front(), data_.categories.back());
            break;
        }
        case ChartDiagram::Pie: {
            auto* pie = new QPieSeries;
            const ChartData::Series& s = data_.series.front();
            pie->setName(s.name);
            for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i)
                if (s.values[static_cast<size_t>(i)] > 0) pie->append(data_.categories[i], s.values[static_cast<size_t>(i)]);
            c->addSeries(pie);
            break;
        }
    }
}

PivotChartGrid::PivotChartGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cxGrid"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    view_ = new PivotChartView(this);
    box->addWidget(view_);
}

PivotGridChartConnection::PivotGridChartConnection(PivotGrid& grid, QObject* parent) : QObject(parent), grid_(&grid) {
    setObjectName(QStringLiteral("cxPivotGridChartConnection"));
    // a mouse drag changes the selection at every move: the chart is redrawn once the events are handled
    connect(&grid, &PivotGrid::selectionChanged, this, &PivotGridChartConnection::scheduleRefresh);
    connect(&grid, &PivotGrid::resultChanged, this, &PivotGridChartConnection::scheduleRefresh);
}

void PivotGridChartConnection::scheduleRefresh() {
    if (!view_ || refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!refreshPending_) return;
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void PivotGridChartConnection::setGridChartView(PivotChartView* view) {
    if (view_ && view_ != view) view_->setData({});
    view_ = view;
    if (view_) refresh();
}

void PivotGridChartConnection::setSourceData(SourceDataKind source) {
    source_ = source;
    if (view_) refresh();
}

void PivotGridChartConnection::setSourceForCategories(SourceForCategoriesKind categories) {
    categories_ = categories;
    if (view_) refresh();
}

ChartData PivotGridChartConnection::build() const {
    ChartData out;
    if (!grid_) return out;
    PivotGrid& grid = *grid_;
    std::vector<GridCell> cells;
    if (source_ == sdSelected) {
        cells = grid.selectedCells();
    } else {
        const int rows = grid.rowCount(), cols = grid.columnCount();
        cells.reserve(static_cast<size_t>(rows) * static_cast<size_t>(cols));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) cells.push_back({r, c});
    }
    if (cells.empty()) return out;
    std::vector<int> rows, cols;
    for (const GridCell& cell : cells) {
        rows.push_back(cell.row);
        cols.push_back(cell.column);
    }
    auto distinct = [](std::vector<int>& v) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
    };
    distinct(rows);
    distinct(cols);
    const bool byRows = categories_ == sfcRows;
    const std::vector<int>& categoryItems = byRows ? rows : cols;
    const std::vector<int>& seriesItems = byRows ? cols : rows;
    for (int item : categoryItems) out.categories << (byRows ? grid.rowHeaderText(item) : grid.columnHeaderText(item));
    for (int item : seriesItems) {
        ChartData::Series s;
        s.name = byRows ? grid.columnHeaderText(item) : grid.rowHeaderText(item);
        s.values.assign(categoryItems.size(), 0);
        out.series.push_back(std::move(s));
    }
    for (const GridCell& cell : cells) {
        const int category = byRows ? cell.row : cell.column;
        const int series = byRows ? cell.column : cell.row;
        const size_t ci = static_cast<size_t>(std::lower_bound(categoryItems.begin(), categoryItems.end(), category) - categoryItems.begin());
        const size_t si = static_cast<size_t>(std::lower_bound(seriesItems.begin(), seriesItems.end(), series) - seriesItems.begin());
        out.series[si].values[ci] = grid.cellValue(cell.row, cell.column);
    }
    return out;
}

void PivotGridChartConnection::refresh() {
    refreshPending_ = false;
    if (view_) view_->setData(build());
}

}  // namespace kv::app
