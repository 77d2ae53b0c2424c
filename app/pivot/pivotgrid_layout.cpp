// Where the grid draws what: the bands of field buttons, the header rows and columns, the cells, the
// scroll ranges, and the inverse, what lies under a point. Recomputed when the result or the size changes.
#include "app/pivot/pivotgrid.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <QScrollBar>

#include "app/pivot/pivotgrid_layout.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

// A width of 0 or less means none has been set, and the area's default stands in; the field's
// minimum applies in either case.
int PivotGrid::fieldWidth(int field) const {
    const olap::PivotField& f = engine_->Field(field);
    const int base = f.width > 0 ? f.width : (f.area == Area::Data ? kDataHeaderWidth : kDefaultFieldWidth);
    return std::max(base, f.minWidth);
}

// The filter glyph is added under the same condition by which layoutBands gives a button its
// filter rectangle; the two must change together, or the glyph would cover the caption.
int PivotGrid::buttonWidth(int field) const {
    const olap::PivotField& f = engine_->Field(field);
    int w = layout_->meter.width(toQt(f.caption), false) + 2 * 6;
    if (f.area == Area::Row || f.area == Area::Column) w += kSortGlyph;
    if (f.area != Area::Data && f.dataField != olap::kUnboundField) w += kFilterGlyph;
    return w;
}

// Brings the layout up to date when dirty_ is set and otherwise costs nothing, so geometry methods
// can call it freely. The steps depend on each other: the meter comes before the fit, the fit
// before the widths are read, and the widths before the bands and scroll ranges.
void PivotGrid::ensureLayout() {
    if (!dirty_) return;
    dirty_ = false;
    const olap::PivotResult& r = engine_->Result();
    Layout& L = *layout_;
    const QFontMetrics fm = fontMetrics();
    // A changed font needs a new meter before anything is measured, as both fitWidths and
    // buttonWidth use it.
    if (!L.meterValid || L.meterFont != font()) {
        L.meter = TextMeter(font());
        L.meterFont = font();
        L.meterValid = true;
    }
    if (refit_) {
        refit_ = false;
        fitWidths(false);
    }
    L.rowHeight = fm.height() + 6;
    L.buttonHeight = fm.height() + 8;
    L.rowFields = r.Fields(Axis::Rows);
    L.columnFields = r.Fields(Axis::Columns);
    L.dataFields = r.DataFields();
    L.rows = static_cast<int>(r.Lines(Axis::Rows).size());
    L.columnLines = static_cast<int>(r.Lines(Axis::Columns).size());

    L.rowWidths.clear();
    for (int f : L.rowFields) L.rowWidths.push_back(fieldWidth(f));
    // Without row fields one column of default width remains, so the row header area never
    // vanishes and level 0 still has a width.
    if (L.rowWidths.empty()) L.rowWidths.push_back(kDefaultFieldWidth);
    L.rowHeaderWidth = 0;
    for (int w : L.rowWidths) L.rowHeaderWidth += w;

    L.dataWidths.clear();
    L.dataOffsets.clear();
    L.stride = 0;
    // Offsets are relative to the start of a column line, and stride is the width of a whole line.
    // Widths of 80, 100 and 60 give offsets 0, 80 and 180 and a stride of 240.
    for (int f : L.dataFields) {
        L.dataOffsets.push_back(L.stride);
        L.dataWidths.push_back(fieldWidth(f));
        L.stride += L.dataWidths.back();
    }
    // Without data fields the stride is 0 and there are no cells, so no column lines are counted
    // either and the horizontal range becomes empty.
    if (L.dataFields.empty()) L.columnLines = 0;

    L.columnLevels = static_cast<int>(L.columnFields.size());
    // One row per column field plus one for the data captions: two column fields with data make
    // three. At least one row stays, because the row field buttons stand in the last one.
    L.headerRows = std::max(1, L.columnLevels + (L.dataFields.empty() ? 0 : 1));
    // The bands set bodyTop, from which updateScrollBars works out how many rows fit, so this
    // order matters.
    layoutBands();
    updateScrollBars();
}

