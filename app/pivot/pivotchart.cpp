/*
 * Draws the pivot grid's numbers as a chart and keeps that chart in step with the grid. The
 * connection listens to the grid, builds a table of categories and series from its cells and hands
 * it to the view. The view folds the table down to what its size can show legibly, then rebuilds
 * series, axes and legend in redraw(). The folded copy, not the full data, is what labels,
 * tooltips and the pie's series menu refer to. Resizing causes a full redraw only when the number
 * of items shown would change; otherwise just the labels are wrapped again.
 */
#include "app/pivot/pivotchart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// The captions are UTF-8 and are decoded when the menu is built.
struct DiagramEntry {
    ChartDiagram diagram;
    const char* caption;
};
// The diagrams in the order the context menu lists them; the first is the one taken for None.
constexpr DiagramEntry kDiagrams[] = {
    {ChartDiagram::Column, "Гистограмма"}, {ChartDiagram::Bar, "Линейчатая"}, {ChartDiagram::Line, "График"},
    {ChartDiagram::Area, "С областями"},   {ChartDiagram::Pie, "Круговая"},
};

// Also set aside from the view's width when the room for categories is estimated.
constexpr int kLegendWidth = 220;     // the legend's lines are wrapped to this width
constexpr int kMinCategoryWidth = 44; // the narrowest room for a category's bar and label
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
        // A first word is taken whatever its width, so a word wider than the room gets a line of
        // its own and is cut below, and no empty line comes before it.
        if (line.isEmpty() || fm.horizontalAdvance(candidate) <= room) {
            line = candidate;
            continue;
        }
        // With maxLines 3 and two lines finished, the third takes all remaining words, so the "…"
        // shows that text is missing.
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
    // The text is cut before it is escaped: otherwise an entity such as "&amp;" would be measured
    // by its code and could be cut in the middle.
    for (const QString& l : lines) html << fm.elidedText(l, Qt::ElideRight, room).toHtmlEscaped();
    return html.join(QStringLiteral("<br>"));
}

// The axis labels: each wrapped to the room of its category, kept distinct by an invisible counter (an
// axis of categories keeps only the first of equal names).
QStringList CategoryLabels(const QStringList& categories, const QFont& font, qreal room, int maxLines) {
    const QFontMetricsF fm(font);
    QStringList labels;
    // Two categories both called "2023" become "2023<!--0-->" and "2023<!--1-->", which look the
    // same but count as two.
    for (qsizetype i = 0; i < categories.size(); ++i)
        labels << WrapLabel(categories[i], fm, room, maxLines) + QStringLiteral("<!--%1-->").arg(i);
    return labels;
}

// The axis of values: from the least value to the largest, zero included, on round numbers; one unit
// upwards from zero when every value is zero (an axis of no extent has no scale to show). Whole numbers on
// an axis of sums (the decimals of "8 000 000,0" say nothing), one decimal on a short one.
void SetValueRange(QValueAxis* axis, const std::vector<ChartData::Series>& series, int n) {
    // Starting both at zero keeps zero on the axis: values from 5 to 20 give 0 to 20, values from
    // -7 to -3 give -7 to 0.
    double lo = 0, hi = 0;
    for (const ChartData::Series& s : series) {
        for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i) {
            lo = std::min(lo, s.values[static_cast<size_t>(i)]);
            hi = std::max(hi, s.values[static_cast<size_t>(i)]);
        }
    }
    axis->setRange(lo, hi > lo ? hi : lo + 1);
    axis->applyNiceNumbers();
    // Decided after the rounding, which may have widened the range: an axis from 0 to 10 gets
    // whole numbers, one from 0 to 5 a decimal.
    axis->setLabelFormat(axis->max() - axis->min() >= 10 ? QStringLiteral("%.0f") : QStringLiteral("%.1f"));
}

// Tableau's ten colours without its grey: neighbours apart in hue and lightness, readable on a light and
// on a dark chart.
constexpr QRgb kPalette[] = {0x4e79a7, 0xf28e2b, 0xe15759, 0x76b7b2, 0x59a14f,
                             0xedc948, 0xb07aa1, 0xff9da7, 0x9c755f, 0x6b6ecf};

