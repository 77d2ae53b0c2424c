#pragma once
// How an analysis run or an import ended, as an exit code a script can trust: the same for kalvera-cli and
// for the window's unattended mode. Where several things happened, the first of these checks that applies
// gives the code: the import, then the output files, then the load stage, then whether there was data.

#include <optional>
#include <string>

#include "import/importrun.h"
#include "store/host.h"
#include "store/storefiles.h"

namespace kv::olap {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,            // the command failed: an error ended it, or the store files were not saved
    kExitUsage = 2,             // bad command line
    kExitNoData = 3,            // no totals line: "Данных не обнаружено!", nothing to show, or a reversed period
    kExitSettingsNotSaved = 4,  // the store was saved, but "Файл настроек не сохранен!" (the import date)
    kExitBusy = 5,              // another program kept the store files past the wait: nothing changed or read
    kExitMismatch = 6,          // the store files did not agree with their check file
};

// The exit code of the command "Импорт всех пакетов" by its outcome.
int ImportExitCode(ImportOutcome outcome);

// The exit code of an analysis run that was not ended by an error: by what the import run did, whether
// an output file failed, what the load stage found, and whether the fill showed the totals line.
int AnalysisExitCode(ImportOutcome import, bool outputsFailed, const LoadReport& load, bool shown);

// The message of a period whose start lies after its end (Windows-1251), which no run is made for; nullopt
// for any other period (an editor without a date included).
std::optional<std::string> ReversedPeriodMessage(const IHost& host);
// The same for the two dates of a period.
std::optional<std::string> ReversedPeriodMessage(std::optional<double> start, std::optional<double> end);

}  // namespace kv::olap