// Field buttons: the filter band flows over as many lines as it needs; the data and column buttons share
// one line above the column headers; the row buttons stand over the row header columns.
void PivotGrid::layoutBands() {
    Layout& L = *layout_;
    L.buttons.clear();
    const int width = std::max(viewport()->width(), 200);
    const int bh = L.buttonHeight;
    // The top of the next band; it stays 0 when the filter area is hidden, and everything below
    // moves up.
    int y = 0;
    L.foldButton = QRect();
    L.foldedFields = 0;
    if (filterFieldsVisible_) {
        const std::vector<int> fields = engine_->AreaFields(Area::Filter);
        // the buttons' widths, measured once; does the area need more than one row?
        std::vector<int>& widths = L.filterWidths;
        widths.clear();
        int x = kPad;
        bool oneRow = true;
        for (int f : fields) {
            widths.push_back(buttonWidth(f));
            // The first button never counts as overflowing, however wide it is, since another row
            // would not help it.
            if (x > kPad && x + widths.back() > width - kPad) oneRow = false;
            x += widths.back() + kPad;
        }
        // (as wide as the caption with the most fields it could leave out)
        const QString foldText = FoldButtonText(filterFieldsFolded_, static_cast<int>(fields.size()));
        const int foldWidth = oneRow ? 0 : L.meter.width(foldText, true) + 2 * 8;
        x = kPad;
        int line = kPad;
        for (size_t i = 0; i < fields.size(); ++i) {
            const int w = widths[i];
            // the first row keeps room for the fold button at its end
            const int room = width - kPad - (line == kPad && foldWidth > 0 ? foldWidth + kPad : 0);
            // A button at the start of a row is placed even when it is too wide, so each row takes
            // at least one and the flow always advances.
            if (x > kPad && x + w > room) {
                if (filterFieldsFolded_) {
                    // Counts the button that did not fit and all after it: with 50 fields and a
                    // stop at i = 9, 41 are left out. These get no entry in buttons, so
                    // fieldButtonRect returns an empty rectangle for them.
                    L.foldedFields = static_cast<int>(fields.size() - i);
                    break;
                }
                x = kPad;
                line += bh + kPad;
            }
            L.buttons.push_back({fields[i], Area::Filter, QRect(x, line, w, bh), {}});
            x += w + kPad;
        }
        // Pinned to the right end of the first row whether folded or not; if all the buttons fit
        // in one row, foldWidth is 0 and the rectangle stays empty.
        if (foldWidth > 0) L.foldButton = QRect(width - kPad - foldWidth, kPad, foldWidth, bh);
        // line is the top of the last row used. Without any fields the band is still one row high,
        // which leaves a place to drop a field.
        L.filterBand = QRect(0, 0, width, line + bh + kPad);
        // QRect::bottom() is the last pixel inside the rectangle, so the next band starts one
        // below it.
        y = L.filterBand.bottom() + 1;
    } else {
        L.filterBand = QRect();
    }
    // data and column field buttons
    const int zoneHeight = bh + 2 * kPad;
    int x = kPad;
    for (int f : engine_->Result().DataAreaFields()) {  // each field once, whatever parts it shows
        const int w = buttonWidth(f);
        L.buttons.push_back({f, Area::Data, QRect(x, y + kPad, w, bh), {}});
        x += w + kPad;
    }
    // The minimum of 120 keeps the data zone wide enough to drop on when it has no buttons. The
    // column zone starts no further left than the column headers, even if the data buttons end
    // earlier.
    const int dataEnd = std::max(x, 120);
    const int columnStart = std::max(dataEnd + kPad, L.rowHeaderWidth);
    L.dataZone = QRect(0, y, columnStart, zoneHeight);
    x = columnStart + kPad;
    for (int f : L.columnFields) {
        const int w = buttonWidth(f);
        L.buttons.push_back({f, Area::Column, QRect(x, y + kPad, w, bh), {}});
        x += w + kPad;
    }
    L.columnZone = QRect(columnStart, y, std::max(width - columnStart, 120), zoneHeight);
    L.headerTop = y + zoneHeight;
    L.bodyTop = L.headerTop + L.headerRows * L.rowHeight;
    // row field buttons in the last header row, each as wide as its column
    L.rowZone = QRect(0, L.headerTop, L.rowHeaderWidth, L.headerRows * L.rowHeight);
    x = 0;
    for (size_t i = 0; i < L.rowFields.size(); ++i) {
        const int w = L.rowWidths[i];
        // Row buttons take the width of their header column, not buttonWidth, so that each lines
        // up with the labels below; one pixel is left free on every side.
        L.buttons.push_back({L.rowFields[i], Area::Row, QRect(x + 1, L.bodyTop - L.rowHeight + 1, w - 2, L.rowHeight - 2), {}});
        x += w;
    }
    for (Button& b : L.buttons) {
        const olap::PivotField& f = engine_->Field(b.field);
        if (b.area != Area::Data && f.dataField != olap::kUnboundField)
            b.filter = QRect(b.rect.right() - kFilterGlyph + 1, b.rect.top(), kFilterGlyph, b.rect.height());
    }
}

