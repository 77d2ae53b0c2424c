#pragma once
// The commands of kalvera-cli and their options.

#include <optional>
#include <string>
#include <vector>

#include "olap/run_exit.h"
#include "store/host.h"
#include "store/regional.h"

namespace kv::cli {

// What a command's exit code says (olap/run_exit.h, the same as the window's unattended mode).
using olap::kExitBusy;
using olap::kExitFailed;
using olap::kExitMismatch;
using olap::kExitNoData;
using olap::kExitOk;
using olap::kExitSettingsNotSaved;
using olap::kExitUsage;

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
    std::string report;             // --report FILE: the default pivot report, expanded, as .xls (.xlsx)
    std::string view;               // --view NAME: the report in that saved view of "Отчеты", groups as saved
    unsigned threads = 0;           // --threads N; 0: "ЧислоПотоков" of Kalvera.ini, else one per core
    std::optional<int> waitSeconds; // --wait N: how long to wait for another program's save or load
    Comparison compare;             // --compare year|previous|none|DD.MM.YYYY-DD.MM.YYYY: "Сравнить с"
    // The server (run --server, publish); empty: Kalvera.ini's section "Сервер", else the defaults.
    std::string server;             // --server URL[,URL...]
    std::string cluster;            // --cluster NAME
    std::string database;           // --database DB
    std::string user;               // --user USER
    std::string passwordFile;       // --password-file FILE
    std::string caFile;             // --ca-file FILE
    std::vector<std::string> companies;  // --company NAME (UTF-8), once for publish, any number for run
};

// The command "Импорт всех пакетов": imports every package of the folder and saves the store files.
int ImportCommand(const RunOptions& options);
// One analysis run: the import run as an analysis run with two arguments (new data only, no notices),
// then the OLAP refresh of the period.
int RunCommand(const RunOptions& options);

// The command "Опубликовать на сервере": the import run, then the whole history calculated and published.
int PublishCommand(const RunOptions& options);
// The analysis run on the server: the totals line of the companies chosen and the report.
int ServerRunCommand(const RunOptions& options);

// Parses the command line and performs the command; returns the exit code.
int Main(int argc, const char* const* argv);

}  // namespace kv::cli
