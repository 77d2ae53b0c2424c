/*
 * Turns the command line of kalvera-cli into a RunOptions and runs the command it names, whose
 * exit code goes back to the caller. One table of options drives both the help text and the
 * parser, so the two list the same options. Main looks for a help request, picks the command,
 * applies the options through the table, checks their combinations and only then dispatches. The
 * import and run commands prepare folder, threads and store wait first, then work inside
 * guarded(), where an exception becomes a message and a failure code. A run imports, refreshes the
 * data set, prints the totals line and writes the requested files from the state the refresh left.
 */
#include "cli/commands.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string_view>

#include "calc/calculate.h"
#include "cli/command_support.h"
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
#include "olap/run_exit.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/profile.h"
#include "store/settings.h"
#include "store/store.h"
#include "store/storefiles.h"
#include "store/text1251.h"
#include "xls/xlsx.h"

namespace kv::cli {
namespace {

constexpr const char* kUsage =
    "Usage: kalvera-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  import    import every package of the folder and save the store files\n"
    "            (the command \"Импорт всех пакетов\")\n"
    "  run       one analysis run: import new packages, then calculate the period\n"
    "            (the command \"Рассчитать OLAP\", without its notices); with --server\n"
    "            the totals line and the report of companies published on a server\n"
    "  publish   import new packages, calculate the whole history and publish it on\n"
    "            a ClickHouse cluster (the command \"Опубликовать на сервере\")\n"
    "\n"
    "Options:\n";

constexpr const char* kUsageTail =
    "\n"
    "Status texts, log lines and messages go to standard error, one per line.\n"
    "Exit codes: 0 done, 1 the command failed (the message says why), 2 bad command line,\n"
    "3 no data to show (no totals line), 4 the store was saved but Kalvera.ini was not written,\n"
    "5 another program kept the store files past the wait (nothing changed),\n"
    "6 the store files do not agree with their check file (the run went on with what it read).\n";

enum class Command { Import, Run, Publish };
// The commands an option is for.
constexpr unsigned kForImport = 1, kForRun = 2, kForPublish = 4, kForAll = 7;
// Gives the one bit that Main tests against OptionSpec::commands. A command added to the enum
// without a branch here would count as publish.
unsigned maskOf(Command c) { return c == Command::Import ? kForImport : c == Command::Run ? kForRun : kForPublish; }

// One command-line option: its name, the value it takes (null for a flag), the commands that accept it,
// and how it sets the options.
struct OptionSpec {
    // Written with its leading dashes, since Main compares it whole with the argument, or with the
    // part before "=".
    const char* name;
    // Besides appearing in the help, it decides the parsing: with a name the option consumes a
    // value, with null it refuses one and apply gets an empty text.
    const char* valueName;
    unsigned commands;  // kFor... of the commands that accept it
    // Null makes printHelp ask reportHelp() for the text. A text of several lines must indent its
    // further lines itself.
    const char* help;
    // Returns an error text, or null when the value was taken.
    const char* (*apply)(RunOptions& options, std::string_view value);
};

// The field is overwritten even when the text is no date. That is harmless because Main stops at
// the first error text and never uses the options.
const char* takeDate(std::optional<TDateTime>& field, std::string_view value) {
    field = StrToDate(value);
    return field ? nullptr : "expects a date DD.MM.YYYY";
}

// Refuses the empty text because WriteRunOutputs and Main read an empty path as "option not
// given".
const char* takePath(std::string& field, std::string_view value) {
    field = std::string(value);
    return value.empty() ? "expects a file name" : nullptr;
}

// The order here is the order of the help. An option given twice keeps its last value, except
// --company, which collects its values. Each error text continues the phrase "option '--x' ...",
// so it starts with a verb and has no full stop.
constexpr OptionSpec kOptions[] = {
    {"--folder", "DIR", kForAll,
     "the program folder with the packages and the store (default: the current folder)",
     [](RunOptions& o, std::string_view v) -> const char* {
         // Only an explicit empty value is refused; without the option the field is left alone,
         // and programFolder reads an empty one as the current folder.
         o.folder = std::string(v);
         return v.empty() ? "expects a folder" : nullptr;
     }},
    {"--from", "DD.MM.YYYY", kForRun, "start of the period (default: Kalvera.ini, else 01.01.2000)",
     [](RunOptions& o, std::string_view v) { return takeDate(o.from, v); }},
    {"--to", "DD.MM.YYYY", kForRun, "end of the period (default: Kalvera.ini, else today)",
     [](RunOptions& o, std::string_view v) { return takeDate(o.to, v); }},
    {"--no-vat", nullptr, kForRun, "check \"Без учета НДС\"",
     [](RunOptions& o, std::string_view) -> const char* {
         o.noVat = true;
         return nullptr;
     }},
    {"--thousands", nullptr, kForRun, "check \"Показывать в тыс.руб\"",
     [](RunOptions& o, std::string_view) -> const char* {
         o.thousands = true;
         return nullptr;
     }},
    {"--movements", "FILE", kForRun, "write the movement table as TSV (UTF-8) after the run",
     [](RunOptions& o, std::string_view v) { return takePath(o.movements, v); }},
    {"--dataset", "FILE", kForRun, "write the data set of the period as TSV (UTF-8) after the run",
     [](RunOptions& o, std::string_view v) { return takePath(o.dataset, v); }},
    {"--report", "FILE", kForRun, nullptr,  // the help says what this build writes
     [](RunOptions& o, std::string_view v) { return takePath(o.report, v); }},
    {"--view", "NAME", kForRun, "write the report in the saved view NAME of the folder \"Отчеты\"",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.view = std::string(v);
         return v.empty() ? "expects a view name" : nullptr;
     }},
    {"--compare", "WHAT", kForRun, "compare the period with: year (the same period a year before), previous (the\n"
     "                           previous period of the same length), DD.MM.YYYY-DD.MM.YYYY, or none",
     [](RunOptions& o, std::string_view v) -> const char* {
         // Parsed into a local first, so that o.compare changes only when the text was understood.
         const auto comparison = olap::ParseComparison(v);
         if (!comparison) return "expects year, previous, none or DD.MM.YYYY-DD.MM.YYYY";
         o.compare = *comparison;
         return nullptr;
     }},
    {"--threads", "N", kForAll, "threads of the data path, 1 to 1024 (default: Kalvera.ini, else one per core)",
     [](RunOptions& o, std::string_view v) -> const char* {
         // 0 is the mark of a text that is no valid count. As it is refused here, a 0 that reaches
         // useThreads can only mean that the option was not given.
         o.threads = ThreadCountFromText(v);
         return o.threads == 0 ? "expects a number of threads from 1 to 1024" : nullptr;
     }},
    {"--by-sum", nullptr, kForRun | kForPublish, "uncheck \"Доп.расходы от веса/объема\" (expenses spread by sum)",
     [](RunOptions& o, std::string_view) -> const char* {
         o.bySum = true;
         return nullptr;
     }},
    {"--wait", "SECONDS", kForAll, "wait so long for another program's save or load of the folder (default 30)",
     [](RunOptions& o, std::string_view v) -> const char* {
         int seconds = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seconds);
         // The end pointer must reach the end of the text, or "30s" would pass as 30. An empty
         // text and a number too large for int come back as an error in ec, and from_chars accepts
         // no leading plus, so "+5" is refused too.
         if (ec != std::errc() || end != v.data() + v.size() || seconds < 0 || seconds > 86400)
             return "expects a number of seconds from 0 to 86400";
         o.waitSeconds = seconds;
         return nullptr;
     }},
    {"--server", "URL[,URL...]", kForRun | kForPublish,
     "the HTTP(S) addresses of the cluster's servers, one per shard, the first\n"
     "                           taking the queries (run: the analysis on the server)",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.server = std::string(v);
         return v.empty() ? "expects the addresses of the servers" : nullptr;
     }},
    {"--cluster", "NAME", kForRun | kForPublish, "the cluster as the servers define it (default: Kalvera.ini, else kalvera)",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.cluster = std::string(v);
         return v.empty() ? "expects a cluster name" : nullptr;
     }},
    {"--database", "DB", kForRun | kForPublish, "the database on the servers (default: Kalvera.ini, else kalvera)",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.database = std::string(v);
         return v.empty() ? "expects a database name" : nullptr;
     }},
    {"--company", "NAME", kForRun | kForPublish,
     "publish: the company's name (default: Kalvera.ini, else the folder's\n"
     "                           name); run --server: a company to count, once per company (default: all)",
     [](RunOptions& o, std::string_view v) -> const char* {
         // Appends instead of replacing, so --company A --company B counts two companies in a run
         // on the server. Main refuses more than one for publish.
         o.companies.emplace_back(v);
         return v.empty() ? "expects a company name" : nullptr;
     }},
    {"--user", "USER", kForRun | kForPublish, "the user on the servers (default: Kalvera.ini, else the server's default)",
     [](RunOptions& o, std::string_view v) -> const char* {
         o.user = std::string(v);
         return v.empty() ? "expects a user name" : nullptr;
     }},
    {"--password-file", "FILE", kForRun | kForPublish,
     "read the password from the first line of FILE (default: the variable\n"
     "                           KALVERA_SERVER_PASSWORD, else none)",
     [](RunOptions& o, std::string_view v) { return takePath(o.passwordFile, v); }},
    {"--ca-file", "FILE", kForRun | kForPublish, "HTTPS: trust the certificates of FILE besides the system's",
     [](RunOptions& o, std::string_view v) { return takePath(o.caFile, v); }},
};

