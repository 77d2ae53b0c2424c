// The values of the main window's controls as the core reads them: the period editors and their typed
// text, the check boxes, the users list, the log window's switch.
#include "app/formmain.h"

#include <QAction>
#include <QComboBox>
#include <QPlainTextEdit>

#include "app/comparecontrol.h"
#include "app/dateedit.h"
#include "app/formmain_internal.h"
#include "app/ribbon.h"

namespace kv::app {
namespace {

// Each name must match the one buildRibbon gives the item, because checkAction finds the box by
// it. A new Check value needs a case here and a ribbon item.
const char* checkName(Check box) {
    switch (box) {
    case Check::NoNDS: return "CNoNDS";
    case Check::FormatDisplay: return "CFormatDisplay";
    case Check::DopRaschod: return "CDopRaschod";
    }
    return "";
}

}  // namespace

std::optional<double> TFormMain::periodValue(Period which) const {
    return (which == Period::Start ? period1_ : period2_)->value();
}

void TFormMain::setPeriod(Period which, std::optional<double> value) {
    (which == Period::Start ? period1_ : period2_)->setValue(value);
}

Comparison TFormMain::comparison() const { return compare_->value(); }

void TFormMain::setComparison(const Comparison& comparison) { compare_->setValue(comparison); }

void TFormMain::showComparePeriod() {
    const QString text = ComparePeriodText(periodValue(Period::Start), periodValue(Period::End), comparison());
    // An item can have more than one editor, so the tooltip goes to each combo box of this name,
    // not just to the one in CCompare.
    for (QComboBox* combo : findChildren<QComboBox*>(QStringLiteral("CCompareEditor"))) combo->setToolTip(text);
}

// The lookup by name happens on the first call for a box; later calls reuse the pointer kept in
// checkActions_, so the ribbon must not replace an item's action.
QAction* TFormMain::checkAction(Check box) const {
    QAction*& action = checkActions_.at(static_cast<size_t>(box));
    if (!action) action = item(QLatin1String(checkName(box)))->action();
    return action;
}

bool TFormMain::isChecked(Check box) const { return checkAction(box)->isChecked(); }

void TFormMain::setChecked(Check box, bool on) { checkAction(box)->setChecked(on); }

// Splitting an empty text would give one empty entry, hence the check. Blank lines inside the text
// do stay as empty entries.
QStringList TFormMain::users() const {
    const QString text = MMan->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TFormMain::CLogWindowChange() { Memo->setVisible(Memo->isHidden()); }

// Stops at the first editor that refuses its text; those before it stay committed. Callers drop
// their command on false.
bool TFormMain::takeTypedPeriod() {
    for (DateEdit* editor : findChildren<DateEdit*>())
        if (editor->typing() && !editor->commitText()) return false;
    return true;
}

void TFormMain::DataJournal1PropertiesValidate(QString& errorText, bool& error) {
    if (error && errorText == QLatin1String(DateEdit::kInvalidValue)) errorText = kInvalidDate;
}

}  // namespace kv::app
