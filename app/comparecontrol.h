#pragma once
// The choice "Сравнить с" beside the period editors: nothing, the same period a year before, the previous
// period of the same length, or a period given in a small dialog of two date editors. The fill loads the
// comparison period beside the period of analysis (olap/fill.h).

#include <functional>

#include <QObject>
#include <QString>

#include "app/checkeddialog.h"
#include "store/host.h"

class QComboBox;

namespace kv::app {

class DateEdit;
class DateValue;

// The choice, shared by its views.
class CompareChoice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const Comparison& value() const { return value_; }
    void setValue(const Comparison& value);
signals:
    void changed();

private:
    Comparison value_;
};

// The entries of the choice's combo box, in order; the fourth names the period given when there is one.
QString CompareEntryText(CompareMode mode, const Comparison& given = {});
// The comparison period of the period start..end as its tooltip tells it ("Период сравнения: 01.01.2023 –
// 31.01.2023"), or why there is none.
QString ComparePeriodText(std::optional<double> start, std::optional<double> end, const Comparison& comparison);

// A view of the choice: a combo box; picking "периодом…" asks for the period in the dialog below (ask
// returns it, nullopt when cancelled: the choice then stays as it was).
QComboBox* CreateCompareEditor(CompareChoice* choice, QWidget* parent,
                               std::function<std::optional<Comparison>(const Comparison& current)> ask);

// The dialog of the period given: two date editors; OK with both dates, the start not after the end.
class ComparePeriodDialog : public CheckedDialog {
    Q_OBJECT
public:
    ComparePeriodDialog(const Comparison& current, QWidget* parent = nullptr);
    Comparison value() const;
    DateEdit* startEditor() const { return startEdit_; }
    DateEdit* endEditor() const { return endEdit_; }
    // What keeps OK from closing (a date missing, the start after the end); empty when nothing.
    QString problem() const override;

protected:
    void settle() override;

private:
    DateValue* start_;
    DateValue* end_;
    DateEdit* startEdit_;
    DateEdit* endEdit_;
};

}  // namespace kv::app