// The help of --report: a build without the .xlsx writer writes every report as .xls and offers no .xlsx.
const char* reportHelp() {
    // Follows the same XlsxWritable() that Main asks before refusing an .xlsx name, so the help
    // does not offer what the parser would reject.
    return xls::XlsxWritable() ? "write the pivot report of the default layout, expanded: FILE.xlsx as\n"
                                 "                           .xlsx, any other name as FILE.xls"
                               : "write the pivot report of the default layout, expanded, as FILE.xls";
}

void printHelp(os::Stream out) {
    std::string text = kUsage;
    // Holds one formatted option at a time. snprintf cuts an entry longer than 511 bytes, its
    // closing newline included, so a much longer help text needs a larger buffer.
    char line[512];
    for (const auto& option : kOptions) {
        std::string head = std::string("  ") + option.name;
        if (option.valueName) head += std::string(" ") + option.valueName;
        // Names the commands only where the option is not for all of them. A new combination of
        // bits falls through to the empty note and needs its own branch to be shown.
        const char* only = option.commands == kForAll ? ""
                           : option.commands == kForRun ? " [run]"
                           : option.commands == (kForRun | kForPublish) ? " [run, publish]"
                           : "";
        // The name and value are padded to 26 characters and followed by a space, so the help
        // starts after 27 characters. The continuation lines in the table are indented to match.
        std::snprintf(line, sizeof line, "%-26s %s%s\n", head.c_str(), option.help ? option.help : reportHelp(), only);
        text += line;
    }
    // Listed by hand because Main handles --help before the table is searched.
    std::snprintf(line, sizeof line, "%-26s %s\n", "  --help", "this text");
    text += line;
    text += kUsageTail;
    os::WriteText(out, text);
}

