/*
 * Lists chosen data-set records in a read-only table with a total row under them. The dialog hands
 * the record indices to the model, which fixes captions, columns and decimals once in its
 * constructor and then reads each cell from the engine's data set when the view asks for it. The
 * model keeps a reference to that data set, so the data set must outlive it, and the generation
 * noted at the start decides whether the indices still hold. The sums are put off until a total
 * cell is first asked for.
 */
#include "app/pivot/recordsdialog.h"

#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include "olap/memdata.h"
#include "store/parallel.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::app {

// generation_ is read through md_, so md_ has to stay declared before it in the class.
RecordsModel::RecordsModel(const olap::PivotEngine& engine, std::vector<size_t> records, QObject* parent)
    : QAbstractTableModel(parent), md_(engine.Data()), generation_(md_.Generation()), records_(std::move(records)) {
    // each data-set field is headed by the caption of the first plain grid field bound to it, and a number
    // is written in that field's display format
    std::vector<QString> byField(static_cast<size_t>(md_.FieldCount()));
    std::vector<std::string> formats(static_cast<size_t>(md_.FieldCount()));
    QString recIdCaption = QStringLiteral("КолСтрокДок");
    // Runs from the last grid field to the first, so that when several show the same data-set
    // field the lowest index writes last and wins.
    for (int f = engine.FieldCount() - 1; f >= 0; --f) {
        const olap::PivotField& pf = engine.Field(f);
        // A field that groups dates is passed over and lends neither its caption nor its format.
        if (pf.dateGroup != olap::DateGroup::None) continue;
        if (pf.dataField == olap::kRecIdField) recIdCaption = QString::fromStdString(U(pf.caption));
        if (pf.dataField >= 0 && pf.dataField < md_.FieldCount()) {
            byField[static_cast<size_t>(pf.dataField)] = QString::fromStdString(U(pf.caption));
            formats[static_cast<size_t>(pf.dataField)] = pf.displayFormat;
        }
    }
    // Column 0 counts records and has no data-set field. The three vectors share the column index
    // and must grow together; data-set field f ends up in column f + 1.
    fields_.push_back(-1);
    decimals_.push_back(0);
    captions_.push_back(recIdCaption);
    for (int f = 0; f < md_.FieldCount(); ++f) {
        fields_.push_back(f);
        const QString& caption = byField[static_cast<size_t>(f)];
        captions_.push_back(caption.isEmpty() ? QString::fromStdString(md_.Field(f).name) : caption);
        // as the grid writes its sums: "0.00" for amounts, "0" for whole numbers, unless the field says
        const std::string& format = formats[static_cast<size_t>(f)];
        const bool whole = md_.Field(f).type == olap::FieldType::Int16 || md_.Field(f).type == olap::FieldType::UInt16;
        // Only an exact "0" gives no decimals and any other format gives two. Without a format, an
        // Int16 or UInt16 field gets 0 and a Float field 2.
        decimals_.push_back(format.empty() ? (whole ? 0 : 2) : format == "0" ? 0 : 2);
    }
}

int RecordsModel::rowCount(const QModelIndex& parent) const {
    // One more than the records: with 3 records, rows 0 to 2 are records and row 3 is the total.
    // An empty list still has its total row.
    return parent.isValid() ? 0 : static_cast<int>(records_.size()) + 1;
}

void RecordsModel::sumUp() const {
    sums_.assign(fields_.size(), 0);
    std::vector<const double*> columns;
    std::vector<size_t> at;
    for (size_t c = 0; c < fields_.size(); ++c) {
        const int field = fields_[c];
        if (field < 0 || md_.Field(field).type != olap::FieldType::Float) continue;
        // The column pointers are collected before the threads start, so the workers only read.
        columns.push_back(md_.Doubles(field));
        at.push_back(c);
    }
    // each amount column summed in the records' order, in extended precision as the grid sums, the columns on
    // the threads (so the sums do not depend on their number)
    std::vector<long double> sums(columns.size(), 0);
    ParallelFor(columns.size(), [&](size_t k) {
        long double sum = 0;
        const double* column = columns[k];
        for (size_t record : records_) sum += column[record];
        // Each worker writes its own slot, so no lock is needed.
        sums[k] = sum;
    });
    for (size_t k = 0; k < at.size(); ++k) sums_[at[k]] = sums[k];
}
int RecordsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

