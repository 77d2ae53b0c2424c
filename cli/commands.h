#pragma once
// The commands of kalvera-cli and their options.

#include <optional>
#include <string>

#include "store/host.h"
#include "store/regional.h"

namespace kv::cli {

// What a command's exit code says; where several things happened, the first of these that did.
enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,            // the command failed: an error ended it, or the store files were not saved
    kExitUsage = 2,             // bad command line
    kExitNoData = 3,            // run: no totals line, after "Данных не обнаружено!" or with nothing to show
    kExitSettingsNotSaved = 4,  // the store was saved, but "Файл настроек не сохранен!" (the import date)
    kExitBusy = 5,              // another program kept the store files past the wait: nothing changed
    kExitMismatch = 6,          // run: the store files did not agree with their check file
};

// Everything the command line can set. The import uses only the folder.
struct RunOptions {
    std::string folder;             // --folder: plays the program folder; empty: the current folder
    std::optional<TDateTime> from;  // --from; unset: "ДатаНачала" of Kalvera.ini, else 01.01.2000
    std::optional<TDateTime> to;    // --to; unset: "ДатаКонца" of Kalvera.ini, else today
    bool noVat = false;             // --no-vat: "Без учета НДС" checked
    bool thousands = false;         // --thousands: "Показывать в тыс.руб" checked
    bool bySum = false;             // --by-sum: "Доп.расходы от веса/объема" unchecked
    std::string movements;          // --movements FILE: the movement table as TSV after the run
    std::string dataset;            // --dataset FILE: the data set MD as TSV after the fill
    std::string report;             // --report FILE: the default pivot report, expanded, as .xls
    std::string view;               // --view NAME: the report in that saved view of "Отчеты", groups as saved
    unsigned threads = 0;           // --threads N; 0: "ЧислоПотоков" of Kalvera.ini, else one per core
    std::optional<int> waitSeconds; // --wait N: how long to wait for another program's save or load
    Comparison compare;             // --compare year|previous|none|DD.MM.YYYY-DD.MM.YYYY: "Сравнить с"
};

// The command "Импорт всех пакетов": imports every package of the folder and saves the store files.
int ImportCommand(const RunOptions& options);
// One analysis run: the import run as an analysis run with two arguments (new data only, no notices),
// then the OLAP refresh of the period.
int RunCommand(const RunOptions& options);

// Parses the command line and performs the command; returns the exit code.
int Main(int argc, const char* const* argv);

}  // namespace kv::cli
