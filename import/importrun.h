#pragma once
// The package import run: decides whether the packages of the program folder hold new data and, if so,
// imports them, saves the store files and records the import date in Kalvera.ini.

#include <memory>
#include <string>

#include "store/host.h"
#include "store/store.h"

namespace kv {

enum class Origin { ImportCommand, RunTimer };

// What the import run reads and changes.
struct ImportRunState {
    std::string folder;      // the program folder, ending with a separator
    int argCount = 0;        // number of command-line arguments
    std::string importDate;  // Windows-1251; "дата не известна" until the first import
    std::unique_ptr<Store>* store = nullptr;
};

// FileDateText: the file's last-write time in local time, to two seconds, as a date-time text;
// empty when the file cannot be read.
std::string FileDateText(const std::string& path);

// Finds a file of the folder by name without regard to case; empty when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

// BarLBSpravExitClick: the import run. Tests StartupFlag through the host.
void BarLBSpravExitClick(IHost& host, ImportRunState& state, Origin origin);

}  // namespace kv
