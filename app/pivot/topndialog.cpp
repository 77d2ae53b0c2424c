/*
 * Asks which groups of a pivot field to keep: the first or last N, ranked by a chosen data field.
 * The constructor builds the controls, collects the fields that can rank and then sets everything
 * from the field's present setting or from defaults. topN() reads the controls back into a
 * setting, which the caller has to apply, since the engine is only read here.
 */
#include "app/pivot/topndialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/dialogbuttons.h"
#include "store/text1251.h"

namespace kv::app {

TopNDialog::TopNDialog(const olap::PivotEngine& engine, int field, bool bottom, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TopNDialog"));
    const olap::PivotField& f = engine.Field(field);
    setWindowTitle(QStringLiteral("Первые и последние группы: ") + QString::fromStdString(U(f.caption)));
    auto* box = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("В каждой группе уровня выше остаются только первые (наибольшие) или "
                                           "последние (наименьшие) N групп поля. Группы с тем же итогом, что у "
                                           "N-й, остаются с ней. Итоги групп не меняются."),
                            this);
    hint->setWordWrap(true);
    box->addWidget(hint);
    auto* form = new QFormLayout;
    auto* which = new QHBoxLayout;
    first_ = new QRadioButton(QStringLiteral("Первые"), this);
    last_ = new QRadioButton(QStringLiteral("Последние"), this);
    which->addWidget(first_);
    which->addWidget(last_);
    which->addStretch();
    form->addRow(QStringLiteral("Показать:"), which);
    count_ = new QSpinBox(this);
    count_->setObjectName(QStringLiteral("TopNCount"));
    count_->setRange(1, 100000);
    form->addRow(QStringLiteral("&Число групп N:"), count_);
    by_ = new QComboBox(this);
    by_->setObjectName(QStringLiteral("TopNBy"));
    // the data fields that have sums to rank by: those of the data area first, then the other facts
    for (bool inData : {true, false})
        for (int d = 0; d < engine.FieldCount(); ++d) {
            const olap::PivotField& data = engine.Field(d);
            const bool fact = data.dataField != olap::kUnboundField && engine.Data().FieldCount() > 0 &&
                              (data.dataField == olap::kRecIdField ||
                               (data.dataField >= 0 && engine.Data().Field(data.dataField).type == olap::FieldType::Float));
            // A field enters in one of the two passes at most. One that is in the data area but
            // not visible fails both: the first for being hidden, the second for its area.
            if (!fact || (data.area == olap::Area::Data) != inData || (inData && !data.visible)) continue;
            // The pivot index goes along as item data, because the position in the list differs
            // from it once a field has been skipped.
            by_->addItem(QString::fromStdString(U(data.caption)), d);
        }
    form->addRow(QStringLiteral("&По полю:"), by_);
    others_ = new QCheckBox(QStringLiteral("Остальные одной группой «Прочие»"), this);
    form->addRow(QString(), others_);
    box->addLayout(form);
    box->addWidget(OkCancelButtons(this));

    // A count of 0 means that no setting is stored. Then the bottom argument picks the button, N
    // starts at 10, the field's summary sort field is proposed for ranking and the rest are
    // gathered into one group. Both buttons share a parent, so checking one clears the other.
    const olap::TopN& top = f.top;
    (top.count > 0 ? top.bottom : bottom) ? last_->setChecked(true) : first_->setChecked(true);
    count_->setValue(top.count > 0 ? top.count : 10);
    const int at = by_->findData(top.count > 0 ? top.byField : f.sortBySummary);
    // When the wanted field is not in the list, the combo box stays on its first item.
    if (at >= 0) by_->setCurrentIndex(at);
    others_->setChecked(top.count > 0 ? top.others : true);
    count_->setFocus();
    count_->selectAll();
}

olap::TopN TopNDialog::topN() const {
    olap::TopN top;
    // The list is empty, so there is nothing to rank by and the default setting goes back.
    if (by_->currentIndex() < 0) return top;
    top.count = count_->value();
    top.bottom = last_->isChecked();
    top.byField = by_->currentData().toInt();
    top.others = others_->isChecked();
    return top;
}

}  // namespace kv::app
