#pragma once
// The records behind a pivot cell: a table of the data-set records (one row per record, one column per
// data-set field, headed by the caption of the grid field that shows it), and under them the total row
// "Итог": the sums of the amounts and the number of records, as the cell counts them. Numbers are written
// as the grid writes its sums ("0,00" for amounts, "0" for whole numbers), dates as dates. The first
// column, "КолСтрокДок", counts: 1 for each record, their number in the total.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QAbstractTableModel>
#include <QDialog>
#include <QString>

#include "olap/pivot.h"

class QTableView;

namespace kv::app {

class RecordsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // records: indices into the engine's data set, in the order shown. Once MD's records change, the
    // indices mean other records (or none), and the table shows empty cells.
    RecordsModel(const olap::PivotEngine& engine, std::vector<size_t> records, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    size_t record(int row) const { return records_.at(static_cast<size_t>(row)); }
    // The row of the totals: the last one.
    int totalRow() const { return static_cast<int>(records_.size()); }

private:
    // The sums of the amount columns, made the first time the total row is shown.
    void sumUp() const;

    const olap::TMemData& md_;
    uint64_t generation_;            // of MD when the records were taken: a refill makes them meaningless
    std::vector<size_t> records_;
    std::vector<int> fields_;        // data-set field of each column; -1 for the record number
    std::vector<int> decimals_;      // decimals of each number column as the grid shows it
    std::vector<QString> captions_;  // column headers
    mutable std::vector<long double> sums_;  // per column; empty until sumUp
};

class RecordsDialog : public QDialog {
    Q_OBJECT
public:
    RecordsDialog(const olap::PivotEngine& engine, std::vector<size_t> records, const QString& title,
                  QWidget* parent = nullptr);
    RecordsModel& model() { return *model_; }
    QTableView* view() const { return view_; }

private:
    RecordsModel* model_;
    QTableView* view_;
};

}  // namespace kv::app
