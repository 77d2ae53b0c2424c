#pragma once
// The store files in the program folder: KvDB.wbz (raw 218-byte movement records) and KvDI.wbz
// (one CR LF line per dictionary entry: kind letter, number, tab, text).

#include <string>

#include "store/host.h"
#include "store/store.h"

namespace kv {

inline constexpr const char* kMovementFile = "KvDB.wbz";
inline constexpr const char* kDictionaryFile = "KvDI.wbz";

// DBSaveToWBZ: writes both files from the store; folder ends with a separator. The pair is replaced as
// one: a save that fails keeps the old pair and reports it in message boxes, one that is killed leaves
// a commit mark (KvDB.wbz.commit) from which the next load or save completes it. Returns false when the
// files were not saved.
bool DBSaveToWBZ(IHost& host, const std::string& folder, const Store& store);

// The load stage at the start of DBCalculate: reads both files when the movement table is empty, after
// completing a save that was cut off.
// Returns true when the table holds movements afterwards, false after "Данных не обнаружено!".
// Does not test StartupFlag; the caller does.
bool DBLoadStage(IHost& host, const std::string& folder, Store& store);

}  // namespace kv
