#pragma once
// The main window as the core sees it (IHost, and the grid's side of the fill): status texts, the log,
// message boxes, the cursor, the controls' values, the grid and the chart after a fill.

#include <optional>
#include <string>
#include <string_view>

#include "olap/fill.h"
#include "store/host.h"

namespace kv::app {

class TFormMain;

class WindowHost : public IHost, public olap::IOlapView {
public:
    explicit WindowHost(TFormMain& form) : form_(form) {}

    void ps(std::string_view text) override;
    void psProgress(std::string_view text, int percent) override;
    void showImportDate(std::string_view text) override;
    void log(std::string_view line) override;
    void clearLog() override;
    MsgResult message(std::string_view text, std::string_view caption, MsgIcon icon, MsgButtons buttons) override;
    void notice(std::string_view text, std::string_view caption, MsgIcon icon) override;
    void setCursor(Cursor cursor) override;
    void pump() override;
    bool starting() const override;
    bool checked(Check box) const override;
    std::optional<TDateTime> period(Period which) const override;
    Comparison comparison() const override;

    void showGrid() override;
    // The chart takes the selected cells, with the rows as categories, from its first diagram (or the
    // diagram of the view shown).
    void resetChart() override;

private:
    TFormMain& form_;
    bool fitted_ = false;
    std::string lastStatus_;
};

}  // namespace kv::app