// Counts whole rows only: a body of 305 pixels with rows of 20 gives 15, and the row cut off at
// the bottom is left out. Needs bodyTop from layoutBands.
int PivotGrid::visibleRowCount() const {
    const Layout& L = *layout_;
    return std::max(0, (viewport()->height() - L.bodyTop) / std::max(1, L.rowHeight));
}

// The vertical bar counts rows, the horizontal one pixels. With 100 rows and 15 shown the vertical
// maximum is 85, where the last row is just fully in view.
void PivotGrid::updateScrollBars() {
    const Layout& L = *layout_;
    const int shown = visibleRowCount();
    verticalScrollBar()->setRange(0, std::max(0, L.rows - shown));
    verticalScrollBar()->setPageStep(std::max(1, shown));
    verticalScrollBar()->setSingleStep(1);
    // Multiplied as 64-bit, because many column lines times a wide stride can exceed an int; the
    // range is then cut to INT_MAX, the most a scroll bar takes.
    const long long total = static_cast<long long>(L.columnLines) * L.stride;
    const int room = std::max(0, viewport()->width() - L.rowHeaderWidth);
    horizontalScrollBar()->setRange(0, static_cast<int>(std::clamp<long long>(total - room, 0, INT_MAX)));
    horizontalScrollBar()->setPageStep(std::max(1, room));
    horizontalScrollBar()->setSingleStep(20);
}

void PivotGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only marks the layout; the next ensureLayout works out bands and scroll ranges for the new
    // size.
    dirty_ = true;
}

// The bands and headers do not all move with the cells, so the whole viewport is repainted instead
// of shifting its pixels.
void PivotGrid::scrollContentsBy(int, int) { viewport()->update(); }

// Works on the layout as it stands, so ensureLayout must have run. The rectangle is not clipped: a
// row group whose first line is 3, with the grid scrolled to row 5, starts two rows above bodyTop.
QRect PivotGrid::headerCellRect(Axis axis, const HeaderCell& c) const {
    const Layout& L = *layout_;
    if (axis == Axis::Rows) {
        int x = 0;
        for (int l = 0; l < c.level; ++l) x += L.rowWidths[static_cast<size_t>(l)];
        int w = 0;
        for (int l = c.level; l < c.level + c.span && l < static_cast<int>(L.rowWidths.size()); ++l)
            w += L.rowWidths[static_cast<size_t>(l)];
        const int top = verticalScrollBar()->value();
        return QRect(x, L.bodyTop + (c.first - top) * L.rowHeight, w, (c.last - c.first + 1) * L.rowHeight);
    }
    // For columns the roles swap: lines run across in steps of stride, less the scrolled pixels,
    // and levels run down in rows.
    const int x = L.rowHeaderWidth + c.first * L.stride - horizontalScrollBar()->value();
    return QRect(x, L.headerTop + c.level * L.rowHeight, (c.last - c.first + 1) * L.stride, c.span * L.rowHeight);
}

