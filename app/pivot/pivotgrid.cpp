// DBGrid: its construction, how it follows the engine's changes, and the grid as shown (the lines, the
// cells' texts and numbers, the header labels). Where things are drawn: pivotgrid_layout.cpp; the widths:
// pivotgrid_fit.cpp; painting: pivotgrid_paint.cpp; selection, actions, mouse and keyboard: their files.
#include "app/pivot/pivotgrid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "app/pivot/filterpopup.h"
#include "app/pivot/pivotgrid_layout.h"
#include "olap/display.h"
#include "olap/grid_layout.h"
#include "olap/memdata.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

namespace {

// The number a display text shows ("18,9%" -> 18.9); 0 when it shows none. Read whatever the C locale's
// decimal separator.
double textNumber(const std::string& text) {
    std::string s;
    // Bytes other than digits, minus and separators are dropped, so a thousands space goes even
    // when it is several UTF-8 bytes: "1 234,5" is read as 1234.5. Text with no digits leaves
    // nothing from_chars can parse, and the error gives 0.
    for (char c : text) {
        if ((c >= '0' && c <= '9') || c == '-') s += c;
        else if (c == ',' || c == '.') s += '.';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() ? value : 0;
}

}  // namespace

struct PivotGrid::Owned {
    // Members are destroyed in reverse order, so the engine goes before the texts its handlers
    // use. md is held by reference and has to outlive the grid.
    explicit Owned(olap::TMemData& md) : engine(md) { olap::AddCatalogueFields(engine, md, texts); }
    olap::DisplayTexts texts;  // before the engine: its handlers refer to it
    olap::PivotEngine engine;
};

// engine_ is taken from owned_, so owned_ has to be declared before it in the class.
PivotGrid::PivotGrid(olap::TMemData& md, QWidget* parent)
    : QAbstractScrollArea(parent), owned_(std::make_unique<Owned>(md)), engine_(&owned_->engine) {
    init();
}

// The engine is borrowed here: it has to outlive the grid, whose destructor still calls it to
// remove the listener.
PivotGrid::PivotGrid(olap::PivotEngine& engine, QWidget* parent) : QAbstractScrollArea(parent), engine_(&engine) {
    init();
}

PivotGrid::~PivotGrid() {
    // an open filter drop-down goes now, while its callback still finds the whole grid
    delete popup_;
    // The listener holds this, so it must go before the grid does. An owned engine is still alive
    // here, since members are destroyed after this body.
    engine_->RemoveListener(listener_);
}

void PivotGrid::init() {
    setObjectName(QStringLiteral("DBGrid"));
    layout_ = std::make_unique<Layout>();
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends mouse moves only while a button is held.
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    listener_ = engine_->AddListener([this] { onEngineChanged(); });
}

// Told by the engine inside its own change: the result is only marked stale here and read again on the
// next paint or query; the signals go out once the event loop comes back, one per burst of changes.
void PivotGrid::onEngineChanged() {
    dirty_ = true;
    // new texts (a refill, another layout, a filter): the widths are fitted to them before the next paint
    if (!expanding_) refit_ = true;
    // Read before the selection is cleared and copied into the queued call, which could no longer
    // tell that there was one.
    const bool hadSelection = !selection_.empty();
    selection_.clear();
    focus_ = anchor_ = {0, 0};
    viewport()->update();
    // A call already queued reports this change too, as it reads the result only when it runs.
    if (notifyPending_) return;
    notifyPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this, hadSelection] {
            // Reset before the signals, so that a change made by a slot queues a new call instead
            // of being swallowed. The layout is brought up to date first, so slots read the new
            // result.
            notifyPending_ = false;
            ensureLayout();
            emit resultChanged();
            if (hadSelection) emit selectionChanged();
        },
        Qt::QueuedConnection);
}

const olap::PivotResult& PivotGrid::result() {
    ensureLayout();
    return engine_->Result();
}

// Black or white, whichever contrasts more with the fill by its sRGB relative luminance L. The two
// contrasts are equal at L of about 0.18: mid grey (128) has about 0.22 and gets black, pure blue
// has 0.07 and gets white.
QColor ReadableOn(const QColor& fill) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double luminance =
        0.2126 * channel(fill.redF()) + 0.7152 * channel(fill.greenF()) + 0.0722 * channel(fill.blueF());
    // the contrast with black, (L + 0.05) / 0.05, against that with white, 1.05 / (L + 0.05)
    return (luminance + 0.05) * (luminance + 0.05) >= 0.05 * 1.05 ? QColor(Qt::black) : QColor(Qt::white);
}

