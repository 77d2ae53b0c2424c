#pragma once
// A host for core tests: records status texts, log lines and message boxes (converted to UTF-8 for easy
// comparison with literals), answers message boxes with a preset reply, and holds the check boxes and the
// period editors.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/host.h"
#include "store/text1251.h"

namespace kv::test {

struct Message {
    std::string text, caption;  // UTF-8
    MsgIcon icon;
    MsgButtons buttons;
};

class FakeHost : public IHost {
public:
    std::vector<std::string> statuses;  // UTF-8
    std::vector<std::string> logLines;  // UTF-8
    std::vector<Message> messages;
    std::string importDateShown;        // UTF-8
    std::vector<Cursor> cursors;
    int pumps = 0;
    bool startingFlag = false;
    MsgResult reply = MsgResult::Yes;
    std::map<Check, bool> checks{{Check::NoNDS, false}, {Check::FormatDisplay, false}, {Check::DopRaschod, true}};
    std::optional<TDateTime> start = EncodeDate(2000, 1, 1), end = EncodeDate(2100, 1, 1);
    Comparison compare;  // "Сравнить с"

    void ps(std::string_view text) override {
        statuses.push_back(U(text));
        ++pumps;
    }
    void showImportDate(std::string_view text) override { importDateShown = U(text); }
    void log(std::string_view line) override { logLines.push_back(U(line)); }
    void clearLog() override { logLines.clear(); }
    MsgResult message(std::string_view text, std::string_view caption, MsgIcon icon,
                      MsgButtons buttons) override {
        messages.push_back({U(text), U(caption), icon, buttons});
        return buttons == MsgButtons::Ok ? MsgResult::Ok : reply;
    }
    void setCursor(Cursor c) override { cursors.push_back(c); }
    void pump() override { ++pumps; }
    bool starting() const override { return startingFlag; }
    bool checked(Check box) const override { return checks.at(box); }
    std::optional<TDateTime> period(Period which) const override { return which == Period::Start ? start : end; }
    Comparison comparison() const override { return compare; }

    std::string lastStatus() const { return statuses.empty() ? std::string() : statuses.back(); }
};

}  // namespace kv::test