QRect PivotGrid::foldButtonRect() {
    ensureLayout();
    return layout_->foldButton;
}

QString PivotGrid::foldButtonText() {
    ensureLayout();
    // Empty while all the buttons fit in one row, in step with foldButtonRect.
    if (layout_->foldButton.isEmpty()) return {};
    return FoldButtonText(filterFieldsFolded_, layout_->foldedFields);
}

QRect PivotGrid::fieldButtonRect(int field) {
    ensureLayout();
    for (const Button& b : layout_->buttons)
        if (b.field == field) return b.rect;
    return {};
}

QRect PivotGrid::cellRect(int row, int column) {
    ensureLayout();
    const Layout& L = *layout_;
    const int n = static_cast<int>(L.dataFields.size());
    // The test for n == 0 must come before the divisions by n below.
    if (n == 0 || row < 0 || column < 0 || row >= L.rows || column >= columnCount()) return {};
    const int top = verticalScrollBar()->value();
    // One row more than fits whole is accepted, so that the row cut off at the bottom has a
    // rectangle too.
    if (row < top || row >= top + visibleRowCount() + 1) return {};
    const int x = L.rowHeaderWidth + (column / n) * L.stride + L.dataOffsets[static_cast<size_t>(column % n)] -
                  horizontalScrollBar()->value();
    const QRect rect(x, L.bodyTop + (row - top) * L.rowHeight, L.dataWidths[static_cast<size_t>(column % n)],
                     L.rowHeight);
    const QRect body(L.rowHeaderWidth, L.bodyTop, viewport()->width() - L.rowHeaderWidth,
                     viewport()->height() - L.bodyTop);
    // A cell partly scrolled under the row headers is returned at full size, not cut to the body.
    return rect.intersects(body) ? rect : QRect();
}

QRect PivotGrid::expandBoxRect(Axis axis, int line, int node) {
    ensureLayout();
    for (const HeaderCell& c : headerCells(axis, line, line)) {
        if (c.node != node || !c.expandable) continue;
        QRect rect = headerCellRect(axis, c);
        // When a group's start is scrolled out of view, its box is held at the first visible edge,
        // so the group can still be collapsed from there.
        if (axis == Axis::Rows) rect.setTop(std::max(rect.top(), layout_->bodyTop));
        else rect.setLeft(std::max(rect.left(), layout_->rowHeaderWidth));
        return QRect(rect.left() + kPad, rect.top() + (layout_->rowHeight - kBox) / 2, kBox, kBox);
    }
    return {};
}

void PivotGrid::scrollToCell(int row, int column) {
    ensureLayout();
    const Layout& L = *layout_;
    QScrollBar* v = verticalScrollBar();
    const int shown = std::max(1, visibleRowCount());
    // Scrolls no further than needed: a row above the view becomes the first, one below it the
    // last. With 15 rows shown from 0, going to row 20 sets the bar to 6.
    if (row < v->value()) v->setValue(row);
    else if (row >= v->value() + shown) v->setValue(row - shown + 1);
    const int n = std::max<int>(1, static_cast<int>(L.dataFields.size()));
    if (L.dataFields.empty()) return;
    QScrollBar* h = horizontalScrollBar();
    // The cell's left edge in unscrolled pixels, the unit of the horizontal bar, so it compares
    // directly with the bar's value.
    const int x = (column / n) * L.stride + L.dataOffsets[static_cast<size_t>(column % n)];
    const int w = L.dataWidths[static_cast<size_t>(column % n)];
    const int room = viewport()->width() - L.rowHeaderWidth;
    if (x < h->value()) h->setValue(x);
    else if (x + w > h->value() + room) h->setValue(x + w - room);
}

