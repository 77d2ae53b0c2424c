// Placeholder until the import run is written.
#include "import/importrun.h"

namespace kv {

std::string FileDateText(const std::string&) { return {}; }
std::string FindFileNoCase(const std::string&, const std::string&) { return {}; }
void BarLBSpravExitClick(IHost&, ImportRunState&, Origin) {}

}  // namespace kv
