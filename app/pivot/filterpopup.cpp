/*
 * Lets the user pick which values of a pivot field are shown, through a check list model and the
 * popup around it. The model keeps parallel vectors indexed like the values, and a list of the
 * indices now in view. Clicks and typing change the model, whose checksChanged signal makes the
 * popup enable or disable OK. Nothing reaches the engine until accept(), which drops the choice if
 * the data was refilled after the popup opened.
 */
#include "app/pivot/filterpopup.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/pivot/fieldmenu.h"
#include "olap/memdata.h"
#include "store/text1251.h"

namespace kv::app {

// Texts, marks and ids share one index, so the order of values_ must stay as it is for the model's
// life. The list starts with every value in view and the marks taken from the field's current
// filter.
FilterValuesModel::FilterValuesModel(std::vector<olap::FieldValue> values, QObject* parent)
    : QAbstractListModel(parent), values_(std::move(values)) {
    texts_.reserve(values_.size());
    checked_.reserve(values_.size());
    listed_.reserve(values_.size());
    for (size_t i = 0; i < values_.size(); ++i) {
        // a group without a value shows as "(пусто)", as the grid labels it
        texts_.push_back(QString::fromStdString(U(values_[i].text.empty() ? olap::EmptyValueLabel() : values_[i].text)));
        checked_.push_back(values_[i].shown ? 1 : 0);
        listed_.push_back(static_cast<int>(i));
    }
}

// Three listed values make four rows, as row 0 stands for the whole list. Row r above zero is
// therefore listed_[r - 1] everywhere in the model.
int FilterValuesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1 + static_cast<int>(listed_.size());
}

// Counts only the values in the list: 2 marked of 5 gives a partial mark. An empty list counts as
// checked, as zero of zero are marked.
Qt::CheckState FilterValuesModel::allState() const {
    size_t on = 0;
    for (int v : listed_) on += mark(static_cast<size_t>(v)) ? 1 : 0;
    if (on == 0 && !listed_.empty()) return Qt::Unchecked;
    return on == listed_.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QVariant FilterValuesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const int row = index.row();
    if (role == Qt::DisplayRole) {
        if (row == 0) return searching_ ? QStringLiteral("(Все найденные)") : QStringLiteral("(Все)");
        return texts_[static_cast<size_t>(listed_[static_cast<size_t>(row - 1)])];
    }
    if (role == Qt::CheckStateRole) {
        if (row == 0) return allState();
        return mark(static_cast<size_t>(listed_[static_cast<size_t>(row - 1)])) ? Qt::Checked : Qt::Unchecked;
    }
    return {};
}

bool FilterValuesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::CheckStateRole || index.row() >= rowCount()) return false;
    // A partial mark passed in counts as checked.
    const bool on = value.toInt() != Qt::Unchecked;
    if (index.row() == 0) {
        setListedChecked(on);
        return true;
    }
    mark(static_cast<size_t>(listed_[static_cast<size_t>(index.row() - 1)])) = on ? 1 : 0;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    // The mark of row 0 is derived from the others, so it has to be repainted after any single
    // change.
    const QModelIndex all = this->index(0);
    emit dataChanged(all, all, {Qt::CheckStateRole});
    emit checksChanged();
    return true;
}

Qt::ItemFlags FilterValuesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // the check marks are toggled by a click on the whole row (FilterPopup), so the box itself is not
    // user-checkable: that would toggle twice
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void FilterValuesModel::setSearch(const QString& text) {
    beginResetModel();
    listed_.clear();
    const QString needle = text.trimmed();
    searching_ = !needle.isEmpty();
    // The marks of a search start afresh at each change of the text, and checked_ isn't touched.
    // Values not found keep 0 here, which keeps them out of checkedIds() while searching.
    found_.assign(texts_.size(), 0);
    for (size_t i = 0; i < texts_.size(); ++i) {
        if (searching_ && !texts_[i].contains(needle, Qt::CaseInsensitive)) continue;
        listed_.push_back(static_cast<int>(i));
        found_[i] = 1;
    }
    endResetModel();
    emit checksChanged();
}

// During a search this reaches only the values found; the others keep their marks.
void FilterValuesModel::setListedChecked(bool checked) {
    for (int v : listed_) mark(static_cast<size_t>(v)) = checked ? 1 : 0;
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
    emit checksChanged();
}

bool FilterValuesModel::setValueChecked(const QString& text, bool checked) {
    for (size_t i = 0; i < texts_.size(); ++i) {
        // The text compared is the label as displayed, so a group without a value is addressed by
        // its substitute label. The first match decides.
        if (texts_[i] != text) continue;
        if (searching_ && std::find(listed_.begin(), listed_.end(), static_cast<int>(i)) == listed_.end())
            return false;  // not among the values found
        mark(i) = checked ? 1 : 0;
        if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
        emit checksChanged();
        return true;
    }
    return false;
}

