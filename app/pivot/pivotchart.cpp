#include "app/pivot/pivotchart.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QMenu>
#include <QPieSlice>
#include <QToolTip>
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
// The diagrams in the order the context menu lists them; the first is the one taken for None.
constexpr DiagramEntry kDiagrams[] = {
    {ChartDiagram::Column, "Гистограмма"}, {ChartDiagram::Bar, "Линейчатая"}, {ChartDiagram::Line, "График"},
    {ChartDiagram::Area, "С областями"},   {ChartDiagram::Pie, "Круговая"},
};

constexpr int kLegendWidth = 220;     // the legend's lines are wrapped to this width
constexpr int kBarLabelWidth = 160;   // the category labels left of a horizontal bar diagram
constexpr int kCategoryLines = 3;     // lines of a category label under a column
constexpr int kLegendLines = 3;       // lines of a legend entry

// A label wrapped at its blanks into lines no wider than room, at most maxLines of them, a line too long
// for the room cut with "…"; as the rich text the chart draws its labels in.
QString WrapLabel(const QString& text, const QFontMetricsF& fm, qreal room, int maxLines) {
    QStringList lines;
    QString line;
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString candidate = line.isEmpty() ? words[i] : line + QLatin1Char(' ') + words[i];
        if (line.isEmpty() || fm.horizontalAdvance(candidate) <= room) {
            line = candidate;
            continue;
        }
        if (lines.size() + 1 == maxLines) {  // the last line takes the rest and is cut
            line = candidate;
            for (++i; i < words.size(); ++i) line += QLatin1Char(' ') + words[i];
            break;
        }
        lines << line;
        line = words[i];
    }
    lines << line;
    QStringList html;
    for (const QString& l : lines) html << fm.elidedText(l, Qt::ElideRight, room).toHtmlEscaped();
    return html.join(QStringLiteral("<br>"));
}

// The axis labels: each wrapped to the room of its category, kept distinct by an invisible counter (an
// axis of categories keeps only the first of equal names).
QStringList CategoryLabels(const QStringList& categories, const QFont& font, qreal room, int maxLines) {
    const QFontMetricsF fm(font);
    QStringList labels;
    for (qsizetype i = 0; i < categories.size(); ++i)
        labels << WrapLabel(categories[i], fm, room, maxLines) + QStringLiteral("<!--%1-->").arg(i);
    return labels;
}

// The axis of values: from the least value to the largest, zero included, on round numbers; one unit
// upwards from zero when every value is zero (an axis of no extent has no scale to show). Whole numbers on
// an axis of sums (the decimals of "8 000 000,0" say nothing), one decimal on a short one.
void SetValueRange(QValueAxis* axis, const std::vector<ChartData::Series>& series, int n) {
    double lo = 0, hi = 0;
    for (const ChartData::Series& s : series) {
        for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i) {
            lo = std::min(lo, s.values[static_cast<size_t>(i)]);
            hi = std::max(hi, s.values[static_cast<size_t>(i)]);
        }
    }
    axis->setRange(lo, hi > lo ? hi : lo + 1);
    axis->applyNiceNumbers();
    axis->setLabelFormat(axis->max() - axis->min() >= 10 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
}

}  // namespace

PivotChartView::PivotChartView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("cxGridChartView"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    view_ = new QChartView(new QChart, this);
    view_->setRenderHint(QPainter::Antialiasing);
    view_->chart()->legend()->setAlignment(Qt::AlignRight);
    view_->chart()->legend()->setShowToolTips(true);
    // axis numbers with the decimal comma of the Russian regional settings
    view_->chart()->setLocalizeNumbers(true);
    view_->chart()->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->viewport()->installEventFilter(this);
    view_->viewport()->setMouseTracking(true);
    box->addWidget(view_, 1);
    hint_ = new QLabel(QStringLiteral("Выделите ячейки таблицы"), this);
    hint_->setObjectName(QStringLiteral("ChartHint"));
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // the wrapped labels follow the room the plot area leaves them
    connect(view_->chart(), &QChart::plotAreaChanged, this, [this] { fitLabels(); });
    applyPalette();
    redraw();
}

QChart* PivotChartView::chart() const { return view_->chart(); }

void PivotChartView::setActiveDiagram(ChartDiagram diagram) {
    if (diagram == ChartDiagram::None) diagram = kDiagrams[0].diagram;
    diagram_ = diagram;
    redraw();
}

void PivotChartView::setData(ChartData data) {
    data_ = std::move(data);
    redraw();
}