// Returns the exit code along with writing the message, so that a caller can report and leave in
// one return statement.
int usageError(const std::string& text) {
    os::WriteText(os::Stream::Error, "kalvera-cli: " + text + "\nTry 'kalvera-cli --help'.\n");
    return kExitUsage;
}

}  // namespace

// The program folder as the core expects it: an existing folder, ending with a separator.
std::optional<std::string> programFolder(const std::string& given) {
    // An empty text stands for the current folder; this is how a missing --folder gets its
    // default.
    const std::string folder = given.empty() ? std::string(".") : given;
    // Checked before anything is opened, so a mistyped folder ends as a bad command line and not
    // as an empty store.
    if (!os::IsFolder(folder)) return std::nullopt;
    // The callers append file names directly, as in *folder + settings::kFileName; without the
    // separator the name would run into the folder's own.
    return os::WithSeparator(folder);
}

// A period text of Kalvera.ini: empty or no date gives the default, without a message.
TDateTime periodDate(const std::string& text, TDateTime fallback) {
    // Tested apart from the parsing, though a text that is no date ends with the same fallback.
    if (text.empty()) return fallback;
    return StrToDate(text).value_or(fallback);
}

// The step after the refresh: the output files of the run are written here, each from the state the
// refresh left (the movement table, the working list, the data set MD).
int WriteRunOutputs(ConsoleHost& host, const RunOptions& options, const Store& store, const CalcState&,
                    olap::TMemData& MD, const olap::PivotView* view, const std::string& viewName,
                    const olap::AbcLimits& abcLimits) {
    // Once set to failure it stays so: a later file that succeeds does not clear it, and a TSV
    // that fails does not keep the next outputs from being tried.
    int result = kExitOk;
    // Opens, writes and closes one TSV. A failed open skips the writer, and the verdict rests on
    // close(), because buffered data may fail to reach the disk only then.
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
        // Built on the MD the refresh has filled, so this must come after OLAPRefresh. The texts
        // object is declared before the engine and therefore outlives it.
        olap::PivotEngine engine(MD);
        olap::AddCatalogueFields(engine, MD, texts);
        engine.SetAbcLimits(abcLimits);
        // Applied last, on an engine that already has its fields and ABC limits.
        if (view) ApplyRunView(host, engine, *view, viewName);
        // Without a view the report is expanded in full; with one, the opened and closed groups
        // come from the engine.
        WriteReport(host, options.report, engine, !view);
    }
    return result;
}