void PivotGrid::setWarningColor(const QColor& color) {
    if (!color.isValid() || color == warningColor_) return;
    warningColor_ = color;
    viewport()->update();
}

void PivotGrid::setFilterFieldsVisible(bool visible) {
    if (filterFieldsVisible_ == visible) return;
    filterFieldsVisible_ = visible;
    // The layout has to be made again, but refit_ stays as it was: showing or hiding these fields
    // changes no cell text.
    dirty_ = true;
    viewport()->update();
}

void PivotGrid::setFilterFieldsFolded(bool folded) {
    if (filterFieldsFolded_ == folded) return;
    filterFieldsFolded_ = folded;
    dirty_ = true;
    viewport()->update();
}

// ---- the grid as shown ----

int PivotGrid::rowCount() {
    ensureLayout();
    return layout_->rows;
}
int PivotGrid::columnCount() {
    ensureLayout();
    // Each column line takes one grid column per data field: 3 lines with 2 fields make 6 columns,
    // and no data fields make none.
    return layout_->columnLines * static_cast<int>(layout_->dataFields.size());
}
int PivotGrid::dataFieldCount() {
    ensureLayout();
    return static_cast<int>(layout_->dataFields.size());
}
PivotLine PivotGrid::rowLine(int row) {
    const auto& lines = result().Lines(Axis::Rows);
    return lines.at(static_cast<size_t>(row));
}
PivotLine PivotGrid::columnLine(int column) {
    const int n = std::max(1, dataFieldCount());
    const auto& lines = result().Lines(Axis::Columns);
    return lines.at(static_cast<size_t>(column / n));
}
int PivotGrid::dataPosition(int column) { return column % std::max(1, dataFieldCount()); }

QString PivotGrid::cellText(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return {};
    const olap::PivotResult& r = result();
    // CellTexts fills the texts of the whole group of data fields into the shared buffer texts_,
    // which the next call overwrites; the column's own text is then picked by position.
    r.CellTexts(rowLine(row).node, columnLine(column).node, texts_);
    return toQt(texts_[static_cast<size_t>(dataPosition(column))]);
}

double PivotGrid::cellValue(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return 0;
    const olap::PivotResult& r = result();
    const int pos = dataPosition(column);
    const olap::PivotField& f = r.Field(r.DataFields()[static_cast<size_t>(pos)]);
    const int rowNode = rowLine(row).node, colNode = columnLine(column).node;
    if (f.dataField != olap::kUnboundField) {
        // what the cell shows: a share or a change in percent as its number of percent
        double value = 0;
        if (!r.Shown(pos, rowNode, colNode, value)) return 0;
        // The stored share is a fraction, so 0.189 under a percent pattern comes back as 18.9, as
        // the cell reads.
        return r.Pattern(pos).back() == '%' ? value * 100 : value;
    }
    // An unbound field has its number read back from its text, so it is only as precise as the
    // digits shown.
    r.CellTexts(rowNode, colNode, texts_);
    return textNumber(texts_[static_cast<size_t>(pos)]);
}

QString PivotGrid::rowHeaderText(int row) {
    if (row < 0 || row >= rowCount()) return {};
    const olap::PivotResult& r = result();
    const PivotLine line = rowLine(row);
    QStringList parts;
    // At least one level is asked for, so that a grid without row fields still gets the label of
    // its line.
    const int levels = std::max<int>(1, static_cast<int>(r.Fields(Axis::Rows).size()));
    for (int level = 0; level < levels; ++level) {
        const std::string label = r.LineLabel(Axis::Rows, line, level);
        if (!label.empty()) parts << toQt(label);
    }
    return parts.join(QStringLiteral(" / "));
}

QString PivotGrid::columnHeaderText(int column) {
    if (column < 0 || column >= columnCount()) return {};
    const olap::PivotResult& r = result();
    const PivotLine line = columnLine(column);
    QStringList parts;
    const int levels = static_cast<int>(r.Fields(Axis::Columns).size());
    for (int level = 0; level < levels; ++level) {
        const std::string label = r.LineLabel(Axis::Columns, line, level);
        if (!label.empty()) parts << toQt(label);
    }
    // The data caption comes last and tells apart the columns that share one line. Without column
    // fields it is the whole text.
    parts << toQt(r.DataCaption(dataPosition(column)));
    return parts.join(QStringLiteral(" / "));
}

QString PivotGrid::rowLabel(int row) {
    if (row < 0 || row >= rowCount()) return {};
    const olap::PivotResult& r = result();
    const PivotLine line = rowLine(row);
    // Only the line's own level is labelled, not the path as in rowHeaderText. A grand total takes
    // level 0, and a node level below zero is raised to 0.
    const int level = line.kind == LineKind::GrandTotal ? 0 : std::max(0, r.Node(Axis::Rows, line.node).level);
    return toQt(r.LineLabel(Axis::Rows, line, level));
}

