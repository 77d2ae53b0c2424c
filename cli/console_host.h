#pragma once
// The console host: status texts, the import date, log lines and message texts go to standard error in
// UTF-8, one per line; the progress of a long stage stays on one line that updates on a terminal and gives
// one line per whole percent into a file or a pipe. Message boxes are answered at once (Yes to questions);
// the check boxes and the period editors hold the values given on the command line.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console_log.h"
#include "store/host.h"

namespace kv::cli {

class ConsoleHost : public IHost {
  public:
    ConsoleHost();

    void ps(std::string_view text) override;
    void psProgress(std::string_view text, int percent) override;
    void showImportDate(std::string_view text) override;
    void log(std::string_view line) override;
    void clearLog() override {}
    MsgResult message(std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons) override;
    void setCursor(Cursor) override {}
    void pump() override {}
    bool starting() const override { return false; }
    bool checked(Check box) const override { return checks_.at(box); }
    std::optional<TDateTime> period(Period which) const override {
        return which == Period::Start ? start_ : end_;
    }

    Comparison comparison() const override { return comparison_; }

    void setChecked(Check box, bool value) { checks_[box] = value; }
    void setComparison(const Comparison& comparison) { comparison_ = comparison; }
    void setPeriod(std::optional<TDateTime> start, std::optional<TDateTime> end) {
        start_ = start;
        end_ = end;
    }
    // Prints a Windows-1251 text as one or more lines (a carriage return inside starts a new line).
    void print(std::string_view text1251);
    // The most recent status text (Windows-1251).
    const std::string& lastStatus() const { return lastStatus_; }
    // Ends a progress line that the terminal shows, before other output follows.
    void finish() { log_.finish(); }

  private:
    // The ribbon's check boxes as the window starts: only "Доп.расходы от веса/объема" is checked.
    std::map<Check, bool> checks_{
        {Check::NoNDS, false}, {Check::FormatDisplay, false}, {Check::DopRaschod, true}};
    std::optional<TDateTime> start_, end_;
    Comparison comparison_;
    std::string lastStatus_;
    os::ConsoleLog log_;
};

}  // namespace kv::cli