// Returns no status: a failure in here can change the exit code only as an exception, which
// guarded() catches around the run.
void WriteReport(ConsoleHost& host, const std::string& report, olap::PivotEngine& engine, bool expanded) {
    // Decides both the extension and the writer passed below, so the two cannot disagree.
    const bool xlsx = olap::IsXlsxName(report);
    const std::string written = olap::ExportPivot(report, engine.Result(), expanded, xlsx ? "xlsx" : "xls",
                                                  xlsx ? olap::XlsxReportWriter() : olap::XlsReportWriter());
    // Prints the name ExportPivot returned, not the one asked for, since a name without .xlsx is
    // written as FILE.xls.
    host.print(W("Отчет записан: ") + W(written));
}

// The threads of the data path: --threads, else "ЧислоПотоков" of Kalvera.ini, else one per core.
void useThreads(const RunOptions& options, const std::string& folder) {
    // 0 means that the option was not given, and only then is Kalvera.ini read. If that gives no
    // count either, 0 goes on to SetThreadCount.
    unsigned threads = options.threads;
    if (threads == 0)
        threads = ThreadCountFromText(
            ProfileFile(folder + settings::kFileName).ReadString(W(settings::kSection), W(settings::kThreads), ""));
    SetThreadCount(threads);
}

// Separates "go on" from "stop with this code": nullopt lets the caller continue after a
// successful import, where olap::ImportExitCode would give a plain number.
std::optional<int> ImportExitCode(ImportOutcome outcome) {
    if (outcome == ImportOutcome::Imported) return std::nullopt;
    return olap::ImportExitCode(outcome);
}

// The console never writes the period or the users list back.
ImportRunState startImportRun(ConsoleHost& host, const std::string& folder, std::unique_ptr<Store>& store) {
    // Returned by value but keeps a pointer to the caller's unique_ptr, which must therefore
    // outlive the state.
    ImportRunState state;
    state.folder = folder;
    state.argCount = 2;  // an analysis run that imports only new data and shows no notices
    // Must come before showImportDate, which shows the date taken from this record.
    ReadImportRecord(folder, state);
    state.store = &store;
    host.showImportDate(state.importDate);
    return state;
}


// Runs the import alone, with no calculation after it. The folder, threads and store wait are
// settled before the store is created.
int ImportCommand(const RunOptions& options) {
    const auto folder = programFolder(options.folder);
    if (!folder) return usageError("no such folder: " + options.folder);
    useThreads(options, *folder);
    if (options.waitSeconds) SetStoreWait(std::chrono::seconds(*options.waitSeconds));
    ConsoleHost host;
    // Declared outside the guarded body because the run state points at it.
    auto store = std::make_unique<Store>();
    return guarded(host, [&] {
        ImportRunState state = startImportRun(host, *folder, store);
        BarLBSpravExitClick(host, state, Origin::ImportCommand);
        return olap::ImportExitCode(state.outcome);
    });
}

