#pragma once
// The one interface through which the core reaches the main window: status texts, log lines, message
// boxes, the cursor, the message pump, and the values of the controls read at the moment they are needed.
// The window, the console program and the tests each give their own implementation.
// Every text passed here is Windows-1251.

#include <optional>
#include <string_view>

#include "store/regional.h"

namespace kv {

enum class MsgIcon { None, Error, Warning, Information, Question };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };
enum class Cursor { Default, HourGlass };

// The ribbon's check boxes that the core reads.
enum class Check {
    NoNDS,          // "Без учета НДС"
    FormatDisplay,  // "Показывать в тыс.руб"
    DopRaschod,     // "Доп.расходы от веса/объема"
};

// The two period editors.
enum class Period { Start, End };  // DataJournal1, DataJournal2

// What the period is compared with ("Сравнить с"): nothing, the same period a year before, the previous
// period of the same length, or a period given.
enum class CompareMode { None, YearBefore, PreviousPeriod, Given };
struct Comparison {
    CompareMode mode = CompareMode::None;
    std::optional<TDateTime> from, to;  // the period given
    friend bool operator==(const Comparison&, const Comparison&) = default;
};

class IHost {
public:
    virtual ~IHost() = default;

    // PS: the text goes to status panel 0, then pending window messages are processed.
    virtual void ps(std::string_view text) = 0;
    // PS of one step of a long stage, done to `percent` (0 to 100) of the whole: shown as any status text;
    // a log of the texts (the console's output into a file) may keep only one line per whole percent.
    virtual void psProgress(std::string_view text, int percent) {
        (void)percent;
        ps(text);
    }
    // Status panel 1 (the import date).
    virtual void showImportDate(std::string_view text) = 0;
    // Appends one line to the log window Memo.
    virtual void log(std::string_view line) = 0;
    virtual void clearLog() = 0;
    // A modal message box; an empty caption means the application title.
    virtual MsgResult message(std::string_view text, std::string_view caption = {}, MsgIcon icon = MsgIcon::None,
                              MsgButtons buttons = MsgButtons::Ok) = 0;
    // A message box of the program's own, beyond those the design names: shown as message() to a user at
    // work; an unattended run, which nobody may be watching, writes it to the log instead of waiting.
    virtual void notice(std::string_view text, std::string_view caption = {}, MsgIcon icon = MsgIcon::None) {
        message(text, caption, icon);
    }
    virtual void setCursor(Cursor cursor) = 0;
    // Lets the window process its pending messages.
    virtual void pump() = 0;
    // StartupFlag is 1: the main window is being created.
    virtual bool starting() const = 0;
    virtual bool checked(Check box) const = 0;
    // The date of a period editor; nullopt when the editor holds no date.
    virtual std::optional<TDateTime> period(Period which) const = 0;
    // The choice "Сравнить с"; nothing unless a window or a command line gives one.
    virtual Comparison comparison() const { return {}; }
};

}  // namespace kv
