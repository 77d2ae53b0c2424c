#pragma once
// The pivot result as shown, as a table model: one row per row line, one column per data column
// (column line times data field), the labels as header data. The chart and the tests read the grid
// through it.

#include <QAbstractTableModel>

namespace kv::app {

class PivotGrid;

class PivotTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Value of a cell as a number (Qt::UserRole): the summary, or for unbound fields the number the text shows.
    static constexpr int ValueRole = Qt::UserRole;

    explicit PivotTableModel(PivotGrid& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void reset();

    PivotGrid& grid_;
    int rows_ = 0, columns_ = 0;  // as of the last reset, so the counts change only inside a reset
};

}  // namespace kv::app