// ---- what lies under a point ----

const PivotGrid::Button* PivotGrid::buttonAt(const QPoint& pos) const {
    for (const Button& b : layout_->buttons)
        if (b.rect.contains(pos)) return &b;
    return nullptr;
}

// Where a field dropped at pos would go: the area, the position among its visible fields, and a bar
// that shows it.
bool PivotGrid::dropTarget(const QPoint& pos, Area& area, int& index, QRect& indicator) const {
    const Layout& L = *layout_;
    QRect zone;
    if (!L.filterBand.isEmpty() && L.filterBand.contains(pos)) {
        area = Area::Filter;
        zone = L.filterBand;
    } else if (L.dataZone.contains(pos)) {
        area = Area::Data;
        zone = L.dataZone;
    } else if (L.columnZone.contains(pos) || QRect(L.rowHeaderWidth, L.headerTop, viewport()->width(), L.headerRows * L.rowHeight).contains(pos)) {
        // The column header rows below the button strip accept a drop as well, so a field need not
        // hit the narrow strip; the row header area below the row buttons does the same for rows.
        area = Area::Column;
        zone = L.columnZone;
    } else if (L.rowZone.contains(pos) || QRect(0, L.bodyTop, L.rowHeaderWidth, viewport()->height()).contains(pos)) {
        area = Area::Row;
        zone = L.rowZone;
    } else {
        return false;
    }
    // Counts the area's buttons that the point has passed. With button centres at 50, 150 and 250,
    // a drop at 160 passes two and gives index 2, before the third.
    index = 0;
    const Button* last = nullptr;
    for (const Button& b : L.buttons) {
        if (b.area != area) continue;
        // Filter buttons may fill several rows and are compared in reading order: the point is
        // before a button if it lies above the button's row, or not below that row and left of the
        // button's middle. The other areas have a single row, where x decides.
        const bool before = area == Area::Filter
                                ? (pos.y() < b.rect.top() - kPad / 2 ||
                                   (pos.y() <= b.rect.bottom() + kPad / 2 && pos.x() < b.rect.center().x()))
                                : pos.x() < b.rect.center().x();
        if (before) {
            indicator = QRect(b.rect.left() - 3, b.rect.top(), 3, b.rect.height());
            return true;
        }
        last = &b;
        ++index;
    }
    // Past the last button the bar stands at its right edge; in an area without buttons it stands
    // at the zone's start, with index 0.
    if (last) indicator = QRect(last->rect.right() + 1, last->rect.top(), 3, last->rect.height());
    else indicator = QRect(zone.left() + kPad, zone.top() + kPad, 3, std::max(L.buttonHeight, zone.height() - 2 * kPad));
    return true;
}

// The header line under a point: a row line in the row header area, or a column line (and its header level)
// in the column header area; false elsewhere.
bool PivotGrid::headerLineAt(const QPoint& pos, Axis& axis, int& line, int& level) const {
    const Layout& L = *layout_;
    // Stays -1 for row lines; only column headers report a level.
    level = -1;
    if (pos.x() < L.rowHeaderWidth && pos.y() >= L.bodyTop) {
        axis = Axis::Rows;
        line = verticalScrollBar()->value() + (pos.y() - L.bodyTop) / L.rowHeight;
        return true;
    }
    // Stops at columnLevels, so the row of data captions below the group labels is not a hit. The
    // test of stride guards the division that follows.
    if (pos.x() >= L.rowHeaderWidth && pos.y() >= L.headerTop && pos.y() < L.headerTop + L.columnLevels * L.rowHeight &&
        L.stride > 0) {
        axis = Axis::Columns;
        line = (pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value()) / L.stride;
        level = (pos.y() - L.headerTop) / L.rowHeight;
        return true;
    }
    return false;
}

