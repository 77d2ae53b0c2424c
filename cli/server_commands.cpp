// The commands of kalvera-cli that talk to a ClickHouse cluster: publish, and run --server.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "calc/calculate.h"
#include "cli/command_support.h"
#include "cli/run_view.h"
#include "olap/company.h"
#include "olap/display.h"
#include "olap/fill.h"
#include "olap/grid_layout.h"
#include "olap/run_exit.h"
#include "platform/os.h"
#include "server/analysis.h"
#include "server/publish.h"
#include "server/settings.h"
#include "store/profile.h"
#include "store/settings.h"
#include "store/storefiles.h"
#include "store/text1251.h"

namespace kv::cli {
namespace {

// The password: the first line of --password-file, else the environment variable, else none. Never printed.
bool readPassword(ConsoleHost& host, const RunOptions& options, std::string& password) {
    // A file that was named but cannot be read ends the command; the environment variable is not
    // tried in its place.
    if (!options.passwordFile.empty()) {
        std::string bytes;
        if (!os::ReadWholeFile(options.passwordFile, bytes)) {
            host.print(W("Не удалось прочитать файл пароля: ") + W(options.passwordFile));
            return false;
        }
        // "abc\r\nxyz" gives "abc". Without a line break find_first_of returns npos and the whole
        // text is taken; an empty file gives an empty password.
        password = bytes.substr(0, bytes.find_first_of("\r\n"));
        return true;
    }
    // getenv returns null for an unset variable, which must not reach the string assignment.
    const char* variable = std::getenv(server::kPasswordVariable);
    password = variable ? variable : "";
    return true;
}

// The connection: the options over the section "Сервер" of the folder's Kalvera.ini.
bool connect(ConsoleHost& host, const RunOptions& options, const std::string& folder, server::ServerSettings& settings,
             server::Connection& connection) {
    settings = server::ReadServerSettings(folder);
    // Only a non-empty option replaces the value read from the folder, so an empty one on the
    // command line cannot clear a setting.
    if (!options.server.empty()) settings.address = options.server;
    if (!options.cluster.empty()) settings.cluster = options.cluster;
    if (!options.database.empty()) settings.database = options.database;
    if (!options.user.empty()) settings.user = options.user;
    if (!options.caFile.empty()) settings.caFile = options.caFile;
    std::string password, error;
    if (!readPassword(host, options, password)) return false;
    if (!server::MakeConnection(settings, password, connection, error)) {
        host.print(error);
        return false;
    }
    return true;
}

// "Доп.расходы от веса/объема" as the window keeps it in Kalvera.ini ("1" or "0"; checked otherwise).
bool expensesByWeight(const std::string& folder) {
    // A missing key reads as "1", and any value but "0" counts as checked.
    return ProfileFile(folder + settings::kFileName)
               .ReadString(W(settings::kSection), W(settings::kExpensesByWeight), "1") != "0";
}

// What both commands start from: the program folder, the console and the connection.
struct ServerCommand {
    std::string folder;
    ConsoleHost host;
    server::ServerSettings settings;
    server::Connection connection;

