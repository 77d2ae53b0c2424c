/*
 * OpenRunView resolves the name and fills the view, which ApplyRunView then lays on the engine.
 * Problems are printed through the host; a failed lookup or load alone makes OpenRunView return
 * false.
 */
#include "cli/run_view.h"

#include <vector>

#include "olap/view_file.h"
#include "store/text1251.h"

namespace kv::cli {

bool OpenRunView(ConsoleHost& host, const std::string& folder, const std::string& name, olap::PivotView& view,
                 std::string& found) {
    // The caller's string is overwritten even on failure: empty when the lookup finds nothing,
    // still set when the load fails.
    found = olap::FindViewName(folder, name);
    if (found.empty()) {
        host.print(W("Нет вида \"") + W(name) + W("\" в папке \"") + W(olap::kViewFolder) + W("\""));
        return false;
    }
    std::vector<std::string> problems;
    std::string error;
    if (!olap::LoadViewFile(folder, found, view, problems, error)) {
        host.print(error);
        return false;
    }
    if (!problems.empty()) host.print(olap::ViewLeftOutText(found, problems));
    return true;
}

void ApplyRunView(ConsoleHost& host, olap::PivotEngine& engine, const olap::PivotView& view,
                  const std::string& name) {
    std::vector<std::string> leftOut;
    olap::ApplyView(engine, view, leftOut);
    if (!leftOut.empty()) host.print(olap::ViewLeftOutText(name, leftOut));
}

}  // namespace kv::cli