bool PivotGrid::headerBoxAt(const QPoint& pos, Axis& axis, int& node) {
    int line = -1, level = -1;
    if (!headerLineAt(pos, axis, line, level)) return false;
    for (const HeaderCell& c : headerCells(axis, line, line)) {
        if (!c.expandable) continue;
        // The box reacts three pixels beyond its drawn edges, which makes it easier to hit.
        const QRect box = expandBoxRect(axis, line, c.node).adjusted(-3, -3, 3, 3);
        if (box.contains(pos)) {
            node = c.node;
            return true;
        }
    }
    return false;
}

// The right edge of a row header column or of a data caption, where dragging changes the field's width.
bool PivotGrid::resizeEdgeAt(const QPoint& pos, int& field) const {
    const Layout& L = *layout_;
    // Only the last header row takes part, the one holding the row field buttons and the data
    // captions.
    if (pos.y() < L.bodyTop - L.rowHeight || pos.y() >= L.bodyTop) return false;
    if (pos.x() < L.rowHeaderWidth + kResizeGrip) {
        int x = 0;
        for (size_t i = 0; i < L.rowFields.size(); ++i) {
            x += L.rowWidths[i];
            if (std::abs(pos.x() - x) <= kResizeGrip) {
                field = L.rowFields[i];
                return true;
            }
        }
        return false;
    }
    if (L.stride <= 0) return false;
    const int bx = pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value();
    // The captions repeat in every column line, so an edge can be gripped in any of them and
    // changes the same field.
    const int inLine = bx % L.stride;
    for (size_t p = 0; p < L.dataFields.size(); ++p) {
        const int edge = L.dataOffsets[p] + L.dataWidths[p];
        // The last edge lies on the border to the next line, where inLine starts again from 0.
        // With a stride of 240, bx = 242 gives inLine 2 and still means the last field; bx >
        // L.stride keeps the left edge of the first line from matching.
        if (std::abs(inLine - edge) <= kResizeGrip || (p + 1 == L.dataFields.size() && inLine <= kResizeGrip && bx > L.stride)) {
            field = L.dataFields[p];
            return true;
        }
    }
    return false;
}

bool PivotGrid::cellAt(const QPoint& pos, GridCell& cell) {
    const Layout& L = *layout_;
    const int n = static_cast<int>(L.dataFields.size());
    // Leaving early without data fields also avoids dividing by a stride of 0 below.
    if (n == 0 || pos.x() < L.rowHeaderWidth || pos.y() < L.bodyTop) return false;
    const int row = verticalScrollBar()->value() + (pos.y() - L.bodyTop) / L.rowHeight;
    const int bx = pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value();
    const int line = bx / L.stride;
    // The empty space below the last row and right of the last column line belongs to no cell.
    if (row >= L.rows || line >= L.columnLines) return false;
    const int inLine = bx % L.stride;
    int pos_ = n - 1;
    for (int i = 0; i < n; ++i)
        if (inLine < L.dataOffsets[static_cast<size_t>(i)] + L.dataWidths[static_cast<size_t>(i)]) {
            pos_ = i;
            break;
        }
    cell = {row, line * n + pos_};
    return true;
}

bool PivotGrid::headerLabelAt(const QPoint& pos, Axis& axis, int& node) {
    ensureLayout();
    int line = -1, level = -1;
    if (!headerLineAt(pos, axis, line, level)) return false;
    for (const HeaderCell& c : headerCells(axis, line, line)) {
        if (!c.expandable) continue;
        const QRect rect = headerCellRect(axis, c);
        // The line already fixes one direction, so only the other is tested: x against the label's
        // levels for rows, the header level against its span for columns. Labels of groups without
        // a +/- box are passed over.
        const bool hit = axis == Axis::Rows ? (pos.x() >= rect.left() && pos.x() <= rect.right())
                                            : (level >= c.level && level < c.level + c.span);
        if (hit) {
            node = c.node;
            return true;
        }
    }
    return false;
}

}  // namespace kv::app