// Indices of the items to keep when there are more than room for: the heaviest room - 1, in their order.
std::vector<int> Kept(const std::vector<double>& weight, int room) {
    // Weights 5, 1, 9, 3 with room 3 keep the indices 0 and 2; the third place is left for the
    // item that sums up the rest. Of equal weights the earlier wins. The room must be at least 1
    // and no more than the number of weights plus one, which the callers ensure.
    std::vector<int> order(weight.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return weight[static_cast<size_t>(a)] > weight[static_cast<size_t>(b)]; });
    order.resize(static_cast<size_t>(room - 1));
    // Back to the original order, which the callers rely on when they walk the items once from
    // start to end.
    std::sort(order.begin(), order.end());
    return order;
}

}  // namespace

// The colours repeat after the tenth: index 10 looks like index 0.
QColor ChartColor(int index) { return QColor(kPalette[static_cast<size_t>(index) % std::size(kPalette)]); }
QColor OthersColor() { return QColor(0x9d, 0x9d, 0x9d); }

// Folds categories first and series second, each time keeping the heaviest and adding up the rest
// in a last item. Data within both limits comes back unchanged.
ChartData ReadableChartData(const ChartData& data, int maxCategories, int maxSeries) {
    ChartData out = data;
    // Two is the least that makes sense: one item kept and one for the rest.
    maxCategories = std::max(2, maxCategories);
    maxSeries = std::max(2, maxSeries);
    const int n = static_cast<int>(data.categories.size());
    if (n > maxCategories) {
        std::vector<double> weight(static_cast<size_t>(n), 0);
        // Weights are sums of absolute values over all series, so a large negative value counts as
        // much as a positive one and opposite signs don't cancel out.
        for (const ChartData::Series& s : data.series)
            for (size_t i = 0; i < s.values.size() && i < weight.size(); ++i) weight[i] += std::abs(s.values[i]);
        const std::vector<int> kept = Kept(weight, maxCategories);
        std::vector<char> isKept(static_cast<size_t>(n), 0);
        for (int i : kept) isKept[static_cast<size_t>(i)] = 1;
        out.categories.clear();
        out.categoryPaths.clear();
        for (int i : kept) {
            out.categories << data.categories[i];
            // The paths may be fewer than the categories; the short label then stands in, which
            // keeps both lists the same length.
            out.categoryPaths << (i < data.categoryPaths.size() ? data.categoryPaths[i] : data.categories[i]);
        }
        out.categories << QStringLiteral("Прочие");
        // With 30 categories and room for 10, nine are kept and the text says 21 more of 30.
        out.categoryPaths << QStringLiteral("Прочие: еще %1 из %2").arg(n - static_cast<int>(kept.size())).arg(n);
        for (size_t s = 0; s < data.series.size(); ++s) {
            // Read from the untouched input, because the output vector is cleared and refilled
            // here.
            const std::vector<double>& values = data.series[s].values;
            std::vector<double>& shown = out.series[s].values;
            shown.clear();
            double others = 0;
            for (size_t i = 0; i < values.size(); ++i)
                if (i < isKept.size() && isKept[i]) shown.push_back(values[i]);
                else others += values[i];
            // Goes last, in line with the category added at the end. The rest is summed with its
            // signs, so it can come out small or negative.
            shown.push_back(others);
        }
    }
    // Works on the folded categories, so weights and sums below already include the values put
    // together above.
    const int m = static_cast<int>(out.series.size());
    if (m > maxSeries) {
        std::vector<double> weight(static_cast<size_t>(m), 0);
        for (int s = 0; s < m; ++s)
            for (double v : out.series[static_cast<size_t>(s)].values) weight[static_cast<size_t>(s)] += std::abs(v);
        const std::vector<int> kept = Kept(weight, maxSeries);
        std::vector<ChartData::Series> series;
        ChartData::Series others{QStringLiteral("Прочие (еще %1)").arg(m - static_cast<int>(kept.size())),
                                 std::vector<double>(static_cast<size_t>(out.categories.size()), 0)};
        // Walks the kept indices, which are ascending, so a single comparison per series tells
        // whether it stays.
        size_t next = 0;
        for (int s = 0; s < m; ++s) {
            ChartData::Series& one = out.series[static_cast<size_t>(s)];
            if (next < kept.size() && kept[next] == s) {
                // Moving is fine here, as this series isn't read again before the whole list is
                // replaced.
                series.push_back(std::move(one));
                ++next;
                continue;
            }
            for (size_t i = 0; i < one.values.size() && i < others.values.size(); ++i) others.values[i] += one.values[i];
        }
        series.push_back(std::move(others));
        out.series = std::move(series);
    }
    return out;
}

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
    // The menu is opened by eventFilter() instead.
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    // A scrolling view receives mouse and tooltip events on its viewport, so the filter has to sit
    // there and not on the view.
    view_->viewport()->installEventFilter(this);
    view_->viewport()->setMouseTracking(true);
    box->addWidget(view_, 1);
    hint_ = new QLabel(QStringLiteral("Выделите ячейки таблицы"), this);
    hint_->setObjectName(QStringLiteral("ChartHint"));
    hint_->setAlignment(Qt::AlignCenter);
    // The hint lies over the chart outside the layout, and without this it would swallow the right
    // click that opens the menu.
    hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // the wrapped labels follow the room the plot area leaves them
    connect(view_->chart(), &QChart::plotAreaChanged, this, [this] { fitLabels(); });
    applyPalette();
    redraw();
}

