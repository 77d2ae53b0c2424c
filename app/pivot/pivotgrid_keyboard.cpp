// The keyboard on the grid: moving the focused cell (Home and End to the ends of its row, Ctrl+Home and
// Ctrl+End to the first and the last cell of the grid), extending the selection with Shift, copying, the
// records behind the focused cell (Enter) and the context menu at it (the menu key, Shift+F10).
#include "app/pivot/pivotgrid.h"

#include <algorithm>

#include <QDialog>
#include <QKeyEvent>

namespace kv::app {

void PivotGrid::moveFocus(int dRow, int dColumn, bool extend) {
    const int rows = rowCount(), cols = columnCount();
    if (rows == 0 || cols == 0) return;
    focus_.row = std::clamp(focus_.row + dRow, 0, rows - 1);
    focus_.column = std::clamp(focus_.column + dColumn, 0, cols - 1);
    if (extend) {
        selectCells(CellSpan(anchor_, focus_), SelectMode::Extend);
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
    const bool control = event->modifiers() & Qt::ControlModifier;
    const int page = std::max(1, visibleRowCount() - 1);
    const int lastRow = rowCount() - 1, lastColumn = columnCount() - 1;
    switch (event->key()) {
        case Qt::Key_Up: moveFocus(-1, 0, extend); return;
        case Qt::Key_Down: moveFocus(1, 0, extend); return;
        case Qt::Key_Left: moveFocus(0, -1, extend); return;
        case Qt::Key_Right: moveFocus(0, 1, extend); return;
        case Qt::Key_PageUp: moveFocus(-page, 0, extend); return;
        case Qt::Key_PageDown: moveFocus(page, 0, extend); return;
        case Qt::Key_Home: moveFocus(control ? -focus_.row : 0, -focus_.column, extend); return;
        case Qt::Key_End: moveFocus(control ? lastRow - focus_.row : 0, lastColumn - focus_.column, extend); return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (QDialog* dialog = createRecordsDialog(focus_.row, focus_.column)) {
                dialog->setAttribute(Qt::WA_DeleteOnClose);
                dialog->show();
            }
            return;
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
