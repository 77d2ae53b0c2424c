#pragma once
// The store files in the program folder: KvDB.wbz (raw 218-byte movement records) and KvDI.wbz
// (one CR LF line per dictionary entry: kind letter, number, tab, text).

#include <string>
#include <string_view>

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

// What a load stage found, for callers that tell it on (the console's exit code).
struct LoadReport {
    bool filesRead = false;  // the table was empty and the files were read
    bool mismatch = false;   // they did not agree with their check file (the message said so)
};

// The load stage at the start of DBCalculate: reads both files when the movement table is empty, after
// completing a save that was cut off, and compares them with the check file beside them. Damaged dates
// become 01.01.1900 with a log line; a dictionary file is read in bounded memory.
// Returns true when the table holds movements afterwards, false after "Данных не обнаружено!".
// Does not test StartupFlag; the caller does.
bool DBLoadStage(IHost& host, const std::string& folder, Store& store, LoadReport* report = nullptr);

// What the load stage does with the bytes of the movement file, the dictionary file and the check file
// (each null when the file is missing), for callers that hold them in memory (the fuzz targets): the
// store's table is emptied and filled, the dictionaries filled (they are not cleared first), with the
// messages of the load. Returns whether the table holds movements.
bool LoadStoreBytes(IHost& host, const std::string_view* movements, const std::string_view* dictionary,
                    const std::string_view* check, Store& store, LoadReport* report = nullptr);

}  // namespace kv
