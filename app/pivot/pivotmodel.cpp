/*
 * Serves the grid's current result to Qt views, asking the grid for each text, number and header
 * on demand while keeping its own copy of the row and column counts. The grid's resultChanged
 * signal runs reset, which renews those counts between the begin and end calls, and the range
 * checks in data and headerData use the same counts.
 */
#include "app/pivot/pivotmodel.h"

#include "app/pivot/pivotgrid.h"

namespace kv::app {

PivotTableModel::PivotTableModel(PivotGrid& grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    rows_ = grid_.rowCount();
    columns_ = grid_.columnCount();
    connect(&grid_, &PivotGrid::resultChanged, this, &PivotTableModel::reset);
}

void PivotTableModel::reset() {
    beginResetModel();
    rows_ = grid_.rowCount();
    columns_ = grid_.columnCount();
    endResetModel();
}

// Cells have no children, so a valid parent gets 0, as Qt expects of a table model.
int PivotTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int PivotTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant PivotTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) return {};
    switch (role) {
        case Qt::DisplayRole: return grid_.cellText(index.row(), index.column());
        case ValueRole: return grid_.cellValue(index.row(), index.column());
        case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        default: return {};
    }
}

QVariant PivotTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || section < 0) return {};
    if (orientation == Qt::Horizontal)
        return section < columns_ ? QVariant(grid_.columnHeaderText(section)) : QVariant();
    return section < rows_ ? QVariant(grid_.rowHeaderText(section)) : QVariant();
}

}  // namespace kv::app
