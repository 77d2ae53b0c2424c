#include "app/dateedit.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/contrast.h"
#include "store/regional.h"
#include "store/text1251.h"

namespace kv::app {
namespace {

QDate toQDate(double value) {
    const CivilDate d = DecodeDate(value);
    return QDate(d.year, d.month, d.day);
}

std::optional<double> fromQDate(const QDate& date) {
    return EncodeDate(date.year(), date.month(), date.day());
}

}  // namespace

void DateValue::setValue(std::optional<double> value) {
    // Whole dates only: the time part is dropped.
    if (value) *value = static_cast<double>(static_cast<long long>(*value));
    // An equal value sends no signal. Callers that need the text redrawn in any case call
    // showValue themselves, as commitText and pick do.
    if (value == value_) return;
    value_ = value;
    emit changed();
}

DateEdit::DateEdit(DateValue* model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("dateText"));
    showGreyText();
    edit_->installEventFilter(this);
    dropButton_ = new QToolButton(this);
    dropButton_->setObjectName(QStringLiteral("dateDrop"));
    dropButton_->setArrowType(Qt::DownArrow);
    // As the button takes no focus, a click on it does not end the editing of the text.
    dropButton_->setFocusPolicy(Qt::NoFocus);
    dropButton_->setFixedWidth(16);
    layout->addWidget(edit_, 1);
    layout->addWidget(dropButton_);
    setFixedWidth(100);
    setFocusProxy(edit_);

    connect(edit_, &QLineEdit::editingFinished, this, [this] { commitText(); });
    connect(edit_, &QLineEdit::textEdited, this, &DateEdit::textTyped);
    connect(dropButton_, &QToolButton::clicked, this, &DateEdit::showCalendar);
    connect(model_, &DateValue::changed, this, &DateEdit::showValue);
    showValue();
}

// The period editors' text style: grey text, a dark grey (7:1 on the skin's editor colour) that reads as a
// value to edit, not as a control turned off.
void DateEdit::showGreyText() {
    const QColor grey = ReadableGrey(QColor(0x7b, 0x7b, 0x7b), palette().color(QPalette::Base), kEditableContrast);
    edit_->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(grey.name()));
}

void DateEdit::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The grey is computed from the palette's base colour, so a new palette needs a new grey.
    if (event->type() == QEvent::PaletteChange) showGreyText();
}

void DateEdit::showValue() {
    if (following_) return;  // the text being typed stays as typed
    typing_ = false;
    const auto value = model_->value();
    edit_->setText(value ? QString::fromLatin1(DateToStr(*value)) : QString());
}

// A valid date counts from the keystroke that makes it, so that a command that reads the period without
// the editor losing the focus (a ribbon button, closing the window) gets what the editor shows. Other
// texts wait for commitText.
void DateEdit::textTyped(const QString& text) {
    // Kept at the first keystroke only: later ones may already have changed the value.
    if (!typing_) {
        typing_ = true;
        typedFrom_ = model_->value();
    }
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return;
    if (const auto date = StrToDate(W(trimmed.toStdString()))) {
        following_ = true;
        model_->setValue(*date);
        following_ = false;
    }
}

bool DateEdit::commitText() {
    if (committing_) return true;  // the message box of a refusal takes the focus away
    committing_ = true;
    const QString text = edit_->text().trimmed();
    bool ok = true;
    if (text.isEmpty()) {
        model_->setValue(std::nullopt);
    } else if (const auto date = StrToDate(W(text.toStdString()))) {
        model_->setValue(*date);
        showValue();
    } else {
        QString errorText = QString::fromLatin1(kInvalidValue);
        bool error = true;
        // The handler may clear error. The text then stays as typed, the value is not set from it
        // and the commit counts as taken.
        if (validate_) validate_(errorText, error);
        if (error) {
            // the whole typed text is refused: the value from before the typing comes back
            if (typing_) model_->setValue(typedFrom_);
            // Needed when the value did not change, since then no signal redraws the text.
            // Starting from 01.01.2020, typing 05.03.2021 sets that date at once; if more typing
            // spoils it, the refusal sets 01.01.2020 again.
            showValue();
            if (reject_) reject_(errorText);
            ok = false;
        }
    }
    typing_ = false;
    committing_ = false;
    return ok;
}

void DateEdit::pick(std::optional<double> value) {
    if (popup_) popup_->hide();
    if (value) model_->setValue(value);
    showValue();
}

void DateEdit::showCalendar() {
    // Built at the first opening and reused after that; the popup is a child of the editor, so Qt
    // frees it.
    if (!popup_) {
        popup_ = new QFrame(this, Qt::Popup);
        popup_->setObjectName(QStringLiteral("dateCalendar"));
        popup_->setFrameShape(QFrame::StyledPanel);
        auto* layout = new QVBoxLayout(popup_);
        layout->setContentsMargins(4, 4, 4, 4);
        calendar_ = new QCalendarWidget(popup_);
        calendar_->setGridVisible(false);
        calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar_->setFirstDayOfWeek(Qt::Monday);
        calendar_->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        layout->addWidget(calendar_);
        auto* today = new QPushButton(QStringLiteral("Сегодня"), popup_);
        today->setObjectName(QStringLiteral("dateToday"));
        layout->addWidget(today, 0, Qt::AlignHCenter);
        connect(calendar_, &QCalendarWidget::clicked, this, [this](const QDate& date) { pick(fromQDate(date)); });
        connect(calendar_, &QCalendarWidget::activated, this, [this](const QDate& date) { pick(fromQDate(date)); });
        connect(today, &QPushButton::clicked, this, [this] { pick(Today()); });
    }
    const auto value = model_->value();
    calendar_->setSelectedDate(toQDate(value ? *value : Today()));
    popup_->adjustSize();
    // The editor's lower left corner in screen coordinates, since a popup is a window of its own.
    popup_->move(mapToGlobal(QPoint(0, height())));
    popup_->show();
    calendar_->setFocus();
}

// Alt+Down opens the calendar, as in a combo box. Returning true keeps that key from the line
// edit; other events pass on.
bool DateEdit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
            showCalendar();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kv::app
