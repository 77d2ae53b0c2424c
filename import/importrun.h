#pragma once
// The package import run: decides whether the packages of the program folder hold new data and, if so,
// imports them, saves the store files and records the import date in Kalvera.ini.

#include <functional>
#include <memory>
#include <string>

#include "store/host.h"
#include "store/store.h"

namespace kv {

enum class Origin { ImportCommand, RunTimer };

// How the last import run ended.
enum class ImportOutcome {
    NotRun,      // StartupFlag was set
    NoPackages,  // neither "A.txt" nor "A1.txt" is present
    NothingNew,  // an analysis run found nothing new and did not import
    Failed,      // the parser or the store writer threw: the import date is left as it was
    Imported,    // parsed, saved, and the import date written
    SaveFailed,  // parsed, but a store file was not written: the import date is left as it was
    Busy,        // parsed, but another program held the store past the wait: nothing on disk changed
    SettingsNotSaved,  // parsed and saved, but the import date could not be written to Kalvera.ini
};

// What the import run reads and changes.
struct ImportRunState {
    std::string folder;      // the program folder, ending with a separator
    int argCount = 0;        // number of command-line arguments
    std::string importDate;  // Windows-1251; "дата не известна" until the first import
    // What the last import recorded beside the import date: the date of each package set it read ("A.txt"
    // with "B.txt", then "A1.txt" with "A2.txt"; empty for a set that was not there) and the check of the
    // store files it saved (StoreCheckIdentity). A set is new when its date differs from its own recorded
    // date, and every set is new when the store files are no longer the ones recorded; without a recorded
    // check (a Kalvera.ini of an earlier version) the import date alone decides, as it always did.
    std::string setDates[2];
    std::string storeCheck;
    std::unique_ptr<Store>* store = nullptr;
    ImportOutcome outcome = ImportOutcome::NotRun;  // set by every call

    // Test seams, empty in the program. importer replaces DBLoadFromTxtFiles + DBSaveToWBZ and returns
    // whether the store files were written; fileDate replaces FileDateText.
    std::function<bool(IHost& host, const std::string& folder, std::unique_ptr<Store>& store)> importer;
    std::function<std::string(const std::string& path)> fileDate;
};

// FileDateText: the file's last-write time in local time, to two seconds, as a date-time text;
// empty when the file cannot be read.
std::string FileDateText(const std::string& path);

// Reads what the last import recorded ("ДатаИмпорт" and the keys beside it in "Установки" of Kalvera.ini
// in the folder) into the state, as the start-up of the window and of the console do.
void ReadImportRecord(const std::string& folder, ImportRunState& state);

// Finds a regular file of the folder by name without regard to case; returns its path (the folder joined
// with the name as the disk spells it), or empty when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// BarLBSpravExitClick: the import run. Tests StartupFlag through the host. An error of the parser
// (RunError) propagates to the caller; the import date then stays as it was, in memory and on disk. So
// does a package of a set that is there but whose date cannot be read (held by another program). The dates
// recorded are those of the files the parser read, taken from the open files; a package written to while
// it is read is read once more, and after three such tries the import fails.
void BarLBSpravExitClick(IHost& host, ImportRunState& state, Origin origin);

}  // namespace kv
