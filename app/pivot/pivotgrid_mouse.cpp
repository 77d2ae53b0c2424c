// The mouse on the grid: dragging fields and edges, clicking buttons, boxes and cells, double-clicks
// (records, groups) and the context menu.
#include "app/pivot/pivotgrid.h"

#include <algorithm>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>

#include "app/pivot/fieldmenu.h"
#include "app/pivot/pivotgrid_layout.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

// The press decides what the whole gesture will be: it stores a Drag state that the move and
// release handlers act on. The targets are tried in a fixed order and the first hit wins, so where
// a resize edge and a field button both match, the press resizes. Targets that act at once (fold
// button, filter arrow, +/- box) return without starting a drag.
void PivotGrid::mousePressEvent(QMouseEvent* event) {
    ensureLayout();
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) return;
    const QPoint pos = event->position().toPoint();
    // pressPos_ stays put for the gesture, as the origin for the drag threshold and the resize
    // distance; dragPos_ follows the mouse.
    pressPos_ = dragPos_ = pos;
    if (layout_->foldButton.contains(pos)) {
        setFilterFieldsFolded(!filterFieldsFolded_);
        emit filterFieldsFoldedChanged(filterFieldsFolded_);
        return;
    }
    int field = -1;
    if (resizeEdgeAt(pos, field)) {
        drag_ = Drag::Resize;
        dragField_ = field;
        // The width at the press: each move computes the new width from it, so rounding or
        // clamping never accumulates.
        resizeStart_ = fieldWidth(field);
        return;
    }
    if (const Button* b = buttonAt(pos)) {
        // The arrow is tested before the rest of its button, as a press on it must not become
        // Pending: the release would then toggle the sort.
        if (b->filter.contains(pos)) {
            showFilterPopup(b->field);
            return;
        }
        // Not yet known to be a click or a drag: a move past the drag distance makes it
        // Drag::Field, a release before that counts as a click.
        drag_ = Drag::Pending;
        dragField_ = b->field;
        return;
    }
    Axis axis;
    int node;
    if (headerBoxAt(pos, axis, node)) {
        toggleGroup(axis, node);
        return;
    }
    GridCell cell;
    if (cellAt(pos, cell)) {
        const Qt::KeyboardModifiers mods = event->modifiers();
        // Shift keeps the anchor and selects from it to this cell; without Shift the pressed cell
        // becomes the new anchor, and Ctrl adds it to what is selected.
        if (mods & Qt::ShiftModifier) {
            selectCells(CellSpan(anchor_, cell), SelectMode::Extend);
        } else {
            anchor_ = cell;
            selectCells(QRect(cell.column, cell.row, 1, 1), (mods & Qt::ControlModifier) ? SelectMode::Add : SelectMode::Replace);
        }
        focus_ = cell;
        drag_ = Drag::Cells;
    }
}

void PivotGrid::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    dragPos_ = pos;
    switch (drag_) {
        case Drag::None: {
            int field;
            ensureLayout();
            viewport()->setCursor(resizeEdgeAt(pos, field) ? Qt::SplitHCursor : Qt::ArrowCursor);
            break;
        }
        case Drag::Pending:
            // The distance is |dx| + |dy|: with a threshold of 10, a move by 6 and 4 starts the
            // drag. Coming back towards the press point does not turn it into a click again.
            if ((pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) drag_ = Drag::Field;
            viewport()->update();
            break;
        case Drag::Field: viewport()->update(); break;
        case Drag::Cells: {
            // past the edge of the cells the view follows the mouse
            const Layout& L = *layout_;
            // The position clamped into the body, so that cellAt can still find a cell when the
            // mouse is outside. Each move event scrolls by one step, rows vertically and pixels
            // horizontally; a mouse held still does not scroll.
            QPoint inside = pos;
            if (pos.y() >= viewport()->height()) {
                verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
                inside.setY(viewport()->height() - 1);
            } else if (pos.y() < L.bodyTop) {
                verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
                inside.setY(L.bodyTop);
            }
            if (pos.x() >= viewport()->width()) {
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() + horizontalScrollBar()->singleStep());
                inside.setX(viewport()->width() - 1);
            } else if (pos.x() < L.rowHeaderWidth) {
                horizontalScrollBar()->setValue(horizontalScrollBar()->value() - horizontalScrollBar()->singleStep());
                inside.setX(L.rowHeaderWidth);
            }
            GridCell cell;
            // Most moves stay within one cell; the selection is extended only when the cell under
            // the mouse changes.
            if (cellAt(inside, cell) && !(cell == focus_)) {
                focus_ = cell;
                selectCells(CellSpan(anchor_, cell), SelectMode::Extend);
            }
            break;
        }
        case Drag::Resize: {
            const olap::PivotField& f = engine_->Field(dragField_);
            // Start width plus the distance from the press, not below the field's minimum: from
            // 100, 30 pixels to the right give 130, and 90 to the left give 10, raised to 20 if
            // that is the minimum.
            engine_->SetWidth(dragField_, std::max(f.minWidth, resizeStart_ + pos.x() - pressPos_.x()));
            dirty_ = true;
            viewport()->update();
            break;
        }
    }
}