QChart* PivotChartView::chart() const { return view_->chart(); }

void PivotChartView::setActiveDiagram(ChartDiagram diagram) {
    // None means the default diagram, so the menu has an entry to mark.
    if (diagram == ChartDiagram::None) diagram = kDiagrams[0].diagram;
    diagram_ = diagram;
    redraw();
}

void PivotChartView::setData(ChartData data) {
    data_ = std::move(data);
    redraw();
}

void PivotChartView::setPieSeries(int index) {
    // Only the lower bound is checked here. The upper one depends on how many series are left
    // after folding and is applied in redraw().
    pieSeries_ = std::max(0, index);
    redraw();
}

int PivotChartView::legendRoom() const {
    // the legend is not scrolled: the entries of one line each that fit beside the plot
    const QFontMetrics fm(chart()->legend()->font());
    // A font 15 pixels high gives 15 * 8 / 5 + 2 = 26 pixels per entry. In a view 600 high, (600 -
    // 34) / 26 leaves room for 21 entries, or 20 when a pie's title takes 36 more.
    const int line = fm.height() * 8 / 5 + 2;
    // a pie of several series has its title above
    const int title = diagram_ == ChartDiagram::Pie && data_.series.size() > 1 ? 2 * fm.height() + 6 : 0;
    return std::max(3, (view_->height() - 34 - title) / std::max(1, line));
}

int PivotChartView::categoryRoom() const {
    // Each slice has a legend entry, so a pie can't show more categories than the legend has
    // lines.
    if (diagram_ == ChartDiagram::Pie) return std::min(kMaxSlices, legendRoom());
    if (diagram_ == ChartDiagram::Bar) {
        // categories run up the left side, each on a line or two
        return std::clamp((view_->height() - 40) / std::max(1, 2 * fontMetrics().height()), 3, 40);
    }
    // A view 1200 wide leaves 880 pixels after the legend and margins, which at 44 each makes 20
    // categories. The limits are 3 and 60.
    return std::clamp((view_->width() - kLegendWidth - 100) / kMinCategoryWidth, 3, 60);
}

// Built anew for each use from the current diagram and series, so the marks need no upkeep. The
// parent owns the menu; eventFilter() also has it deleted on closing.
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
    // Offers the folded series, because pieSeries_ is an index into those; the summed rest can be
    // chosen like any other.
    if (diagram_ == ChartDiagram::Pie && shown_.series.size() > 1) {
        // the series the pie shows
        QMenu* which = menu->addMenu(QStringLiteral("Ряд круговой диаграммы"));
        which->setObjectName(QStringLiteral("PieSeriesMenu"));
        auto* series = new QActionGroup(which);
        for (size_t i = 0; i < shown_.series.size(); ++i) {
            QAction* action = which->addAction(shown_.series[i].name);
            action->setCheckable(true);
            action->setChecked(static_cast<int>(i) == pieSeries_);
            series->addAction(action);
            const int index = static_cast<int>(i);
            connect(action, &QAction::triggered, this, [this, index] { setPieSeries(index); });
        }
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
            // Returning true stops the event here, so the chart view doesn't handle it as well.
            return true;
        }
        if (event->type() == QEvent::ToolTip) {
            auto* e = static_cast<QHelpEvent*>(event);
            const QString tip = toolTipAt(e->pos());
            // Moving from a bar to an empty spot has to remove the text still showing.
            if (tip.isEmpty()) QToolTip::hideText();
            else QToolTip::showText(e->globalPos(), tip, view_->viewport());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PivotChartView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Colours are written into the series and the font decides both wrapping and room, so a change
    // of either needs the chart rebuilt.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) redraw();
}