// The local analysis run. What can be refused cheaply, a missing folder, a reversed period or an
// unknown view, ends it before the import, so such a call leaves the store files alone.
int RunCommand(const RunOptions& options) {
    const auto folder = programFolder(options.folder);
    if (!folder) return usageError("no such folder: " + options.folder);
    useThreads(options, *folder);
    if (options.waitSeconds) SetStoreWait(std::chrono::seconds(*options.waitSeconds));
    ConsoleHost host;
    host.setChecked(Check::NoNDS, options.noVat);
    host.setChecked(Check::FormatDisplay, options.thousands);
    // Inverted: --by-sum unchecks the box, so without the option the box is checked.
    host.setChecked(Check::DopRaschod, !options.bySum);

    ProfileFile ini(*folder + settings::kFileName);
    // The option wins over Kalvera.ini, and the file over the built-in default. With --from
    // 01.03.2024, no --to and no end in the file, the period runs from 01.03.2024 to today.
    const TDateTime start =
        options.from ? *options.from
                     : periodDate(ini.ReadString(W(settings::kSection), W(settings::kPeriodStart), ""),
                                  *EncodeDate(2000, 1, 1));
    const TDateTime end =
        options.to ? *options.to
                   : periodDate(ini.ReadString(W(settings::kSection), W(settings::kPeriodEnd), ""), Today());
    // Set before the check below, which reads the period from the host.
    host.setPeriod(start, end);
    // a period that ends before it starts has nothing to show: said before anything is done
    if (const auto reversed = olap::ReversedPeriodMessage(host)) {
        host.print(*reversed + " (" + DateToStr(start) + " - " + DateToStr(end) + W("): расчет не выполнен"));
        return kExitNoData;
    }
    host.setComparison(options.compare);
    // the limits of the ABC classes for a report in a view that shows them
    std::string abcProblem;
    const olap::AbcLimits abcLimits = olap::ReadAbcLimits(ini, abcProblem);
    // A problem with the limits matters only to a report, so it is kept quiet when none was asked
    // for, and it does not stop the run.
    if (!abcProblem.empty() && !options.report.empty()) host.print(abcProblem);

    // the view is read before the run, so that a name without a view fails at once
    olap::PivotView view;
    std::string viewName;
    if (!options.view.empty() && !OpenRunView(host, *folder, options.view, view, viewName))
        return kExitFailed;

    auto store = std::make_unique<Store>();
    return guarded(host, [&] {
        ImportRunState state = startImportRun(host, *folder, store);
        // Imports first, so that the refresh counts the new packages. The outcome does not end the
        // run here; it is kept in the state and weighed in the exit code at the end.
        BarLBSpravExitClick(host, state, Origin::RunTimer);

        CalcState calc;
        olap::TMemData MD;
        // The fields have to exist before OLAPRefresh fills the data set.
        olap::DefineDataSetFields(MD);
        olap::OLAPRefresh(host, *folder, **state.store, calc, MD, nullptr);
        // a fill that found movements ends with the totals line in the status bar
        if (!calc.work.empty()) {
            // Called before the last status is read, and only when the working list has lines; an
            // empty one leaves standard output without a totals line.
            host.finish();
            // The totals go to standard output, apart from the messages on standard error, so a
            // script can capture them alone.
            os::WriteText(os::Stream::Output, U(host.lastStatus()) + "\n");
        }

        // Runs even when the working list is empty, so requested files are still attempted. A null
        // view asks for the default layout.
        const int outputs = WriteRunOutputs(host, options, **state.store, calc, MD,
                                            options.view.empty() ? nullptr : &view, viewName, abcLimits);
        // Four facts share one exit code: the import's outcome, whether an output failed, how the
        // store loaded and whether there was data to show.
        return olap::AnalysisExitCode(state.outcome, outputs != kExitOk, calc.load, !calc.work.empty());
    });
}

