#pragma once
// What the commands of kalvera-cli share: the program folder, the period of Kalvera.ini, the threads, the
// import run's start and outcome, the report, and the guard that turns an error into its message.

#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "import/importrun.h"
#include "olap/pivot.h"
#include "olap/view.h"
#include "store/dict.h"
#include "store/error.h"
#include "store/store.h"
#include "store/text1251.h"

namespace kv::cli {

// The program folder as the core expects it: an existing folder, ending with a separator.
std::optional<std::string> programFolder(const std::string& given);
// A period text of Kalvera.ini: empty or no date gives the default, without a message.
TDateTime periodDate(const std::string& text, TDateTime fallback);
// The threads of the data path: --threads, else "ЧислоПотоков" of Kalvera.ini, else one per core.
void useThreads(const RunOptions& options, const std::string& folder);
// The exit code of an import run's outcome (olap/run_exit.h); nullopt for one that imported.
std::optional<int> ImportExitCode(ImportOutcome outcome);
// What the window's start-up reads from Kalvera.ini before a run: the import date (shown in status panel
// 1) and what the last import recorded beside it.
ImportRunState startImportRun(ConsoleHost& host, const std::string& folder, std::unique_ptr<Store>& store);
// The report of an engine (--report): every group expanded, or as the engine shows them (a saved view).
void WriteReport(ConsoleHost& host, const std::string& report, olap::PivotEngine& engine, bool expanded);

// An error that ended the run: its message, as the window's default error handler would show it.
template <typename Body>
int guarded(ConsoleHost& host, Body&& body) {
    try {
        return body();
    } catch (const RunError& e) {
        host.print(e.text);
    } catch (const DictionaryFull& e) {
        host.print(DictionaryFullText(e));
    } catch (const std::bad_alloc&) {
        host.print(W("Недостаточно памяти: команда не выполнена, файлы базы данных и настроек не изменены."));
    } catch (const std::exception& e) {
        host.print(W(e.what()));
    }
    return kExitFailed;
}

}  // namespace kv::cli
