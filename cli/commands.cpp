#include "cli/commands.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "calc/calculate.h"
#include "cli/console_host.h"
#include "cli/run_view.h"
#include "import/importrun.h"
#include "calc/movements_tsv.h"
#include "olap/abc_limits.h"
#include "olap/compare.h"
#include "olap/dataset_tsv.h"
#include "olap/display.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/pivot.h"
#include "olap/report_xls.h"
#include "olap/report_xlsx.h"
#include "olap/memdata.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/profile.h"
#include "store/settings.h"
#include "store/store.h"
#include "store/storefiles.h"
#include "store/text1251.h"

namespace kv::cli {
namespace {

constexpr const char* kUsage =
    "Usage: kalvera-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  import    import every package of the folder and save the store files\n"
    "            (the command \"Импорт всех пакетов\")\n"
    "  run       one analysis run: import new packages, then calculate the period\n"
    "            (the command \"Рассчитать OLAP\", without its notices)\n"
    "\n"
    "Options:\n";

constexpr const char* kUsageTail =
    "\n"
    "Status texts, log lines and messages go to standard error, one per line.\n"
    "Exit codes: 0 done, 1 the command failed (the message says why), 2 bad command line,\n"
    "3 no data to show (no totals line), 4 the store was saved but Kalvera.ini was not written,\n"
    "5 another program kept the store files past the wait (nothing changed),\n"
    "6 the store files do not agree with their check file (the run went on with what it read).\n";

enum class Command { Import, Run };

// One command-line option: its name, the value it takes (null for a flag), the commands that accept it,
// and how it sets the options.
struct OptionSpec {
    const char* name;
    const char* valueName;
    bool forImport;
    const char* help;
    // Returns an error text, or null when the value was taken.
    const char* (*apply)(RunOptions& options, std::string_view value);
};

const char* takeDate(std::optional<TDateTime>& field, std::string_view value) {
    field = StrToDate(value);
    return field ? nullptr : "expects a date DD.MM.YYYY";
}

const char* takePath(std::string& field, std::string_view value) {
    field = std::string(value);
    return value.empty() ? "expects a file name" : nullptr;
}

constexpr OptionSpec kOptions[] = {
    {"--folder", "DIR", true,
     "the program folder with the packages and the store (default: the current folder)",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.folder = std::string(v);
         return v.empty() ? "expects a folder" : nullptr;
     }},
    {"--from", "DD.MM.YYYY", false, "start of the period (default: Kalvera.ini, else 01.01.2000)",
     [](RunOptions& o, std::string_view v) { return takeDate(o.from, v); }},
    {"--to", "DD.MM.YYYY", false, "end of the period (default: Kalvera.ini, else today)",
     [](RunOptions& o, std::string_view v) { return takeDate(o.to, v); }},
    {"--no-vat", nullptr, false, "check \"Без учета НДС\"",
     [](RunOptions& o, std::string_view) -> const char* {
         o.noVat = true;
         return nullptr;
     }},
    {"--thousands", nullptr, false, "check \"Показывать в тыс.руб\"",
     [](RunOptions& o, std::string_view) -> const char* {
         o.thousands = true;
         return nullptr;
     }},
    {"--movements", "FILE", false, "write the movement table as TSV (UTF-8) after the run",
     [](RunOptions& o, std::string_view v) { return takePath(o.movements, v); }},
    {"--dataset", "FILE", false, "write the data set of the period as TSV (UTF-8) after the run",
     [](RunOptions& o, std::string_view v) { return takePath(o.dataset, v); }},
    {"--report", "FILE", false, "write the pivot report of the default layout, expanded: FILE.xlsx as\n"
     "                           .xlsx, any other name as FILE.xls",
     [](RunOptions& o, std::string_view v) { return takePath(o.report, v); }},
    {"--view", "NAME", false, "write the report in the saved view NAME of the folder \"Отчеты\"",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.view = std::string(v);
         return v.empty() ? "expects a view name" : nullptr;
     }},
    {"--compare", "WHAT", false, "compare the period with: year (the same period a year before), previous (the\n"
     "                           previous period of the same length), DD.MM.YYYY-DD.MM.YYYY, or none",
     [](RunOptions& o, std::string_view v) -> const char* {
         const auto comparison = olap::ParseComparison(v);
         if (!comparison) return "expects year, previous, none or DD.MM.YYYY-DD.MM.YYYY";
         o.compare = *comparison;
         return nullptr;
     }},
    {"--threads", "N", true, "threads of the data path, 1 to 1024 (default: Kalvera.ini, else one per core)",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.threads = ThreadCountFromText(v);
         return o.threads == 0 ? "expects a number of threads from 1 to 1024" : nullptr;
     }},
    {"--by-sum", nullptr, false, "uncheck \"Доп.расходы от веса/объема\" (expenses spread by sum)",
     [](RunOptions& o, std::string_view) -> const char* {
         o.bySum = true;
         return nullptr;
     }},
    {"--wait", "SECONDS", true, "wait so long for another program's save or load of the folder (default 30)",
     [](RunOptions& o, std::string_view v) -> const char* {
         int seconds = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
         if (ec != std::errc() || end != v.data() + v.size() || seconds < 0 || seconds > 86400)
             return "expects a number of seconds from 0 to 86400";
         o.waitSeconds = seconds;
         return nullptr;
     }},
};

