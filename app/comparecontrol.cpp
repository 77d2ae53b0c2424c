/*
 * Lets the user choose what a period is compared with, and words that choice in Russian. A
 * CompareChoice holds the value; combo boxes from CreateCompareEditor write to it and refresh on
 * its changed signal, so several of them stay in step. For a period given by hand the combo calls
 * ask and stores the result. ComparePeriodDialog edits such a period in two date fields, checked
 * through the hooks that CheckedDialog runs on OK.
 */
#include "app/comparecontrol.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dialogbuttons.h"
#include "app/dateedit.h"
#include "olap/compare.h"
#include "store/regional.h"

namespace kv::app {

namespace {

QString date(double day) { return QString::fromStdString(DateToStr(day)); }

}  // namespace

void CompareChoice::setValue(const Comparison& value) {
    if (value == value_) return;
    value_ = value;
    emit changed();
}

QString CompareEntryText(CompareMode mode, const Comparison& given) {
    switch (mode) {
        case CompareMode::None: return QStringLiteral("ничем");
        case CompareMode::YearBefore: return QStringLiteral("тем же периодом год назад");
        case CompareMode::PreviousPeriod: return QStringLiteral("предыдущим периодом");
        case CompareMode::Given:
            // Dates may linger in a comparison whose mode is another one, so the mode is tested
            // too: after a switch to "ничем" the entry reads "периодом…" again.
            if (given.mode == CompareMode::Given && given.from && given.to)
                return QStringLiteral("периодом %1 – %2").arg(date(*given.from), date(*given.to));
            return QStringLiteral("периодом…");
    }
    return {};
}

QString ComparePeriodText(std::optional<double> start, std::optional<double> end, const Comparison& comparison) {
    if (comparison.mode == CompareMode::None) return QStringLiteral("Период не сравнивается ни с чем");
    const auto period = olap::ComparisonPeriod(start, end, comparison);
    if (!period) return QStringLiteral("Нет периода сравнения: задайте начало и конец периода");
    return QStringLiteral("Период сравнения: %1 – %2").arg(date(period->first), date(period->second));
}

QComboBox* CreateCompareEditor(CompareChoice* choice, QWidget* parent,
                               std::function<std::optional<Comparison>(const Comparison& current)> ask) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("CCompareEditor"));
    combo->setFocusPolicy(Qt::TabFocus);
    for (CompareMode mode : {CompareMode::None, CompareMode::YearBefore, CompareMode::PreviousPeriod, CompareMode::Given})
        combo->addItem(CompareEntryText(mode, choice->value()), static_cast<int>(mode));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto show = [combo, choice] {
        const QSignalBlocker quiet(combo);
        // The fixed index 3, like the cast of the mode to an index below, requires the enum's
        // values to match the order in which the entries were added.
        combo->setItemText(3, CompareEntryText(CompareMode::Given, choice->value()));
        combo->setCurrentIndex(static_cast<int>(choice->value().mode));
    };
    show();
    QObject::connect(choice, &CompareChoice::changed, combo, show);
    // activated fires on a user's pick even when the entry is already current, so picking the
    // given period again asks for new dates. The lambdas keep the raw choice pointer, so choice
    // must outlive the combo.
    QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, [combo, choice, ask, show](int index) {
        const auto mode = static_cast<CompareMode>(combo->itemData(index).toInt());
        if (mode != CompareMode::Given) {
            Comparison c = choice->value();  // the dates given stay for the next time
            c.mode = mode;
            choice->setValue(c);
            return;
        }
        if (const auto given = ask(choice->value())) choice->setValue(*given);
        // The pick has already moved the combo. A cancelled request, or one that returns an equal
        // value, emits no changed signal, so the display is restored here.
        show();
    });
    return combo;
}

ComparePeriodDialog::ComparePeriodDialog(const Comparison& current, QWidget* parent) : CheckedDialog(parent) {
    setObjectName(QStringLiteral("ComparePeriodDialog"));
    setWindowTitle(QStringLiteral("Период сравнения"));
    start_ = new DateValue(this);
    end_ = new DateValue(this);
    start_->setValue(current.from);
    end_->setValue(current.to);
    auto* box = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    startEdit_ = new DateEdit(start_, this);
    endEdit_ = new DateEdit(end_, this);
    form->addRow(QStringLiteral("Начало периода сравнения:"), startEdit_);
    form->addRow(QStringLiteral("Конец периода сравнения:"), endEdit_);
    box->addLayout(form);
    box->addWidget(problemLine(QStringLiteral("ComparePeriodProblem")));
    box->addWidget(OkCancelButtons(this));
}

Comparison ComparePeriodDialog::value() const { return {CompareMode::Given, start_->value(), end_->value()}; }

QString ComparePeriodDialog::problem() const {
    // Both dates must be present before they are dereferenced below. Equal dates pass, as a period
    // of one day.
    if (!start_->value() || !end_->value()) return QStringLiteral("Задайте обе даты периода сравнения.");
    if (*end_->value() < *start_->value()) return QStringLiteral("Начало периода сравнения позже его конца.");
    return {};
}

// Brings the typed text into the models that problem() and value() read; an emptied field becomes
// nullopt and is then reported as missing.
void ComparePeriodDialog::settle() {
    startEdit_->commitText();
    endEdit_->commitText();
}

}  // namespace kv::app