void PivotChartView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    hint_->setGeometry(rect());
    // room for more or fewer categories: drawn again
    const int room = categoryRoom(), legend = std::min(kMaxSeries, legendRoom());
    // Compares the numbers of items shown, not the room itself. With 12 categories a change of
    // room from 20 to 25 gives 12 both times and nothing is redrawn; with 40 it gives 20 against
    // 25 and the chart is rebuilt.
    const auto capped = [](size_t n, int room) { return std::min<int>(static_cast<int>(n), room); };
    if (!data_.categories.isEmpty() &&
        (capped(data_.categories.size(), room) != capped(data_.categories.size(), shownRoom_) ||
         capped(data_.series.size(), legend) != capped(data_.series.size(), shownLegend_)))
        redraw();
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
    // Touches only axes that exist now, so redraw() has to call this after it has added the new
    // ones.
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
    const int n = static_cast<int>(shown_.categories.size());
    // Also guards the division by n further down.
    if (n == 0) return;
    const QFont legendFont = c->legend()->font();
    for (QLegendMarker* marker : c->legend()->markers()) {
        // The whole name is kept on the marker by redraw(). Wrapping from the label itself would
        // start from text already cut and escaped.
        const QString name = marker->property("kvName").toString();
        if (!name.isEmpty()) marker->setLabel(WrapLabel(name, QFontMetricsF(legendFont), kLegendWidth, kLegendLines));
    }
    for (QAbstractAxis* axis : c->axes(Qt::Horizontal | Qt::Vertical)) {
        auto* categories = qobject_cast<QBarCategoryAxis*>(axis);
        if (!categories) continue;
        const bool across = categories->orientation() == Qt::Horizontal;
        // A plot 800 wide with 10 categories gives each 78 pixels, 2 being left as a gap. Below 20
        // the labels aren't narrowed further.
        const qreal room = across ? std::max<qreal>(20, c->plotArea().width() / n - 2) : kBarLabelWidth;
        // New labels can shift the plot area, which calls this method again. Ignoring changes
        // under 2 pixels lets that settle.
        if (std::abs(room - labelRoom_) < 2) continue;
        // Stored before the labels are set, so a nested call finds the new width and stops.
        labelRoom_ = room;
        categories->setCategories(CategoryLabels(shown_.categories, categories->labelsFont(), room, kCategoryLines));
    }
}