void printHelp(std::FILE* out) {
    std::fputs(kUsage, out);
    for (const auto& option : kOptions) {
        std::string head = std::string("  ") + option.name;
        if (option.valueName) head += std::string(" ") + option.valueName;
        std::fprintf(out, "%-26s %s%s\n", head.c_str(), option.help, option.forImport ? "" : " [run]");
    }
    std::fprintf(out, "%-26s %s\n", "  --help", "this text");
    std::fputs(kUsageTail, out);
}

int usageError(const std::string& text) {
    std::fprintf(stderr, "kalvera-cli: %s\nTry 'kalvera-cli --help'.\n", text.c_str());
    return kExitUsage;
}

// The program folder as the core expects it: an existing folder, ending with a separator.
std::optional<std::string> programFolder(const std::string& given) {
    const std::string folder = given.empty() ? std::string(".") : given;
    if (!os::IsFolder(folder)) return std::nullopt;
    return os::WithSeparator(folder);
}

// A period text of Kalvera.ini: empty or no date gives the default, without a message.
TDateTime periodDate(const std::string& text, TDateTime fallback) {
    if (text.empty()) return fallback;
    return StrToDate(text).value_or(fallback);
}

// The step after the refresh: the output files of the run are written here, each from the state the
// refresh left (the movement table, the working list, the data set MD).
int WriteRunOutputs(ConsoleHost& host, const RunOptions& options, const Store& store, const CalcState&,
                    olap::TMemData& MD, const olap::PivotView* view, const std::string& viewName,
                    const olap::AbcLimits& abcLimits) {
    int result = kExitOk;
    auto writeTsv = [&](const std::string& path, auto&& write) {
        os::FileOutput out(path);
        if (out) write(out);
        if (!out.close()) {
            host.print(W("Файл не записан: ") + W(path));
            result = kExitFailed;
        }
    };
    if (!options.movements.empty())
        writeTsv(options.movements, [&](std::ostream& out) { WriteMovementsTsv(out, store); });
    if (!options.dataset.empty())
        writeTsv(options.dataset, [&](std::ostream& out) { olap::WriteDataSetTsv(out, MD); });
    if (!options.report.empty()) {
        // the grid of the default layout, every group expanded, written as the export command does; in a
        // saved view, with the view's groups opened and closed
        olap::DisplayTexts texts;
        olap::PivotEngine engine(MD);
        olap::AddCatalogueFields(engine, MD, texts);
        engine.SetAbcLimits(abcLimits);
        if (view) ApplyRunView(host, engine, *view, viewName);
        const bool xlsx = olap::IsXlsxName(options.report);
        const std::string written =
            olap::ExportPivot(options.report, engine.Result(), !view, xlsx ? "xlsx" : "xls",
                              xlsx ? olap::XlsxReportWriter() : olap::XlsReportWriter());
        host.print(W("Отчет записан: ") + W(written));
    }
    return result;
}

// An error that ended the run: its message, as the window's default error handler would show it.
template <typename Body>
int guarded(ConsoleHost& host, Body&& body) {
    try {
        return body();
    } catch (const RunError& e) {
        host.print(e.text);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return kExitFailed;
}

// The threads of the data path: --threads, else "ЧислоПотоков" of Kalvera.ini, else one per core.
void useThreads(const RunOptions& options, const std::string& folder) {
    unsigned threads = options.threads;
    if (threads == 0)
        threads = ThreadCountFromText(
            ProfileFile(folder + settings::kFileName).ReadString(W(settings::kSection), W(settings::kThreads), ""));
    SetThreadCount(threads);
}

// The exit code of an import run's outcome; nullopt for one that imported.
std::optional<int> ImportExitCode(ImportOutcome outcome) {
    switch (outcome) {
        case ImportOutcome::Imported: return std::nullopt;
        case ImportOutcome::Busy: return kExitBusy;
        case ImportOutcome::SettingsNotSaved: return kExitSettingsNotSaved;
        case ImportOutcome::NotRun:
        case ImportOutcome::NoPackages:
        case ImportOutcome::NothingNew:
        case ImportOutcome::Failed:
        case ImportOutcome::SaveFailed: break;
    }
    return kExitFailed;
}

// What the window's start-up reads from Kalvera.ini before a run: the import date, shown in status
// panel 1. The console never writes the period or the users list back.
ImportRunState startImportRun(ConsoleHost& host, const std::string& folder, std::unique_ptr<Store>& store) {
    ImportRunState state;
    state.folder = folder;
    state.argCount = 2;  // an analysis run that imports only new data and shows no notices
    state.importDate =
        ProfileFile(folder + settings::kFileName)
            .ReadString(W(settings::kSection), W(settings::kImportDate), W(settings::kUnknownDate));
    state.store = &store;
    host.showImportDate(state.importDate);
    return state;
}

}  // namespace

