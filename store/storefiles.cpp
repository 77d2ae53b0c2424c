// Placeholder until the store files are written; replaced by the real reader and writer.
#include "store/storefiles.h"

namespace kv {

bool DBSaveToWBZ(IHost&, const std::string&, const Store&) { return false; }
bool DBLoadStage(IHost&, const std::string&, Store& store) { return !store.table.empty(); }

}  // namespace kv