// Rebuilds the chart from data_ in a fixed order: clear, fold, add series and axes, wrap the
// legend, apply the colours. Every change of data, diagram or pie series ends here.
void PivotChartView::redraw() {
    QChart* c = chart();
    c->removeAllSeries();
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        // removeAxis() hands ownership back to the caller, so the axis must be deleted here or it
        // would leak.
        delete axis;
    }
    c->setTitle(QString());
    // No real width is negative, so the next fitLabels() is sure to wrap the labels again.
    labelRoom_ = -1;
    // Kept for resizeEvent(), which compares it with the room after the resize.
    shownRoom_ = categoryRoom();
    shownLegend_ = std::min(kMaxSeries, legendRoom());
    shown_ = ReadableChartData(data_, shownRoom_, std::min(kMaxSeries, legendRoom()));
    const bool empty = shown_.categories.isEmpty() || shown_.series.empty();
    hint_->setVisible(empty);
    c->legend()->setVisible(!empty);
    if (empty) {
        applyPalette();
        return;
    }
    const int n = static_cast<int>(shown_.categories.size());
    // Folding puts the sum of the rest last, so its index is n - 1. Fewer categories shown than
    // given is the sign that folding took place; -1 matches no category.
    const int others = data_.categories.size() > shown_.categories.size() ? n - 1 : -1;  // "Прочие"
    // SIZE_MAX plays the same part for series: no index equals it, so every series gets a palette
    // colour.
    const size_t otherSeries = data_.series.size() > shown_.series.size() ? shown_.series.size() - 1 : SIZE_MAX;
    auto colour = [&](size_t series) { return series == otherSeries ? OthersColor() : ChartColor(static_cast<int>(series)); };
    c->legend()->setFont(font());
    const QFontMetricsF legendMetrics(font());
    // a first wrap for the room the plot area is likely to leave; fitLabels() follows the real one
    const qreal guess = std::max<qreal>(20, (view_->width() - kLegendWidth - 120) / std::max(1, n));
    auto categoryAxis = [&](Qt::Orientation orientation) {
        auto* axis = new QBarCategoryAxis;
        // The labels are already cut to size and contain markup, which a further cut by the axis
        // could break.
        axis->setTruncateLabels(false);
        axis->setLabelsFont(font());
        axis->append(CategoryLabels(shown_.categories, axis->labelsFont(),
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
            for (size_t i = 0; i < shown_.series.size(); ++i) {
                const ChartData::Series& s = shown_.series[i];
                auto* set = new QBarSet(s.name);
                set->setColor(colour(i));
                set->setBorderColor(colour(i).darker(130));
                for (double v : s.values) *set << v;
                bars->append(set);
            }
            c->addSeries(bars);
            QBarCategoryAxis* categories = categoryAxis(horizontal ? Qt::Vertical : Qt::Horizontal);
            auto* values = new QValueAxis;
            // An axis must belong to the chart before a series can be attached to it, hence add
            // first and attach after.
            c->addAxis(categories, horizontal ? Qt::AlignLeft : Qt::AlignBottom);
            c->addAxis(values, horizontal ? Qt::AlignBottom : Qt::AlignLeft);
            bars->attachAxis(categories);
            bars->attachAxis(values);
            SetValueRange(values, shown_.series, n);
            break;
        }
        case ChartDiagram::Line:
        case ChartDiagram::Area: {
            QBarCategoryAxis* categories = categoryAxis(Qt::Horizontal);
            auto* values = new QValueAxis;
            c->addAxis(categories, Qt::AlignBottom);
            c->addAxis(values, Qt::AlignLeft);
            for (size_t k = 0; k < shown_.series.size(); ++k) {
                const ChartData::Series& s = shown_.series[k];
                auto* line = new QLineSeries;
                // The x of a point is its category's index, which is where the category axis
                // centres that category. categoryAt() relies on this when it rounds.
                for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i)
                    line->append(i, s.values[static_cast<size_t>(i)]);
                QAbstractSeries* series = line;
                line->setPen(QPen(colour(k), 2));
                if (diagram_ == ChartDiagram::Area) {
                    auto* area = new QAreaSeries(line);
                    // An area series doesn't own its border line, so the line is made its child
                    // and is deleted with it.
                    line->setParent(area);
                    QColor fill = colour(k);
                    // Partly transparent, so that areas behind remain visible.
                    fill.setAlpha(170);
                    area->setBrush(fill);
                    area->setPen(QPen(colour(k).darker(130), 1));
                    // The area goes into the chart in place of its line, and takes the name shown
                    // in the legend.
                    series = area;
                }
                series->setName(s.name);
                c->addSeries(series);
                series->attachAxis(categories);
                series->attachAxis(values);
            }
            SetValueRange(values, shown_.series, n);
            break;
        }
        case ChartDiagram::Pie: {
            // one series: the one chosen, named in the title when there are others to choose from
            pieSeries_ = std::clamp(pieSeries_, 0, static_cast<int>(shown_.series.size()) - 1);
            auto* pie = new QPieSeries;
            const ChartData::Series& s = shown_.series[static_cast<size_t>(pieSeries_)];
            pie->setName(s.name);
            if (shown_.series.size() > 1)
                c->setTitle(QStringLiteral("%1 (ряд %2 из %3; другой ряд выбирается в контекстном меню)")
                                .arg(s.name.toHtmlEscaped())
                                .arg(pieSeries_ + 1)
                                .arg(shown_.series.size()));
            for (int i = 0; i < n && i < static_cast<int>(s.values.size()); ++i) {
                // A pie has no way to show a share of zero or less, so such categories get no
                // slice.
                if (s.values[static_cast<size_t>(i)] <= 0) continue;
                QPieSlice* slice = pie->append(shown_.categories[i], s.values[static_cast<size_t>(i)]);
                // Skipped values make slice positions differ from category indices: for 5, 0, 3
                // the second slice is category 2. The index is therefore stored on the slice for
                // the hover handler.
                slice->setProperty("kvCategory", i);
                const QColor fill = i == others ? OthersColor() : ChartColor(i);
                slice->setBrush(fill);
                slice->setPen(QPen(palette().color(QPalette::Base), 1));
            }
            // A pie has no axes to map a position back to a category, so the slice under the mouse
            // is remembered for categoryAt().
            connect(pie, &QPieSeries::hovered, this, [this](QPieSlice* slice, bool state) {
                hoveredSlice_ = state ? slice->property("kvCategory").toInt() : -1;
            });
            // The slice hovered before belonged to the series just removed.
            hoveredSlice_ = -1;
            c->addSeries(pie);
            break;
        }
    }
    // the legend names each series (or each slice) whole, wrapped onto a few lines
    const QList<QLegendMarker*> markers = c->legend()->markers();
    for (QLegendMarker* marker : markers) {
        // The name must be saved before the next line replaces the label with its wrapped form.
        marker->setProperty("kvName", marker->label());
        marker->setLabel(WrapLabel(marker->label(), legendMetrics, kLegendWidth, kLegendLines));
    }
    applyPalette();
}

