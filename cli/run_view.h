#pragma once
// The saved view a run's report is written in (run --view NAME): one of the views of the folder "Отчеты"
// of the program folder, as the window saves them.

#include <string>

#include "cli/console_host.h"
#include "olap/pivot.h"
#include "olap/view.h"

namespace kv::cli {

// Reads the view before the run. false, after printing why, when there is no such view to open (the run
// then does not start); what the file itself leaves out is printed and the rest kept.
bool OpenRunView(ConsoleHost& host, const std::string& folder, const std::string& name, olap::PivotView& view,
                 std::string& found);
// Lays the report's engine out in the view; prints what the engine cannot take.
void ApplyRunView(ConsoleHost& host, olap::PivotEngine& engine, const olap::PivotView& view,
                  const std::string& name);

}  // namespace kv::cli
