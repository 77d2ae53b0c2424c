// Painting the grid: the field buttons, the header labels with their +/- boxes, the cells (only those in
// view), the field being dragged, and the tooltips of what is shown cut.
#include "app/pivot/pivotgrid.h"

#include <algorithm>

#include <QHelpEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "app/pivot/pivotgrid_layout.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

// A change of font or style alters every measured text, so it marks both the layout and the fitted
// widths as stale, then still goes on to the base class. Tooltip requests are answered here
// entirely.
bool PivotGrid::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) dirty_ = refit_ = true;
    if (event->type() == QEvent::ToolTip) {
        // the full text of a field button or a header label that is cut short
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        // An empty tip also hides the one left from the previous position.
        if (tip.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(help->globalPos(), tip, viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// The caption gets what the glyphs leave: the text rectangle is shortened from the right, first
// for the filter arrow, then for the sort triangle, and the caption is elided to the rest. A row
// field's button 120 wide at x 0 without a filter arrow has text from 6 to 113, then to 100 after
// the sort glyph.
void PivotGrid::paintButton(QPainter& p, const Button& b) const {
    const QPalette& pal = palette();
    const olap::PivotField& f = engine_->Field(b.field);
    const bool dragged = (drag_ == Drag::Field && dragField_ == b.field);
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(dragged ? pal.brush(QPalette::Midlight) : pal.brush(QPalette::Button));
    // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and height,
    // hence the -1 here and in the other outlines.
    p.drawRect(b.rect.adjusted(0, 0, -1, -1));
    QRect text = b.rect.adjusted(6, 0, -6, 0);
    if (!b.filter.isEmpty()) {
        text.setRight(b.filter.left() - 2);
        // A field with an active filter shows its arrow in the highlight colour.
        const bool filtered = engine_->Filtered(b.field);
        const QPointF c = QRectF(b.filter).center();
        QPolygonF arrow{QPointF(c.x() - 4, c.y() - 2), QPointF(c.x() + 4, c.y() - 2), QPointF(c.x(), c.y() + 3)};
        p.setPen(Qt::NoPen);
        p.setBrush(filtered ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::ButtonText));
        p.drawPolygon(arrow);
    }
    if (b.area == Area::Row || b.area == Area::Column) {
        // the sort direction: a triangle in the text's colour, pointing up for ascending
        const QPointF c(text.right() - kSortGlyph / 2.0 + 2, b.rect.center().y() + 0.5);
        text.setRight(text.right() - kSortGlyph);
        const bool up = f.sortOrder == olap::SortOrder::Ascending;
        QPolygonF arrow = up ? QPolygonF{QPointF(c.x() - 4.5, c.y() + 3), QPointF(c.x() + 4.5, c.y() + 3), QPointF(c.x(), c.y() - 3.5)}
                             : QPolygonF{QPointF(c.x() - 4.5, c.y() - 3), QPointF(c.x() + 4.5, c.y() - 3), QPointF(c.x(), c.y() + 3.5)};
        // Smoothing is on for the slanted edges only and switched off again, so that straight
        // outlines drawn later stay sharp.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(pal.brush(QPalette::ButtonText));
        p.drawPolygon(arrow);
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    p.setPen(pal.color(QPalette::ButtonText));
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(toQt(f.caption), Qt::ElideRight, text.width()));
}

// Paints the group headers of one axis. The axes differ in how the visible lines are found: the
// vertical scroll bar counts rows, the horizontal one pixels, which are divided by the stride. The
// drawing is then shared.
void PivotGrid::paintHeaders(QPainter& p, Axis axis) {
    const Layout& L = *layout_;
    const QPalette& pal = palette();
    int first = 0, last = -1;
    QRect clip;
    if (axis == Axis::Rows) {
        first = verticalScrollBar()->value();
        last = first + visibleRowCount();
        clip = QRect(0, L.bodyTop, L.rowHeaderWidth, viewport()->height() - L.bodyTop);
    } else {
        // Without data positions a column line has no width; this also guards the divisions below.
        if (L.stride <= 0) return;
        const int hx = horizontalScrollBar()->value();
        first = hx / L.stride;
        last = (hx + viewport()->width() - L.rowHeaderWidth) / L.stride;
        clip = QRect(L.rowHeaderWidth, L.headerTop, viewport()->width() - L.rowHeaderWidth, L.columnLevels * L.rowHeight);
    }
    p.save();
    // Group cells can start before or end after the visible part; the clip keeps them off the
    // field buttons and the other axis's headers.
    p.setClipRect(clip);
    QFont bold = font();
    bold.setBold(true);
    for (const HeaderCell& c : headerCells(axis, first, last)) {
        const QRect rect = headerCellRect(axis, c);
        p.setPen(pal.color(QPalette::Mid));
        p.setBrush(c.kind == LineKind::Value ? pal.brush(QPalette::Button) : pal.brush(QPalette::Midlight));
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        // the label stays in view while its group scrolls: it is drawn at the visible part's start
        QRect label = rect.intersected(clip);
        // A group can span many rows, but its box and label take only the first visible one.
        if (axis == Axis::Rows) label.setHeight(std::min(label.height(), L.rowHeight));
        else label.setHeight(L.rowHeight);
        int x = label.left() + kPad;
        if (c.expandable) {
            // Centred in the row: with a row height of 20 and a box of 9 it starts 5 pixels down.
            const QRect box(x, label.top() + (L.rowHeight - kBox) / 2, kBox, kBox);
            p.setPen(pal.color(QPalette::ButtonText));
            p.setBrush(pal.brush(QPalette::Base));
            p.drawRect(box);
            const int my = box.top() + kBox / 2;
            p.drawLine(box.left() + 2, my, box.right() - 2, my);
            // The horizontal stroke alone is a minus; a collapsed group gets the vertical one as
            // well, which makes it a plus.
            if (!c.expanded) p.drawLine(box.left() + kBox / 2, box.top() + 2, box.left() + kBox / 2, box.bottom() - 2);
            x = box.right() + kPad;
        }
        p.setFont(c.kind == LineKind::Value ? font() : bold);
        p.setPen(pal.color(QPalette::ButtonText));
        const QRect text(x, label.top(), label.right() - x - kPad, L.rowHeight);
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(headerCellLabel(axis, c), Qt::ElideRight, text.width()));
    }
    p.restore();
}

// A cell's text as drawn in a room of that width: a number made narrower by hand shows as "###" (its text
// is in the tooltip), never with its leading digits cut away.
QString PivotGrid::shownCellText(const std::string& text, bool bold, int room) const {
    if (layout_->meter.width(text, bold) <= room + 1) return toQt(text);
    // Kept at 1 or more, as it divides below. A room of 50 and a '#' counted as 7 wide give seven
    // of them; a room narrower than one still shows one.
    const int hash = std::max(1, layout_->meter.width(std::string("#"), bold) - 1);
    return QString(std::max(1, room / hash), QLatin1Char('#'));
}

// Walks only the rows and column lines in view. For each pair of lines it fetches the texts of all
// data positions together, then paints each position's background, grid lines and text. The focus
// frame comes last, so no cell covers it.
void PivotGrid::paintCells(QPainter& p) {
    const Layout& L = *layout_;
    const QPalette& pal = palette();
    const int n = static_cast<int>(L.dataFields.size());
    const QRect body(L.rowHeaderWidth, L.bodyTop, viewport()->width() - L.rowHeaderWidth,
                     viewport()->height() - L.bodyTop);
    if (n == 0 || L.stride <= 0 || body.isEmpty()) return;
    const olap::PivotResult& r = engine_->Result();
    const auto& rows = r.Lines(Axis::Rows);
    const auto& cols = r.Lines(Axis::Columns);
    const int top = verticalScrollBar()->value();
    const int hx = horizontalScrollBar()->value();
    // Clamped to the rows there are; with none, lastRow is -1 and the loop does not run.
    const int lastRow = std::min(L.rows - 1, top + visibleRowCount());
    const int firstLine = hx / L.stride;
    const int lastLine = std::min(L.columnLines - 1, (hx + body.width()) / L.stride);
    QFont bold = font();
    bold.setBold(true);
    p.save();
    p.setClipRect(body);
    const QColor grid = pal.color(QPalette::Midlight);
    for (int row = top; row <= lastRow; ++row) {
        const PivotLine& rl = rows[static_cast<size_t>(row)];
        const int y = L.bodyTop + (row - top) * L.rowHeight;
        for (int line = firstLine; line <= lastLine; ++line) {
            const PivotLine& cl = cols[static_cast<size_t>(line)];
            const bool total = r.IsTotalLine(Axis::Rows, rl) || r.IsTotalLine(Axis::Columns, cl);
            // texts_ is a buffer reused from cell to cell and by toolTipAt too, so its contents
            // hold only until the next call.
            r.CellTexts(rl.node, cl.node, texts_);
            const int x0 = L.rowHeaderWidth + line * L.stride - hx;
            for (int pos = 0; pos < n; ++pos) {
                const QRect cell(x0 + L.dataOffsets[static_cast<size_t>(pos)], y, L.dataWidths[static_cast<size_t>(pos)],
                                 L.rowHeight);
                const bool selected = isSelected(row, line * n + pos);
                const std::string& t = texts_[static_cast<size_t>(pos)];
                const olap::CellLook look = t.empty() ? olap::CellLook{} : r.Look(pos, rl.node, cl.node, t);
                const bool filled = look.filled && !selected;
                const QColor fill = QColor::fromRgb(look.fill);
                // Selection goes before a threshold's fill, the fill before the shade of totals,
                // so a selected cell always looks selected.
                const QBrush back = selected ? pal.brush(QPalette::Highlight)
                                    : filled ? QBrush(fill)
                                    : total  ? pal.brush(QPalette::AlternateBase)
                                             : pal.brush(QPalette::Base);
                p.fillRect(cell, back);
                p.setPen(grid);
                // Only the right and bottom edges are drawn; the neighbours' edges close the other
                // two sides, so no line is doubled.
                p.drawLine(cell.topRight(), cell.bottomRight());
                p.drawLine(cell.bottomLeft(), cell.bottomRight());
                // Skipped only after the background and grid lines, so empty cells still show them
                // and the selection.
                if (t.empty()) continue;
                p.setFont(total ? bold : font());
                // a fill of a threshold takes the text colour that reads on it in any skin; a negative value
                // that warns takes the skin's warning colour
                p.setPen(selected  ? pal.color(QPalette::HighlightedText)
                         : filled  ? ReadableOn(fill)
                         : look.warning ? warningColor_
                                        : pal.color(QPalette::Text));
                const QRect room = cell.adjusted(kPad, 0, -kPad, 0);
                p.drawText(room, Qt::AlignVCenter | Qt::AlignRight, shownCellText(t, total, room.width()));
            }
        }
    }
    // The focused cell may be scrolled out of view or lie beyond the columns of the current
    // result; then no frame is drawn.
    if (hasFocus() && focus_.row >= top && focus_.row <= lastRow && focus_.column < L.columnLines * n) {
        const QRect f = cellRect(focus_.row, focus_.column);
        if (!f.isEmpty()) {
            p.setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(f.adjusted(1, 1, -2, -2));
        }
    }
    p.restore();
}

// Paints in layers, later ones covering earlier: backgrounds and hints, column headers, row
// headers, cells, field buttons, the focus frame and, on top, the dragged field. ensureLayout
// comes first, as everything below reads the layout it brings up to date.
void PivotGrid::paintEvent(QPaintEvent*) {
    ensureLayout();
    const Layout& L = *layout_;
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.brush(QPalette::Base));
    // bands of field buttons
    const QRect bands(0, 0, viewport()->width(), L.headerTop);
    p.fillRect(bands, pal.brush(QPalette::Window));
    p.setPen(pal.color(QPalette::Mid));
    if (!L.filterBand.isEmpty()) p.drawLine(L.filterBand.bottomLeft(), L.filterBand.bottomRight());
    // A hint is shown only while its area has no button in the layout; the first button found
    // there ends the search.
    auto hint = [&](const QRect& zone, Area area, const char* text) {
        for (const Button& b : L.buttons)
            if (b.area == area) return;
        p.setPen(pal.color(QPalette::PlaceholderText));
        p.drawText(zone.adjusted(kPad * 2, 0, -kPad, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::fromUtf8(text));
    };
    if (!L.filterBand.isEmpty()) hint(L.filterBand, Area::Filter, "Перетащите сюда поля фильтра");
    if (!L.foldButton.isEmpty()) {
        // the fold button: raised like a field button, its caption bold
        p.setPen(pal.color(QPalette::Mid));
        p.setBrush(pal.brush(QPalette::Midlight));
        p.drawRect(L.foldButton.adjusted(0, 0, -1, -1));
        QFont bold = font();
        bold.setBold(true);
        p.setFont(bold);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(L.foldButton, Qt::AlignCenter, FoldButtonText(filterFieldsFolded_, L.foldedFields));
        // The painter keeps its font, so without this the hints and captions below would be bold
        // too.
        p.setFont(font());
    }
    hint(L.dataZone, Area::Data, "Поля данных");
    hint(L.columnZone, Area::Column, "Перетащите сюда поля столбцов");
    // column headers: group rows, then the data captions
    p.fillRect(QRect(0, L.headerTop, viewport()->width(), L.headerRows * L.rowHeight), pal.brush(QPalette::Window));
    paintHeaders(p, Axis::Columns);
    if (L.stride > 0) {
        p.save();
        // Keeps a column line that is partly scrolled out from drawing its captions over the row
        // header area.
        p.setClipRect(QRect(L.rowHeaderWidth, L.headerTop, viewport()->width() - L.rowHeaderWidth, L.headerRows * L.rowHeight));
        const int hx = horizontalScrollBar()->value();
        const int firstLine = hx / L.stride;
        // Counted over the full viewport width, so it can take in lines past the right edge; the
        // clip drops those.
        const int lastLine = std::min(L.columnLines - 1, (hx + viewport()->width()) / L.stride);
        // The captions take the last header row, below the group levels painted by paintHeaders.
        const int y = L.bodyTop - L.rowHeight;
        for (int line = firstLine; line <= lastLine; ++line)
            for (size_t pos = 0; pos < L.dataFields.size(); ++pos) {
                const QRect rect(L.rowHeaderWidth + line * L.stride + L.dataOffsets[pos] - hx, y, L.dataWidths[pos], L.rowHeight);
                p.setPen(pal.color(QPalette::Mid));
                p.setBrush(pal.brush(QPalette::Button));
                p.drawRect(rect.adjusted(0, 0, -1, -1));
                p.setPen(pal.color(QPalette::ButtonText));
                const QRect text = rect.adjusted(kPad, 0, -kPad, 0);
                p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                           p.fontMetrics().elidedText(toQt(engine_->Result().DataCaption(static_cast<int>(pos))), Qt::ElideRight, text.width()));
            }
        p.restore();
    }
    if (L.rowFields.empty()) hint(QRect(0, L.bodyTop - L.rowHeight, L.rowHeaderWidth, L.rowHeight), Area::Row, "Поля строк");
    paintHeaders(p, Axis::Rows);
    paintCells(p);
    for (const Button& b : L.buttons) paintButton(p, b);
    // the keyboard's focus: the grid framed in the selection's colour
    if (hasFocus()) {
        p.setPen(QPen(pal.color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        // A two-pixel pen is centred on its line, so moving the rectangle in by 1 keeps the whole
        // frame inside the viewport.
        p.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
    }
    // dragging a field: its caption under the mouse and where it would go
    if (drag_ == Drag::Field) {
        Area area;
        int index;
        QRect indicator;
        // The same question the mouse release asks, so the highlighted place is where the field
        // would land.
        if (dropTarget(dragPos_, area, index, indicator)) p.fillRect(indicator, pal.brush(QPalette::Highlight));
        const QString caption = toQt(engine_->Field(dragField_).caption);
        // Set off from the mouse by 8 pixels so the pointer does not cover it; the extra 12 leave
        // 6 on each side of the centred caption.
        QRect ghost(dragPos_ + QPoint(8, 8), QSize(fontMetrics().horizontalAdvance(caption) + 12, L.buttonHeight));
        p.setOpacity(0.75);
        p.setPen(pal.color(QPalette::Highlight));
        p.setBrush(pal.brush(QPalette::Button));
        p.drawRect(ghost);
        p.setPen(pal.color(QPalette::ButtonText));
        p.drawText(ghost, Qt::AlignCenter, caption);
        p.setOpacity(1);
    }
}

// The frame around the grid and the dotted one on the focused cell depend on hasFocus, so gaining
// or losing the focus repaints everything.
void PivotGrid::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void PivotGrid::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Tries the fold button, field buttons, row headers, column headers and cells in turn; an empty
// result means no tip. Buttons and headers return their full text whether or not it is cut, cells
// only when the number does not fit.
QString PivotGrid::toolTipAt(const QPoint& pos) {
    ensureLayout();
    if (layout_->foldButton.contains(pos))
        return filterFieldsFolded_ ? QStringLiteral("Показать все поля фильтра")
                                   : QStringLiteral("Свернуть поля фильтра в одну строку");
    if (const Button* b = buttonAt(pos)) return toQt(engine_->Field(b->field).caption);
    const Layout& L = *layout_;
    if (pos.x() < L.rowHeaderWidth && pos.y() >= L.bodyTop) {
        const int line = verticalScrollBar()->value() + (pos.y() - L.bodyTop) / L.rowHeight;
        // All header levels covering this one line come back; the test passes each cell's own top
        // as y, so only x decides which level is meant.
        for (const HeaderCell& c : headerCells(Axis::Rows, line, line))
            if (headerCellRect(Axis::Rows, c).contains(pos.x(), headerCellRect(Axis::Rows, c).top())) return headerCellLabel(Axis::Rows, c);
        return {};
    }
    if (pos.x() >= L.rowHeaderWidth && pos.y() >= L.headerTop && pos.y() < L.bodyTop && L.stride > 0) {
        // The x within the scrolled content: its quotient by the stride is the column line, its
        // remainder the place within that line.
        const int bx = pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value();
        const int line = bx / L.stride;
        // Right of the last column line there is nothing to describe.
        if (line >= L.columnLines) return {};
        if (pos.y() >= L.bodyTop - L.rowHeight) {
            const int inLine = bx % L.stride;
            for (size_t p = 0; p < L.dataFields.size(); ++p)
                if (inLine < L.dataOffsets[p] + L.dataWidths[p]) return toQt(engine_->Result().DataCaption(static_cast<int>(p)));
            return {};
        }
        // With headerTop 60 and rows 20 high, y 105 is level 2. A header cell can span several
        // levels: one at level 1 with a span of 2 answers for levels 1 and 2.
        const int level = (pos.y() - L.headerTop) / L.rowHeight;
        for (const HeaderCell& c : headerCells(Axis::Columns, line, line))
            if (level >= c.level && level < c.level + c.span) return headerCellLabel(Axis::Columns, c);
        return {};
    }
    // a cell too narrow for its number
    GridCell cell;
    if (cellAt(pos, cell)) {
        result().CellTexts(rowLine(cell.row).node, columnLine(cell.column).node, texts_);
        const std::string text = texts_[static_cast<size_t>(dataPosition(cell.column))];
        const bool total = isTotalCell(cell.row, cell.column);
        // The same room paintCells leaves between its paddings: a width of 80 gives 72. The two
        // must stay equal, or the tip would disagree with what is drawn.
        const int room = L.dataWidths[static_cast<size_t>(dataPosition(cell.column))] - 2 * kPad;
        if (!text.empty() && shownCellText(text, total, room) != toQt(text)) return toQt(text);
    }
    return {};
}

}  // namespace kv::app