int ImportCommand(const RunOptions& options) {
    const auto folder = programFolder(options.folder);
    if (!folder) return usageError("no such folder: " + options.folder);
    useThreads(options, *folder);
    if (options.waitSeconds) SetStoreWait(std::chrono::seconds(*options.waitSeconds));
    ConsoleHost host;
    auto store = std::make_unique<Store>();
    return guarded(host, [&] {
        ImportRunState state = startImportRun(host, *folder, store);
        BarLBSpravExitClick(host, state, Origin::ImportCommand);
        return ImportExitCode(state.outcome).value_or(kExitOk);
    });
}

int RunCommand(const RunOptions& options) {
    const auto folder = programFolder(options.folder);
    if (!folder) return usageError("no such folder: " + options.folder);
    useThreads(options, *folder);
    if (options.waitSeconds) SetStoreWait(std::chrono::seconds(*options.waitSeconds));
    ConsoleHost host;
    host.setChecked(Check::NoNDS, options.noVat);
    host.setChecked(Check::FormatDisplay, options.thousands);
    host.setChecked(Check::DopRaschod, !options.bySum);

    ProfileFile ini(*folder + settings::kFileName);
    const TDateTime start =
        options.from ? *options.from
                     : periodDate(ini.ReadString(W(settings::kSection), W(settings::kPeriodStart), ""),
                                  *EncodeDate(2000, 1, 1));
    const TDateTime end =
        options.to ? *options.to
                   : periodDate(ini.ReadString(W(settings::kSection), W(settings::kPeriodEnd), ""), Today());
    host.setPeriod(start, end);
    host.setComparison(options.compare);
    // the limits of the ABC classes for a report in a view that shows them
    std::string abcProblem;
    const olap::AbcLimits abcLimits = olap::ReadAbcLimits(ini, abcProblem);
    if (!abcProblem.empty() && !options.report.empty()) host.print(abcProblem);

    // the view is read before the run, so that a name without a view fails at once
    olap::PivotView view;
    std::string viewName;
    if (!options.view.empty() && !OpenRunView(host, *folder, options.view, view, viewName))
        return kExitFailed;

    auto store = std::make_unique<Store>();
    return guarded(host, [&] {
        ImportRunState state = startImportRun(host, *folder, store);
        BarLBSpravExitClick(host, state, Origin::RunTimer);

        CalcState calc;
        olap::TMemData MD;
        olap::DefineDataSetFields(MD);
        olap::OLAPRefresh(host, *folder, **state.store, calc, MD, nullptr);
        // a fill that found movements ends with the totals line in the status bar
        if (!calc.work.empty()) std::printf("%s\n", U(host.lastStatus()).c_str());

        const int outputs = WriteRunOutputs(host, options, **state.store, calc, MD,
                                            options.view.empty() ? nullptr : &view, viewName, abcLimits);
        // what happened, the first of the exit codes' order that did
        if (state.outcome != ImportOutcome::NoPackages && state.outcome != ImportOutcome::NothingNew) {
            if (const auto code = ImportExitCode(state.outcome)) return *code;
        }
        if (outputs != kExitOk) return outputs;
        if (calc.load.busy) return static_cast<int>(kExitBusy);
        if (calc.load.mismatch) return static_cast<int>(kExitMismatch);
        if (calc.work.empty()) return static_cast<int>(kExitNoData);
        return static_cast<int>(kExitOk);
    });
}

int Main(int argc, const char* const* argv) {
    if (argc < 2) {
        printHelp(stderr);
        return kExitUsage;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp(stdout);
            return kExitOk;
        }
    }

    const std::string_view name = argv[1];
    Command command;
    if (name == "import") {
        command = Command::Import;
    } else if (name == "run") {
        command = Command::Run;
    } else {
        return usageError("unknown command '" + std::string(name) + "'");
    }

    RunOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        const OptionSpec* option = nullptr;
        for (const auto& candidate : kOptions)
            if (arg == candidate.name) option = &candidate;
        if (!option) return usageError("unknown option '" + std::string(argv[i]) + "'");
        if (command == Command::Import && !option->forImport)
            return usageError("option '" + std::string(arg) + "' is not for the command 'import'");

        std::string_view value;
        if (option->valueName) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return usageError("option '" + std::string(arg) + "' expects " + option->valueName);
            }
        } else if (inlineValue) {
            return usageError("option '" + std::string(arg) + "' takes no value");
        }
        if (const char* error = option->apply(options, value))
            return usageError("option '" + std::string(arg) + "' " + error + ", not '" + std::string(value) +
                              "'");
    }
    if (!options.view.empty() && options.report.empty())
        return usageError("option '--view' needs '--report'");
    return command == Command::Import ? ImportCommand(options) : RunCommand(options);
}

}  // namespace kv::cli
