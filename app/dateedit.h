#pragma once
// The period editors: a date without a time part, typed in dd.MM.yyyy or picked from a drop-down
// calendar with one button for today's date. Several editors may show one DateValue (the ribbon group
// and the quick-access toolbar).

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

class QCalendarWidget;
class QFrame;
class QLineEdit;
class QToolButton;

namespace kv::app {

// The value shared by the editors of one period end; nullopt when the editor was emptied.
class DateValue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    std::optional<double> value() const { return value_; }
    void setValue(std::optional<double> value);
signals:
    void changed();

private:
    std::optional<double> value_;
};

class DateEdit : public QWidget {
    Q_OBJECT
public:
    // The platform's text for a typed value that is no date; the validation handler may replace it.
    static constexpr const char* kInvalidValue = "The edit value is invalid";

    // Validation handler: given the error text, may change it or clear the error.
    using Validate = std::function<void(QString& errorText, bool& error)>;
    // Shows the text of a rejected value.
    using Reject = std::function<void(const QString& errorText)>;

    explicit DateEdit(DateValue* model, QWidget* parent = nullptr);

    DateValue* model() const { return model_; }
    QLineEdit* lineEdit() const { return edit_; }
    void setValidate(Validate handler) { validate_ = std::move(handler); }
    void setReject(Reject handler) { reject_ = std::move(handler); }

    // Takes the typed text: empty clears the value, a date sets it, anything else is refused and the
    // value from before the typing comes back. Returns false when refused.
    bool commitText();
    // Text was typed and not yet taken with Enter, Tab or a click elsewhere. A date typed counts at once
    // (the value follows each keystroke that leaves a valid date); commitText settles the rest.
    bool typing() const { return typing_; }
    // Opens the drop-down calendar.
    void showCalendar();
    QFrame* calendarPopup() const { return popup_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void showValue();
    void showGreyText();
    void pick(std::optional<double> value);
    void textTyped(const QString& text);

    DateValue* model_;
    QLineEdit* edit_;
    QToolButton* dropButton_;
    QFrame* popup_ = nullptr;
    QCalendarWidget* calendar_ = nullptr;
    Validate validate_;
    Reject reject_;
    bool committing_ = false;
    bool typing_ = false;
    bool following_ = false;            // the value is being set from this editor's own typing
    std::optional<double> typedFrom_;   // the value before the typing began
};

}  // namespace kv::app
