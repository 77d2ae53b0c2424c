#pragma once
// The store files in the program folder: KvDB.wbz (raw 218-byte movement records) and KvDI.wbz
// (one CR LF line per dictionary entry: kind letter, number, tab, text), with the check file KvDB.wbz.sum
// beside them.
//
// Several programs may use one folder at once, from one or more computers. One writer at a time: a save
// holds the exclusive lock of the lock file KvDB.wbz.lock from before it writes its temporary files
// (names of its own) until it has renamed them into place; a load holds the shared lock while it reads.
// A save commits with the commit mark KvDB.wbz.commit, which names its temporary files: from then on the
// new files are the store. Should a rename fail after that (on Windows: a file another program holds),
// the save takes back the renames done through a second name of each file it replaced, and says so in
// the mark first. A mark found under the lock belongs to a save that died, since a live one would hold
// the lock: the next holder of the exclusive lock completes what it says, and a reader that cannot take
// that lock reads the files the mark names.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/os.h"
#include "store/host.h"
#include "store/store.h"
#include "store/storecheck.h"

namespace kv {

inline constexpr const char* kMovementFile = "KvDB.wbz";
inline constexpr const char* kDictionaryFile = "KvDI.wbz";
inline constexpr const char* kLockFile = "KvDB.wbz.lock";
inline constexpr const char* kCommitMark = "KvDB.wbz.commit";

// How long a save or a load waits for another program's save or load of the same folder; 30 s unless set.
std::chrono::milliseconds StoreWait();
void SetStoreWait(std::chrono::milliseconds wait);

enum class SaveResult {
    Saved,   // the pair and its check file are this save's
    Failed,  // not written or not put in place: the old files stand (reported in message boxes)
    Busy,    // another program held the store past the wait: nothing was changed (reported)
};

// Takes the lock of the folder's store in the mode, waiting up to StoreWait() for the other holders;
// while it waits, a status text says so and the window's messages are processed.
os::LockResult LockStore(IHost& host, const std::string& folder, os::LockMode mode, os::FileLock& lock);

// DBSaveToWBZ under the exclusive lock that the caller holds (the import run keeps it until it has written
// the import date): first completes a save that died, then writes the files under new temporary names,
// commits and renames them. The pair is replaced as one; a save that fails keeps the old pair and reports
// it in message boxes.
// Before the commit and before each rename it makes sure that the lock still stands on the lock file of
// that name: one deleted or replaced meanwhile is taken again and the save made anew (before the commit),
// or the save is completed under the lock taken again (after it). `written` receives the check of the pair
// written.
SaveResult SaveStoreLocked(IHost& host, const std::string& folder, const Store& store, os::FileLock& lock,
                           StoreCheck* written = nullptr);
// DBSaveToWBZ taking the lock itself; a store held by another program past the wait is reported and left
// as it is. With `keep`, the lock is handed to the caller, who holds it on after the save (the import run
// writes the import date under it, so that the date and the pair on disk are of the same import).
SaveResult SaveStore(IHost& host, const std::string& folder, const Store& store, os::FileLock* keep = nullptr,
                     StoreCheck* written = nullptr);
// DBSaveToWBZ: writes both files from the store; folder ends with a separator. True when Saved.
bool DBSaveToWBZ(IHost& host, const std::string& folder, const Store& store);

// The message of a save or a load that another program kept waiting past StoreWait() (Windows-1251).
std::string StoreBusyMessage(bool saving);

// What a load stage found, for callers that tell it on (the console's exit code).
struct LoadReport {
    bool filesRead = false;  // the table was empty and the files were read
    bool mismatch = false;   // they did not agree with their check file (the message said so)
    bool busy = false;       // another program held the store past the wait: nothing was read (reported)
};

// The load stage at the start of DBCalculate: reads both files under the shared lock when the movement
// table is empty (after completing a save that died), and compares them with the check file beside
// them. Damaged dates become 01.01.1900 with a log line; the dictionary file is read in bounded memory.
// Returns true when the table holds movements afterwards; false after "Данных не обнаружено!", or after
// the message that another program kept the store too long.
// Does not test StartupFlag; the caller does.
bool DBLoadStage(IHost& host, const std::string& folder, Store& store, LoadReport* report = nullptr);

// What the load stage does with the bytes of the movement file, the dictionary file and the check file
// (each null when the file is missing), for callers that hold them in memory (the fuzz targets): the
// store's table is emptied and filled, the dictionaries filled (they are not cleared first), with the
// messages of the load. Returns whether the table holds movements.
bool LoadStoreBytes(IHost& host, const std::string_view* movements, const std::string_view* dictionary,
                    const std::string_view* check, Store& store, LoadReport* report = nullptr);

// Test seam: called at each step of a save with the step's name ("written", "committed", "renamed
// KvDB.wbz", "renamed KvDI.wbz", "renamed KvDB.wbz.sum", "done"), and of a load once it holds its lock
// ("locked"); empty in the program.
extern std::function<void(std::string_view step)> StoreStepHook;

}  // namespace kv