int Main(int argc, const char* const* argv) {
    // A bare call gets the help on standard error with the usage code, while a requested help goes
    // to standard output with code 0.
    if (argc < 2) {
        printHelp(os::Stream::Error);
        return kExitUsage;
    }
    // The whole line is searched before anything is parsed, so help is given even beside an
    // unknown command. It also means that --help cannot serve as the value of another option.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printHelp(os::Stream::Output);
            return kExitOk;
        }
    }

    const std::string_view name = argv[1];
    Command command;
    if (name == "import") {
        command = Command::Import;
    } else if (name == "run") {
        command = Command::Run;
    } else if (name == "publish") {
        command = Command::Publish;
    } else {
        return usageError("unknown command '" + std::string(name) + "'");
    }

    RunOptions options;
    for (int i = 2; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::optional<std::string_view> inlineValue;
        // Only the first "=" splits, so --report=a=b.xls gives the value "a=b.xls". An argument
        // without the leading dashes is not split and fails the lookup below.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string_view::npos) {
            inlineValue = arg.substr(eq + 1);
            // Shortens the view only; inlineValue still points into argv, which outlives the loop.
            arg = arg.substr(0, eq);
        }
        const OptionSpec* option = nullptr;
        for (const auto& candidate : kOptions)
            if (arg == candidate.name) option = &candidate;
        if (!option) return usageError("unknown option '" + std::string(argv[i]) + "'");
        // For example --from has mask 2 and import has bit 1, so 2 & 1 is 0 and it is refused;
        // --by-sum has 2 | 4 = 6, which shares bit 4 with publish.
        if (!(option->commands & maskOf(command)))
            return usageError("option '" + std::string(arg) + "' is not for the command '" + std::string(name) + "'");

        std::string_view value;
        if (option->valueName) {
            if (inlineValue) {
                value = *inlineValue;
            } else if (i + 1 < argc) {
                // Takes the next argument whatever it looks like and steps over it. So "--from
                // --to" offers "--to" as the date, which takeDate refuses.
                value = argv[++i];
            } else {
                return usageError("option '" + std::string(arg) + "' expects " + option->valueName);
            }
        } else if (inlineValue) {
            return usageError("option '" + std::string(arg) + "' takes no value");
        }
        // The first error ends the parsing. "--threads 0" reads: option '--threads' expects a
        // number of threads from 1 to 1024, not '0'.
        if (const char* error = option->apply(options, value))
            return usageError("option '" + std::string(arg) + "' " + error + ", not '" + std::string(value) +
                              "'");
    }
    // The combinations are checked after the loop, because the options may come in any order.
    if (!options.view.empty() && options.report.empty())
        return usageError("option '--view' needs '--report'");
    // a workbook this build cannot write is refused before the run, not after it
    if (olap::IsXlsxName(options.report) && !xls::XlsxWritable())
        return usageError(U(W("эта сборка программы не пишет книги .xlsx: отчет \"") + W(options.report) +
                            W("\" не будет записан; задайте имя без .xlsx, и отчет будет записан как .xls")));
    if (command == Command::Publish) {
        // The list exists for runs on the server, which may count several companies; publishing
        // takes one name.
        if (options.companies.size() > 1) return usageError("option '--company' is given once for 'publish'");
        return PublishCommand(options);
    }
    // Emptiness shows that an option was not given, which holds because the table refuses empty
    // values for all of these.
    if (command == Command::Run && options.server.empty() &&
        (!options.companies.empty() || !options.cluster.empty() || !options.database.empty() || !options.user.empty() ||
         !options.passwordFile.empty() || !options.caFile.empty()))
        return usageError("options of the server need '--server'");
    // A run on the server leaves this path before RunCommand, so options that need the local
    // movement table or data set are refused instead of being silently ignored.
    if (command == Command::Run && !options.server.empty()) {
        if (!options.movements.empty() || !options.dataset.empty())
            return usageError("options '--movements' and '--dataset' are not for a run on the server");
        if (options.compare.mode != CompareMode::None)
            return usageError("option '--compare' is not for a run on the server");
        return ServerRunCommand(options);
    }
    // Publish and the run on the server have returned above, so only import and the local run are
    // left.
    return command == Command::Import ? ImportCommand(options) : RunCommand(options);
}

}  // namespace kv::cli