void PivotGrid::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // The drag is copied and cleared before anything is done with it, so toggleSort and moveField
    // already run with no drag in progress.
    const Drag was = drag_;
    const int field = dragField_;
    drag_ = Drag::None;
    dragField_ = -1;
    if (was == Drag::Pending) {
        const olap::PivotField& f = engine_->Field(field);
        // Still Pending means the mouse never went far enough to drag: a click, which sorts row
        // and column fields only.
        if (f.area == Area::Row || f.area == Area::Column) toggleSort(field);
    } else if (was == Drag::Field) {
        Area area;
        int index;
        QRect indicator;
        // Without a valid target under the mouse the field stays where it was. The painter asks
        // the same dropTarget, so the drop goes where the indicator showed.
        if (dropTarget(pos, area, index, indicator)) moveField(field, area, index);
    }
    viewport()->update();
}

// Qt sends an ordinary press before the double-click, so whatever mousePressEvent does at once has
// been done already and must not be repeated here.
void PivotGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    ensureLayout();
    const QPoint pos = event->position().toPoint();
    if (layout_->foldButton.contains(pos)) return;  // the press has folded or unfolded already
    GridCell cell;
    if (event->button() == Qt::LeftButton && cellAt(pos, cell)) {
        // No dialog may come back for a cell. One that does is shown without blocking and deletes
        // itself when closed.
        if (QDialog* dialog = createRecordsDialog(cell.row, cell.column)) {
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        }
        return;
    }
    Axis axis;
    int node;
    if (headerBoxAt(pos, axis, node)) return;  // the press has toggled the group already
    // a double-click on a group's label expands or collapses it too
    if (headerLabelAt(pos, axis, node)) {
        toggleGroup(axis, node);
        return;
    }
    // Anything else counts as a second press, so quick clicks on a field button each toggle the
    // sort.
    mousePressEvent(event);
}

