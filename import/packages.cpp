// Placeholder until the package parser is written.
#include "import/packages.h"

#include "store/error.h"

namespace kv {

float StrToNum(IHost&, std::string_view) { return 0; }
void DBLoadFromTxtFiles(IHost&, const std::string&, std::unique_ptr<Store>&) {
    throw RunError("not implemented");
}

}  // namespace kv