// Gives the index into the folded categories, or -1 when the position belongs to none. Bars, lines
// and areas go by the axis, so a spot above a short column still finds its category; a pie goes by
// the hovered slice.
int PivotChartView::categoryAt(const QPoint& pos) const {
    const int n = static_cast<int>(shown_.categories.size());
    if (n == 0 || chart()->series().isEmpty()) return -1;
    if (diagram_ == ChartDiagram::Pie) return hoveredSlice_;
    // The position passes from viewport to scene to chart, and the chart then turns it into axis
    // values.
    const QPointF scene = view_->mapToScene(pos);
    const QPointF at = chart()->mapFromScene(scene);
    const QRectF plot = chart()->plotArea();
    QAbstractSeries* series = chart()->series().front();
    const QPointF value = chart()->mapToValue(at, series);
    if (diagram_ == ChartDiagram::Bar) {
        // categories run up the left side: the plot and the labels left of it
        if (at.y() < plot.top() || at.y() > plot.bottom() || at.x() > plot.right()) return -1;
        // Categories are centred on whole numbers, so 2.4 belongs to category 2 and 2.6 to
        // category 3. Half a step beyond either end falls outside the range and gives -1.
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
    // The first line is the full path where there is one, as the axis label may be shortened.
    QStringList lines{category < shown_.categoryPaths.size() ? shown_.categoryPaths[category] : shown_.categories[category]};
    // the values as the grid writes its sums
    for (const ChartData::Series& s : shown_.series)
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
    // While a refresh is waiting, further signals add nothing: ten selection changes in one drag
    // step lead to a single rebuild.
    if (!view_ || refreshPending_) return;
    refreshPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refresh() in the meantime clears the flag, and the queued call then has
            // nothing left to do.
            if (!refreshPending_) return;
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

void PivotGridChartConnection::setGridChartView(PivotChartView* view) {
    // The view being let go is emptied, so it doesn't keep showing numbers that are no longer
    // updated.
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

// Turns grid cells into a full table with one series value per category. The cells may come in any
// order and needn't form a rectangle.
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
    // Asked once per column, not once per cell, as the answer is the same down the whole column.
    for (int c = 0; c < grid.columnCount(); ++c) sums[static_cast<size_t>(c)] = grid.showsSums(c);
    std::erase_if(cells, [&sums](const GridCell& cell) { return !sums[static_cast<size_t>(cell.column)]; });
    if (cells.empty()) return out;
    std::vector<int> rows, cols;
    for (const GridCell& cell : cells) {
        rows.push_back(cell.row);
        cols.push_back(cell.column);
    }
    // Sorting brings the items into grid order, whatever order they were selected in, and the
    // binary searches below depend on it.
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
        // Pairs without a cell stay zero. Selecting only (2, 1) and (5, 3) gives rows 2 and 5,
        // columns 1 and 3, and a two by two table with two zeros.
        s.values.assign(categoryItems.size(), 0);
        out.series.push_back(std::move(s));
    }
    for (const GridCell& cell : cells) {
        const int category = byRows ? cell.row : cell.column;
        const int series = byRows ? cell.column : cell.row;
        // The search always hits, because the list was made from these same cells: among rows 2
        // and 5, row 5 is found at index 1.
        const size_t ci = static_cast<size_t>(std::lower_bound(categoryItems.begin(), categoryItems.end(), category) - categoryItems.begin());
        const size_t si = static_cast<size_t>(std::lower_bound(seriesItems.begin(), seriesItems.end(), series) - seriesItems.begin());
        out.series[si].values[ci] = grid.cellValue(cell.row, cell.column);
    }
    return out;
}

void PivotGridChartConnection::refresh() {
    // Cleared first, so that a queued refresh still on its way is skipped and a later change can
    // schedule a new one.
    refreshPending_ = false;
    if (view_) view_->setData(build());
}

}  // namespace kv::app