QMenu* PivotChartView::createContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("ChartMenu"));
    auto* group = new QActionGroup(menu);
    for (const DiagramEntry& e : kDiagrams) {
        QAction* action = menu->addAction(QString::fromUtf8(e.caption));
        action->setCheckable(true);
        action->setChecked(e.diagram == diagram_);
        group->addAction(action);
        const ChartDiagram diagram = e.diagram;
        connect(action, &QAction::triggered, this, [this, diagram] { setActiveDiagram(diagram); });
    }
    return menu;
}

bool PivotChartView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport()) {
        if (event->type() == QEvent::ContextMenu) {
            auto* e = static_cast<QContextMenuEvent*>(event);
            QMenu* menu = createContextMenu(this);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(e->globalPos());
            return true;
        }
        if (event->type() == QEvent::ToolTip) {
            auto* e = static_cast<QHelpEvent*>(event);
            const QString tip = toolTipAt(e->pos());
            if (tip.isEmpty()) QToolTip::hideText();
            else QToolTip::showText(e->globalPos(), tip, view_->viewport());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PivotChartView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) redraw();
}

void PivotChartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hint_->setGeometry(rect());
}

// The chart takes the window's colours and font, so that its texts are readable in every skin.
void PivotChartView::applyPalette() {
    const QPalette& pal = palette();
    QChart* c = chart();
    c->legend()->setFont(font());
    c->setBackgroundBrush(pal.brush(QPalette::Base));
    c->setBackgroundPen(QPen(pal.color(QPalette::Mid)));
    c->setTitleBrush(pal.brush(QPalette::Text));
    c->legend()->setLabelColor(pal.color(QPalette::Text));
    for (QAbstractAxis* axis : c->axes()) {
        axis->setLabelsFont(font());
        axis->setLabelsColor(pal.color(QPalette::Text));
        axis->setLinePenColor(pal.color(QPalette::Mid));
        axis->setGridLineColor(pal.color(QPalette::Midlight));
    }
    view_->setBackgroundBrush(pal.brush(QPalette::Window));
    hint_->setForegroundRole(QPalette::Text);
}

// Rewraps the category and legend labels for the room the chart now gives them.
void PivotChartView::fitLabels() {
    QChart* c = chart();
    const int n = static_cast<int>(data_.categories.size());
    if (n == 0) return;
    const QFont legendFont = c->legend()->font();
    for (QLegendMarker* marker : c->legend()->markers()) {
        const QString name = marker->property("kvName").toString();
        if (!name.isEmpty()) marker->setLabel(WrapLabel(name, QFontMetricsF(legendFont), kLegendWidth, kLegendLines));
    }
    for (QAbstractAxis* axis : c->axes(Qt::Horizontal | Qt::Vertical)) {
        auto* categories = qobject_cast<QBarCategoryAxis*>(axis);
        if (!categories) continue;
        const bool across = categories->orientation() == Qt::Horizontal;
        const qreal room = across ? std::max<qreal>(20, c->plotArea().width() / n - 2) : kBarLabelWidth;
        if (std::abs(room - labelRoom_) < 2) continue;
        labelRoom_ = room;
        categories->setCategories(CategoryLabels(data_.categories, categories->labelsFont(), room,
                                                 across ? kCategoryLines : kCategoryLines));
    }
}

