#pragma once
// The store files in the program folder: KvDB.wbz (raw 218-byte movement records) and KvDI.wbz
// (one CR LF line per dictionary entry: kind letter, number, tab, text).

#include <string>

#include "store/host.h"
#include "store/store.h"

namespace kv {

inline constexpr const char* kMovementFile = "KvDB.wbz";
inline constexpr const char* kDictionaryFile = "KvDI.wbz";

// DBSaveToWBZ: writes both files from the store; folder ends with a separator. Each file is replaced
// atomically; a file that cannot be written is reported in a message box and the old one is kept.
// Returns false when a file was not written.
bool DBSaveToWBZ(IHost& host, const std::string& folder, const Store& store);

// The load stage at the start of DBCalculate: reads both files when the movement table is empty.
// Returns true when the table holds movements afterwards, false after "Данных не обнаружено!".
// Does not test StartupFlag; the caller does.
bool DBLoadStage(IHost& host, const std::string& folder, Store& store);

}  // namespace kv
