#pragma once
// The filter drop-down of a pivot field: a check list of the field's values ("(Все)" first, at most 20
// rows in view with a scroll bar), a search box, and OK / Отмена; for a row or column field also "Первые N
// по …" and "Последние N по …", which open their dialog. As in a spreadsheet's filter, a search lists the
// values that contain the text, all of them checked; OK (or Enter in the search box) then keeps exactly
// the values found and checked. Without a search the check marks pick the values by hand.

#include <cstdint>
#include <vector>

#include <QAbstractListModel>
#include <QFrame>
#include <QString>

#include "olap/pivot.h"

class QLineEdit;
class QListView;
class QPushButton;

namespace kv::app {

// The values of one field with their check marks; row 0 is "(Все)" ("(Все найденные)" during a search),
// then the values matching the search. A search has check marks of its own, all set when it begins; the
// marks picked by hand come back when the search is cleared.
class FilterValuesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit FilterValuesModel(std::vector<olap::FieldValue> values, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Narrows the list to the values containing text, case ignored, each of them checked (empty: every
    // value, with the marks picked by hand).
    void setSearch(const QString& text);
    bool searching() const { return searching_; }
    // Checks or unchecks the values in the list ("(Все)").
    void setListedChecked(bool checked);
    // Checks or unchecks one value by its text (UTF-8); false when there is none.
    bool setValueChecked(const QString& text, bool checked);
    int listedCount() const { return static_cast<int>(listed_.size()); }
    // What OK keeps: during a search the values found and checked, otherwise the values checked.
    bool allChecked() const;
    bool noneChecked() const;
    std::vector<uint32_t> checkedIds() const;

signals:
    void checksChanged();

private:
    Qt::CheckState allState() const;
    // The mark a value has now: the search's during a search, the one picked by hand otherwise.
    char& mark(size_t value) { return searching_ ? found_[value] : checked_[value]; }
    char mark(size_t value) const { return searching_ ? found_[value] : checked_[value]; }

    std::vector<olap::FieldValue> values_;
    std::vector<QString> texts_;   // UTF-8 texts of the values
    std::vector<char> checked_;    // picked by hand
    std::vector<char> found_;      // of the search: listed and checked
    bool searching_ = false;
    std::vector<int> listed_;      // values shown, by index into values_
};

class FilterPopup : public QFrame {
    Q_OBJECT
public:
    // At most this many values are in view at a time.
    static constexpr int kVisibleRows = 20;

    FilterPopup(olap::PivotEngine& engine, int field, QWidget* parent = nullptr);

    FilterValuesModel& model() { return *model_; }
    QLineEdit* searchBox() const { return search_; }
    QPushButton* okButton() const { return ok_; }
    QListView* list() const { return list_; }
    int field() const { return field_; }

public slots:
    // Applies the check marks to the field's filter and closes.
    void accept();
    // Closes without a change.
    void reject();

private:
    olap::PivotEngine& engine_;
    int field_;
    uint64_t generation_;  // of MD when the values were listed: their ids hold only until a refill
    void updateOk();

    FilterValuesModel* model_;
    QLineEdit* search_;
    QListView* list_;
    QPushButton* ok_ = nullptr;
};

}  // namespace kv::app