void PivotChartView::redraw() {
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    labelRoom_ = -1;
    const bool empty = data_.categories.isEmpty() || data_.series.empty();
    hint_->setVisible(empty);
    c->legend()->setVisible(!empty);
    if (empty) {
        applyPalette();
        return;
    }
    const int n = static_cast<int>(data_.categories.size());
    c->legend()->setFont(font());
    const QFontMetricsF legendMetrics(font());
    // a first wrap for the room the plot area is likely to leave; fitLabels() follows the real one
    const qreal guess = std::max<qreal>(20, (view_->width() - kLegendWidth - 120) / std::max(1, n));
    auto categoryAxis = [&](Qt::Orientation orientation) {
        auto* axis = new QBarCategoryAxis;
        axis->setTruncateLabels(false);
        axis->setLabelsFont(font());
        axis->append(CategoryLabels(data_.categories, axis->labelsFont(),
                                    orientation == Qt::Horizontal ? guess : kBarLabelWidth, kCategoryLines));
        return axis;
    };
    switch (diagram_) {
        case ChartDiagram::None:
        case ChartDiagram::Column:
        case ChartDiagram::Bar: {
            const bool horizontal = diagram_ == ChartDiagram::Bar;
            QAbstractBarSeries* bars = horizontal ? static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries)
                                                  : static_cast<QAbstractBarSeries*>(new QBarSeries);
            for (const ChartData::Series& s : data_.series) {
                auto* set = new QBarSet(s.name);
                for (double v : s.values) *set << v;
                bars->append(set);
            }
            c->addSeries(bars);
            QBarCategoryAxis* categories = categoryAxis(horizontal ? Qt::Vertical : Qt::Horizontal);
            auto* values = new QValueAxis;
            c->addAxis(categories, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
            c->addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
            bars->attachAxis(categories);
            bars->attachAxis(values);
            SetValueRange(values, data_.series, n);
            break;
        }
        case ChartDiagram::Line:
        case ChartDiagram::Area: {
            QBarCategoryAxis* categories = categoryAxis(Qt::Horizontal);
            auto* values = new QValueAxis;
            c->addAxis(categories, Qt::AlignBottom);
            c->addAxis(values, Qt::AlignLeft);
            for (const ChartData::Series& s : data_.series) {
                auto* line = new QLineSeries;
                for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i)
                    line->append(i, s.values[static_cast<size_t>(i)]);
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
            SetValueRange(values, data_.series, n);
            break;
        }
        case ChartDiagram::Pie: {
            auto* pie = new QPieSeries;
            const ChartData::Series& s = data_.series.front();
            pie->setName(s.name);
            for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i) {
                if (s.values[static_cast<size_t>(i)] <= 0) continue;
                QPieSlice* slice = pie->append(data_.categories[i], s.values[static_cast<size_t>(i)]);
                slice->setProperty("kvCategory", i);
            }
            connect(pie, &QPieSeries::hovered, this, [this](QPieSlice* slice, bool state) {
                hoveredSlice_ = state ? slice->property("kvCategory").toInt() : -1;
            });
            hoveredSlice_ = -1;
            c->addSeries(pie);
            break;
        }
    }
    // the legend names each series (or each slice) whole, wrapped onto a few lines
    const QList<QLegendMarker*> markers = c->legend()->markers();
    for (QLegendMarker* marker : markers) {
        marker->setProperty("kvName", marker->label());
        marker->setLabel(WrapLabel(marker->label(), legendMetrics, kLegendWidth, kLegendLines));
    }
    applyPalette();
}

int PivotChartView::categoryAt(const QPoint& pos) const {
    const int n = static_cast<int>(data_.categories.size());
    if (n == 0 || chart()->series().isEmpty()) return -1;
    if (diagram_ == ChartDiagram::Pie) return hoveredSlice_;
    const QPointF scene = view_->mapToScene(pos);
    const QPointF at = chart()->mapFromScene(scene);
    const QRectF plot = chart()->plotArea();
    QAbstractSeries* series = chart()->series().front();
    const QPointF value = chart()->mapToValue(at, series);
    if (diagram_ == ChartDiagram::Bar) {
        // categories run up the left side: the plot and the labels left of it
        if (at.y() < plot.top() || at.y() > plot.bottom() || at.x() > plot.right()) return -1;
        const int index = static_cast<int>(std::lround(value.y()));
        return index >= 0 && index < n ? index : -1;
    }
    // categories run along the bottom: the plot and the labels under it
    if (at.x() < plot.left() || at.x() > plot.right() || at.y() < plot.top()) return -1;
    const int index = static_cast<int>(std::lround(value.x()));
    return index >= 0 && index < n ? index : -1;
}

QString PivotChartView::toolTipAt(const QPoint& pos) const {
    const int category = categoryAt(pos);
    if (category < 0) return {};
    QStringList lines{category < data_.categoryPaths.size() ? data_.categoryPaths[category] : data_.categories[category]};
    // the values as the grid writes its sums
    for (const ChartData::Series& s : data_.series)
        if (static_cast<size_t>(category) < s.values.size())
            lines << s.name + QStringLiteral(": ") +
                         QString::number(s.values[static_cast<size_t>(category)], 'f', 2).replace(QLatin1Char('.'), QLatin1Char(','));
    return lines.join(QLatin1Char('\n'));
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
    // texts and percentages (the margin) are no sums to chart
    std::vector<char> sums(static_cast<size_t>(grid.columnCount()), 0);
    for (int c = 0; c < grid.columnCount(); ++c) sums[static_cast<size_t>(c)] = grid.showsSums(c);
    std::erase_if(cells, [&sums](const GridCell& cell) { return !sums[static_cast<size_t>(cell.column)]; });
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
    for (int item : categoryItems) {
        out.categories << (byRows ? grid.rowLabel(item) : grid.columnLabel(item));
        out.categoryPaths << (byRows ? grid.rowHeaderText(item) : grid.columnHeaderText(item));
    }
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