// Builds the menu for a viewport position, without showing it. The grid is its parent;
// contextMenuEvent also makes it delete itself on closing.
QMenu* PivotGrid::buildContextMenu(const QPoint& pos) {
    ensureLayout();
    auto* menu = new QMenu(this);
    // a data cell or a data caption stands for its data field
    int dataField = -1;
    GridCell cell;
    if (!buttonAt(pos) && cellAt(pos, cell)) dataField = result().DataFields()[static_cast<size_t>(dataPosition(cell.column))];
    const Layout& L = *layout_;
    // The data captions fill the last header row, directly above bodyTop.
    if (dataField < 0 && pos.x() >= L.rowHeaderWidth && pos.y() >= L.bodyTop - L.rowHeight && pos.y() < L.bodyTop &&
        L.stride > 0) {
        // The position within one column line, scrolling included. With a stride of 160 and two
        // widths of 80, x 250 gives 90: past the first field's end at 80, so the second field is
        // taken.
        const int inLine = (pos.x() - L.rowHeaderWidth + horizontalScrollBar()->value()) % L.stride;
        for (size_t p = 0; p < L.dataFields.size() && dataField < 0; ++p)
            if (inLine < L.dataOffsets[p] + L.dataWidths[p]) dataField = L.dataFields[p];
    }
    if (dataField >= 0) AddDataFieldEntries(*menu, *engine_, dataField, this);
    if (const Button* b = buttonAt(pos)) {
        // The entries capture this number, not the button: b points into the layout, whose buttons
        // may be rebuilt before an entry is chosen.
        const int field = b->field;
        const olap::PivotField& f = engine_->Field(field);
        if (f.area == Area::Data) AddDataFieldEntries(*menu, *engine_, field, this);
        if (f.area == Area::Row || f.area == Area::Column) {
            AddTopNEntries(*menu, *engine_, field, this);
            menu->addSeparator();
            // the groups of the field in the order of their values or of a summary of theirs
            QMenu* order = menu->addMenu(QStringLiteral("Сортировать по"));
            // -1 stands for sorting by the field's own values; a number from 0 up is the data
            // field whose summary sorts the groups.
            QAction* byValue = order->addAction(QStringLiteral("Значению"), this,
                                                [this, field] { engine_->SetSortBySummary(field, -1); });
            byValue->setCheckable(true);
            byValue->setChecked(f.sortBySummary < 0);
            for (int data : engine_->AreaFields(Area::Data)) {
                QAction* a = order->addAction(toQt(engine_->Field(data).caption), this,
                                              [this, field, data] { engine_->SetSortBySummary(field, data); });
                a->setCheckable(true);
                a->setChecked(f.sortBySummary == data);
            }
            menu->addAction(QStringLiteral("Развернуть все группы поля"), this,
                            [this, field] { onlyExpanding([&] { engine_->SetFieldExpanded(field, true); }); });
            menu->addAction(QStringLiteral("Свернуть все группы поля"), this,
                            [this, field] { onlyExpanding([&] { engine_->SetFieldExpanded(field, false); }); });
            menu->addSeparator();
        }
        menu->addAction(QStringLiteral("Скрыть поле"), this, [this, field] { setFieldVisible(field, false); });
        menu->addSeparator();
    }
    menu->addAction(QStringLiteral("Развернуть все"), this, &PivotGrid::expandAll);
    menu->addAction(QStringLiteral("Свернуть все"), this, &PivotGrid::collapseAll);
    menu->addSeparator();
    QAction* copy = menu->addAction(QStringLiteral("Копировать"), this, &PivotGrid::copySelection);
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(!selection_.empty());
    menu->addAction(QStringLiteral("Подобрать ширину полей"), this, &PivotGrid::ApplyBestFit);
    // The action is checkable, so the bool it passes is the state after the click.
    QAction* fold = menu->addAction(QStringLiteral("Поля фильтра в одну строку"), this, [this](bool on) {
        setFilterFieldsFolded(on);
        emit filterFieldsFoldedChanged(on);
    });
    fold->setCheckable(true);
    fold->setChecked(filterFieldsFolded_);
    fold->setEnabled(filterFieldsVisible_);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Список полей..."), this, [this] {
        QDialog* dialog = createFieldListDialog();
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    return menu;
}

void PivotGrid::contextMenuEvent(QContextMenuEvent* event) {
    QPoint at = viewport()->mapFrom(this, event->pos());
    QPoint global = event->globalPos();
    if (event->reason() == QContextMenuEvent::Keyboard) {
        // the menu key and Shift+F10: the menu of the focused cell, at it
        scrollToCell(focus_.row, focus_.column);
        const QRect cell = cellRect(focus_.row, focus_.column);
        // With no visible rectangle for the focused cell, the menu opens at the top left corner of
        // the cells.
        at = cell.isEmpty() ? QPoint(layout_->rowHeaderWidth, layout_->bodyTop) : cell.center();
        global = viewport()->mapToGlobal(at);
    }
    QMenu* menu = buildContextMenu(at);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so the menu has to outlive this handler; it is deleted on close.
    menu->popup(global);
}

}  // namespace kv::app
