// The keyboard on the grid: moving the focused cell, extending the selection, copying.
#include "app/pivot/pivotgrid.h"

#include <algorithm>

#include <QKeyEvent>

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

void PivotGrid::moveFocus(int dRow, int dColumn, bool extend) {
    const int rows = rowCount(), cols = columnCount();
    if (rows == 0 || cols == 0) return;
    focus_.row = std::clamp(focus_.row + dRow, 0, rows - 1);
    focus_.column = std::clamp(focus_.column + dColumn, 0, cols - 1);
    if (extend) {
        selectCells(QRect(QPoint(anchor_.column, anchor_.row), QPoint(focus_.column, focus_.row)), SelectMode::Extend);
    } else {
        anchor_ = focus_;
        selectCells(QRect(focus_.column, focus_.row, 1, 1));
    }
    scrollToCell(focus_.row, focus_.column);
}

void PivotGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int page = std::max(1, visibleRowCount() - 1);
    switch (event->key()) {
        case Qt::Key_Up: moveFocus(-1, 0, extend); return;
        case Qt::Key_Down: moveFocus(1, 0, extend); return;
        case Qt::Key_Left: moveFocus(0, -1, extend); return;
        case Qt::Key_Right: moveFocus(0, 1, extend); return;
        case Qt::Key_PageUp: moveFocus(-page, 0, extend); return;
        case Qt::Key_PageDown: moveFocus(page, 0, extend); return;
        case Qt::Key_Home: moveFocus(-focus_.row, 0, extend); return;
        case Qt::Key_End: moveFocus(rowCount(), 0, extend); return;
        case Qt::Key_Escape:
            if (drag_ == Drag::Field) {
                drag_ = Drag::None;
                viewport()->update();
                return;
            }
            break;
        default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace kv::app