QString PivotGrid::columnLabel(int column) {
    if (column < 0 || column >= columnCount()) return {};
    const olap::PivotResult& r = result();
    const QString caption = toQt(r.DataCaption(dataPosition(column)));
    if (r.Fields(Axis::Columns).empty()) return caption;
    const PivotLine line = columnLine(column);
    const int level = line.kind == LineKind::GrandTotal ? 0 : std::max(0, r.Node(Axis::Columns, line.node).level);
    return toQt(r.LineLabel(Axis::Columns, line, level)) + QStringLiteral(" / ") + caption;
}

bool PivotGrid::showsSums(int column) {
    if (column < 0 || column >= columnCount()) return false;
    const olap::PivotResult& r = result();
    const int pos = dataPosition(column);
    const olap::PivotField& f = r.Field(r.DataFields()[static_cast<size_t>(pos)]);
    // The answer depends on the data field alone, so it is the same under every column line.
    return f.dataField != olap::kUnboundField && !f.percentText && r.Pattern(pos).back() != '%';
}

bool PivotGrid::isTotalCell(int row, int column) {
    if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return false;
    const olap::PivotResult& r = result();
    return r.IsTotalLine(Axis::Rows, rowLine(row)) || r.IsTotalLine(Axis::Columns, columnLine(column));
}

// Builds the header cells of lines first to last, level by level. Take two levels and group A with
// lines a1, a2 and its total: level 0 gives one cell for A over a1 and a2 and one for the total,
// two levels deep; level 1 gives a cell each for a1 and a2 and skips the total.
std::vector<HeaderCell> PivotGrid::headerCells(Axis axis, int first, int last) {
    std::vector<HeaderCell> cells;
    const olap::PivotResult& r = result();
    const auto& lines = r.Lines(axis);
    const int levels = static_cast<int>(r.Fields(axis).size());
    // The range is clipped to the existing lines. A group that begins before it gets a cell
    // starting at first, not at its real beginning.
    first = std::max(first, 0);
    last = std::min(last, static_cast<int>(lines.size()) - 1);
    if (first > last) return cells;
    if (axis == Axis::Columns && levels == 0) return cells;  // the data captions stand for the only column
    const int drawn = std::max(1, levels);
    for (int level = 0; level < drawn; ++level) {
        int runNode = -1;  // the group whose run of lines is open at this level
        for (int i = first; i <= last; ++i) {
            const PivotLine& line = lines[static_cast<size_t>(i)];
            if (line.kind == LineKind::GrandTotal) {
                runNode = -1;
                // One cell covers all levels, so the deeper levels add nothing for this line.
                if (level == 0) cells.push_back({i, i, 0, drawn, 0, LineKind::GrandTotal, false, false, false});
                continue;
            }
            const olap::PivotNode& own = r.Node(axis, line.node);
            // The line's own cell, made at its own level, already reaches down over this one.
            if (level > own.level) {
                runNode = -1;
                continue;
            }
            if (level == own.level) {
                runNode = -1;
                HeaderCell c{i, i, level, drawn - level, line.node, line.kind, false, false, false};
                // Only value lines can be expandable; a total line's node may have children too,
                // but its cell stays plain.
                c.expandable = line.kind == LineKind::Value && own.childCount > 0;
                c.expanded = false;
                cells.push_back(c);
                continue;
            }
            // The line lies deeper than this level, so climb to its ancestor here, the group the
            // line belongs to.
            int node = line.node;
            while (r.Node(axis, node).level > level) node = r.Node(axis, node).parent;
            if (node == runNode) {
                // The last cell is the open run's own: every branch that adds another cell or
                // skips a line resets runNode first.
                cells.back().last = i;
                continue;
            }
            runNode = node;
            HeaderCell c{i, i, level, 1, node, LineKind::Value, true, true, true};
            cells.push_back(c);
        }
    }
    return cells;
}

QString PivotGrid::headerCellLabel(Axis axis, const HeaderCell& c) {
    const olap::PivotResult& r = result();
    // A header cell keeps only its node and kind, so the line is put together again for LineLabel,
    // which words totals; a value cell takes its node's label.
    if (c.kind == LineKind::GrandTotal) return toQt(r.LineLabel(axis, PivotLine{0, LineKind::GrandTotal}, 0));
    if (c.kind == LineKind::Total) return toQt(r.LineLabel(axis, PivotLine{c.node, LineKind::Total}, c.level));
    return toQt(r.NodeLabel(axis, c.node));
}

}  // namespace kv::app