// Runs over all values, not just those listed. If a search finds 3 of 10 and all 3 are marked, the
// result is still false, so accept() sets a filter of three ids instead of clearing it.
bool FilterValuesModel::allChecked() const {
    for (size_t i = 0; i < values_.size(); ++i)
        if (!mark(i)) return false;
    return true;
}

bool FilterValuesModel::noneChecked() const {
    for (size_t i = 0; i < values_.size(); ++i)
        if (mark(i)) return false;
    return true;
}

std::vector<uint32_t> FilterValuesModel::checkedIds() const {
    std::vector<uint32_t> ids;
    for (size_t i = 0; i < values_.size(); ++i)
        if (mark(i)) ids.push_back(values_[i].id);
    return ids;
}

// Remembers the data generation along with the values, so that accept() can tell whether their ids
// still hold.
FilterPopup::FilterPopup(olap::PivotEngine& engine, int field, QWidget* parent)
    : QFrame(parent, Qt::Popup), engine_(engine), field_(field), generation_(engine.Data().Generation()) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("PivotFilterPopup"));
    model_ = new FilterValuesModel(engine.Values(field), this);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->setSpacing(4);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Поиск"));
    search_->setClearButtonEnabled(true);
    box->addWidget(search_);

    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The model must be set before this, as the hint is measured on row 0, which exists even for a
    // field without values.
    const int rowHeight = qMax(list_->sizeHintForRow(0), list_->fontMetrics().height());
    const int rows = qMin(kVisibleRows, model_->rowCount());
    // With 20 rows of 18 pixels and a frame of 1 the list is 360 + 2 + 2 = 364 pixels high. A
    // longer list scrolls.
    list_->setFixedHeight(rows * rowHeight + 2 * list_->frameWidth() + 2);
    list_->setMinimumWidth(200);
    box->addWidget(list_);
    // a click anywhere on a row toggles its check mark, not only on the box
    auto toggle = [this](const QModelIndex& index) {
        // A partial mark isn't Checked, so a click on row 0 in that state marks the whole list.
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model_->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    };
    connect(list_, &QListView::clicked, this, toggle);
    connect(search_, &QLineEdit::textChanged, model_, &FilterValuesModel::setSearch);
    // a search typed and confirmed with Enter keeps what it found, as OK does
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        // Enter obeys the same condition as the button. The button is created further down, but
        // this runs only once the user types.
        if (ok_->isEnabled()) accept();
    });

    // a row or column field's first or last groups by a data field
    const olap::Area area = engine.Field(field).area;
    if (area == olap::Area::Row || area == olap::Area::Column) {
        auto* top = new QHBoxLayout;
        for (const bool bottom : {false, true}) {
            auto* link = new QPushButton(bottom ? QStringLiteral("Последние N по …") : QStringLiteral("Первые N по …"), this);
            link->setObjectName(bottom ? QStringLiteral("FilterLastN") : QStringLiteral("FilterFirstN"));
            link->setFlat(true);
            connect(link, &QPushButton::clicked, this, [this, bottom] {
                // Everything needed is copied out first, because close() sets off the popup's
                // deletion. The dialog gets the popup's parent as its own, since the popup won't
                // be there to hold it.
                QWidget* owner = parentWidget();
                olap::PivotEngine& engine = engine_;
                const int field = field_;
                close();
                OpenTopNDialog(engine, field, bottom, owner);
            });
            top->addWidget(link);
        }
        box->addLayout(top);
    }
    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("ОК"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &FilterPopup::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FilterPopup::reject);
    box->addWidget(buttons);
    connect(model_, &FilterValuesModel::checksChanged, this, &FilterPopup::updateOk);
    // The signal reports only later changes, so the button's first state is set by hand.
    updateOk();
    search_->setFocus();
}

// A filter that would keep nothing (a search that found nothing, every mark cleared) cannot be confirmed.
void FilterPopup::updateOk() {
    const bool any = !model_->noneChecked();
    ok_->setEnabled(any);
    // The tooltip tells apart a search without matches and a list with no mark set.
    ok_->setToolTip(any ? QString()
                        : model_->searching() && model_->listedCount() == 0
                              ? QStringLiteral("Нет значений, содержащих «%1»").arg(search_->text().trimmed())
                              : QStringLiteral("Отметьте хотя бы одно значение"));
}

void FilterPopup::accept() {
    // after a refill the listed ids name other values: nothing is applied
    if (engine_.Data().Generation() != generation_) {
        close();
        return;
    }
    if (model_->noneChecked()) return;  // nothing would be shown
    // With every value marked the filter is removed altogether instead of being stored as a full
    // list of ids.
    if (model_->allChecked()) {
        engine_.ClearFilter(field_);
    } else {
        const std::vector<uint32_t> ids = model_->checkedIds();
        engine_.SetShownValues(field_, ids);
    }
    close();
}

void FilterPopup::reject() { close(); }

}  // namespace kv::app
