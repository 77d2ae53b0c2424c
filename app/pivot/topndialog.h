#pragma once
// "Первые N по …" / "Последние N по …" of a row or column field: how many groups each group of the level
// above keeps, the data field that ranks them, and whether the rest show as one group "Прочие".

#include <QDialog>

#include "olap/pivot.h"

class QCheckBox;
class QComboBox;
class QRadioButton;
class QSpinBox;

namespace kv::app {

class TopNDialog : public QDialog {
    Q_OBJECT
public:
    // The field's setting to start from; bottom chooses "Последние" when the field keeps none yet.
    TopNDialog(const olap::PivotEngine& engine, int field, bool bottom, QWidget* parent = nullptr);

    // The setting as the dialog stands (count 0 when no ranking field can be chosen).
    olap::TopN topN() const;

    QSpinBox* countBox() const { return count_; }
    QComboBox* byBox() const { return by_; }
    QRadioButton* lastButton() const { return last_; }
    QCheckBox* othersBox() const { return others_; }

private:
    QRadioButton* first_;
    QRadioButton* last_;
    QSpinBox* count_;
    QComboBox* by_;  // the ranking fields, their pivot indices as the items' data
    QCheckBox* others_;
};

}  // namespace kv::app
