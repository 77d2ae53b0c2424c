// The grid's selection of cells (one or more rectangles) and its copy to the clipboard.
#include "app/pivot/pivotgrid.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>

#include "olap/report.h"
#include "store/text1251.h"

namespace kv::app {

using olap::Area;
using olap::Axis;
using olap::LineKind;
using olap::PivotLine;

// Rectangles are in cell units, x being the column and y the row. The new one is normalized and
// cut to the grid, so a drag made upwards or past the edge still stores a proper rectangle.
void PivotGrid::selectCells(const QRect& cells, SelectMode mode) {
    const QRect bounds(0, 0, columnCount(), rowCount());
    const QRect rect = cells.normalized().intersected(bounds);
    if (mode == SelectMode::Replace) selection_.clear();
    // Extend replaces the last rectangle and leaves the earlier ones. If the new one is empty
    // after the cut, the last one is still gone.
    if (mode == SelectMode::Extend && !selection_.empty()) selection_.pop_back();
    if (!rect.isEmpty()) selection_.push_back(rect);
    emit selectionChanged();
    viewport()->update();
}

void PivotGrid::selectAll() { selectCells(QRect(0, 0, columnCount(), rowCount())); }

void PivotGrid::clearSelection() {
    // With nothing selected no signal is sent, while selectCells sends one on every call.
    if (selection_.empty()) return;
    selection_.clear();
    emit selectionChanged();
    viewport()->update();
}

bool PivotGrid::isSelected(int row, int column) const {
    for (const QRect& r : selection_)
        if (r.contains(column, row)) return true;
    return false;
}

std::vector<GridCell> PivotGrid::selectedCells() const {
    std::vector<GridCell> cells;
    for (const QRect& r : selection_)
        for (int row = r.top(); row <= r.bottom(); ++row)
            for (int col = r.left(); col <= r.right(); ++col) cells.push_back({row, col});
    // Rectangles may overlap, and std::unique drops only neighbours that are equal, hence the sort
    // by row and column. Two 2x2 blocks sharing one cell collect 8 entries and return 7.
    std::sort(cells.begin(), cells.end(),
              [](const GridCell& a, const GridCell& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; });
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

QString PivotGrid::selectionText() {
    if (selection_.empty()) return {};
    // the rectangle that holds every selected cell, with its headers
    QRect box = selection_.front();
    // Selected cells at row 0, column 0 and at row 3, column 2 give rows 0 to 3 and columns 0 to
    // 2, unselected cells between them included.
    for (const QRect& r : selection_) box = box.united(r);
    return QString::fromStdString(U(olap::CopySelection(result(), box.top(), box.bottom(), box.left(), box.right())));
}

void PivotGrid::copySelection() {
    const QString text = selectionText();
    // An empty text leaves the clipboard as it was.
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

}  // namespace kv::app