QVariant RecordsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const int field = fields_[static_cast<size_t>(index.column())];
    // Must come before any record is looked up: after a refill an index may point at another
    // record or past the end.
    if (md_.Generation() != generation_) return {};
    if (role == Qt::TextAlignmentRole) {
        const bool text = field >= 0 && md_.Field(field).type == olap::FieldType::String;
        return QVariant::fromValue(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
    }
    // The total row is one past the end of records_, so it has to be dealt with before records_ is
    // indexed by row below.
    if (index.row() == totalRow()) {
        if (role == Qt::FontRole) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        if (role != Qt::DisplayRole) return {};
        if (field < 0) return QString::number(records_.size());
        if (md_.Field(field).type != olap::FieldType::Float) return {};
        // sums_ has an entry for each column, column 0 included, so it is no longer empty after
        // the first call and the summing runs once.
        if (sums_.empty()) sumUp();
        return QString::fromStdString(
            FormatFixed(sums_[static_cast<size_t>(index.column())], decimals_[static_cast<size_t>(index.column())], ','));
    }
    const size_t record = records_[static_cast<size_t>(index.row())];
    if (record >= md_.RecordCount()) return {};
    if (role != Qt::DisplayRole) return {};
    if (field < 0) return QStringLiteral("1");  // each record is one line of a document
    const olap::FieldDef& def = md_.Field(field);
    switch (def.type) {
        case olap::FieldType::String: return QString::fromStdString(U(md_.TextOf(field, md_.TextId(field, record))));
        case olap::FieldType::Date: return QString::fromStdString(DateToStr(md_.Number(field, record)));
        case olap::FieldType::DateTime: return QString::fromStdString(DateTimeToStr(md_.Number(field, record)));
        case olap::FieldType::Float:
        case olap::FieldType::Int16:
        case olap::FieldType::UInt16:
            return QString::fromStdString(
                FormatFixed(md_.Number(field, record), decimals_[static_cast<size_t>(index.column())], ','));
    }
    return {};
}

QVariant RecordsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Rows are numbered from 1, and the total row has a word in place of a number.
    if (orientation == Qt::Vertical) return section == totalRow() ? QVariant(QStringLiteral("Итог")) : QVariant(section + 1);
    if (section < 0 || section >= columnCount()) return {};
    return captions_[static_cast<size_t>(section)];
}

RecordsDialog::RecordsDialog(const olap::PivotEngine& engine, std::vector<size_t> records, const QString& title,
                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("PivotRecords"));
    // Taken before the move below, which leaves records without its contents.
    const size_t count = records.size();
    // The view does not take ownership of a model, so the dialog is made its parent.
    model_ = new RecordsModel(engine, std::move(records), this);
    setWindowTitle(title.isEmpty() ? QStringLiteral("Записи") : title);
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(QStringLiteral("Записей: %1").arg(count), this));
    view_ = new QTableView(this);
    view_->setObjectName(QStringLiteral("PivotRecordsTable"));
    view_->setModel(model_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    // every column as wide as its caption and the values of the first rows, within reason
    QHeaderView* header = view_->horizontalHeader();
    // Looks at up to 200 rows per column, which keeps opening quick for a long list. The precision
    // and both limits must be set before resizeColumnsToContents uses them.
    header->setResizeContentsPrecision(200);
    header->setMaximumSectionSize(320);
    header->setMinimumSectionSize(40);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    view_->resizeColumnsToContents();
    box->addWidget(view_);
    resize(900, 500);
}

}  // namespace kv::app