    // The program folder, the threads and the connection; an exit code when the command cannot go on.
    std::optional<int> begin(const RunOptions& options) {
        const auto found = programFolder(options.folder);
        if (!found) {
            os::WriteText(os::Stream::Error, "kalvera-cli: no such folder: " + options.folder + "\n");
            return kExitUsage;
        }
        folder = *found;
        useThreads(options, folder);
        // An unreadable password file and settings that make no connection both end here, with the
        // reason already printed by connect.
        if (!connect(host, options, folder, settings, connection)) return kExitUsage;
        return std::nullopt;
    }
};

}  // namespace

int PublishCommand(const RunOptions& options) {
    ServerCommand c;
    if (const auto code = c.begin(options)) return *code;
    ConsoleHost& host = c.host;
    const std::string& folder = c.folder;
    // Set ahead of the import and the publication, which work with the store files; without --wait
    // the current waiting time stays.
    if (options.waitSeconds) SetStoreWait(std::chrono::seconds(*options.waitSeconds));
    // The option arrives in UTF-8 and W brings it to Windows-1251, the encoding host.print expects
    // of the messages below.
    const std::string company = options.companies.empty() ? c.settings.company : W(options.companies.front());
    // --by-sum wins over the setting of Kalvera.ini, which is read only without it.
    host.setChecked(Check::DopRaschod, options.bySum ? false : expensesByWeight(folder));

    auto store = std::make_unique<Store>();
    return guarded(host, [&] {
        server::ClickHouse ch(c.connection);
        ImportRunState state = startImportRun(host, folder, store);
        // As an analysis run the import shows no notice about missing packages, and it may stop at
        // NothingNew without parsing anything.
        BarLBSpravExitClick(host, state, Origin::RunTimer);
        // Having no packages or nothing new is no obstacle: the data already stored is published.
        // After any other outcome the command stops if ImportExitCode gives a code, so a failed
        // import is not followed by a publication.
        if (state.outcome != ImportOutcome::NoPackages && state.outcome != ImportOutcome::NothingNew)
            if (const auto code = ImportExitCode(state.outcome)) return *code;
        CalcState calc;
        // The store is reached through state only now, because the import works on the owning
        // pointer itself and may fill or replace what it holds.
        const server::PublishResult result = server::Publish(host, folder, **state.store, calc, ch, company);
        // Tested before result is looked at: when the load found the store busy, no success line
        // may be printed.
        if (calc.load.busy) return static_cast<int>(kExitBusy);
        if (result.superseded) {
            host.print(W("Публикация предприятия \"") + company +
                       W("\" не вступила в силу: раньше завершилась более поздняя публикация того же предприятия"));
            return static_cast<int>(kExitFailed);
        }
        host.print(W("Опубликовано: предприятие \"") + company + W("\", записей ") + std::to_string(result.rows) +
                   W(", публикация ") + std::to_string(result.publication));
        return static_cast<int>(kExitOk);
    });
}

int ServerRunCommand(const RunOptions& options) {
    ServerCommand c;
    if (const auto code = c.begin(options)) return *code;
    ConsoleHost& host = c.host;
    const std::string& folder = c.folder;

    server::AnalysisQuery query;
    for (const std::string& name : options.companies) query.companies.push_back(W(name));
    const ProfileFile ini(folder + settings::kFileName);
    // The option comes first, then Kalvera.ini, then 01.01.2000. EncodeDate returns an optional,
    // and this fixed date is valid, so it can be dereferenced.
    query.from = options.from ? *options.from
                              : periodDate(ini.ReadString(W(settings::kSection), W(settings::kPeriodStart), ""),
                                           *EncodeDate(2000, 1, 1));
    query.to = options.to ? *options.to
                          : periodDate(ini.ReadString(W(settings::kSection), W(settings::kPeriodEnd), ""), Today());
    query.noVat = options.noVat;
    query.thousands = options.thousands;
    // a period that ends before it starts has nothing to show: said before anything is asked of the server
    host.setPeriod(query.from, query.to);
    // The message is worked out from the period the host holds, hence setPeriod just before. With
    // 01.03.2024 as the start and 01.02.2024 as the end, the command leaves here with kExitNoData.
    if (const auto reversed = olap::ReversedPeriodMessage(host)) {
        host.print(*reversed + " (" + DateToStr(*query.from) + " - " + DateToStr(*query.to) + W("): расчет не выполнен"));
        return kExitNoData;
    }

    olap::PivotView view;
    std::string viewName;
    // A view that cannot be opened stops the command before the server is queried, even when no
    // --report is given and the view would go unused.
    if (!options.view.empty() && !OpenRunView(host, folder, options.view, view, viewName)) return kExitFailed;

    return guarded(host, [&] {
        server::ClickHouse ch(c.connection);
        const TDateTime started = Now();
        olap::TMemData MD;
        // The fields of MD are defined before the engine is built over it. MD and texts are
        // declared ahead of engine, so they are destroyed after it.
        olap::DefineGroupedDataSetFields(MD);
        olap::DisplayTexts texts;
        olap::PivotEngine engine(MD);
        olap::AddCatalogueFields(engine, MD, texts);
        olap::AddCompanyField(engine, MD);
        server::Grouping grouping;
        if (!options.report.empty()) {
            if (!options.view.empty()) ApplyRunView(host, engine, view, viewName);
            // The grouping is read from the engine's layout, so the view has to be applied first;
            // otherwise the query would group by the default layout. Without --report the grouping
            // stays as constructed.
            grouping = server::LayoutGrouping(engine);
        }
        host.ps(W("Запрос к серверу..."));
        const server::AnalysisTotals totals = server::LoadGroups(ch, query, grouping, MD);
        // What counts is whether any company is published, not whether the period has rows, so a
        // period without sales is not reported as missing data by this test.
        if (server::PublishedCompanies(ch).empty()) {
            host.print(W("Данных не обнаружено!"));
            return static_cast<int>(kExitNoData);
        }
        host.finish();
        // The totals go to standard output while the host writes to standard error, so a pipe
        // receives the totals line alone. The time shown spans the field setup and the query,
        // counted from started.
        os::WriteText(os::Stream::Output, U(olap::TotalsLine(totals.revenue, totals.cost, Now() - started)) + "\n");
        // Written after LoadGroups has filled MD, the data set under the engine. The last argument
        // is true only without --view, which separates the expanded default report from one that
        // keeps the view's groups as saved.
        if (!options.report.empty()) WriteReport(host, options.report, engine, options.view.empty());
        return static_cast<int>(kExitOk);
    });
}

}  // namespace kv::cli
