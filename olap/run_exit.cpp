/*
 * Maps the outcome of an import or an analysis run to an exit code, and words the message for a
 * period that runs backwards. AnalysisExitCode leaves the codes of failed imports to
 * ImportExitCode, so both commands report them alike.
 */
#include "olap/run_exit.h"

#include "store/text1251.h"

namespace kv::olap {

// Outcomes that share the general failure code are listed by name, and a value outside the list
// ends there too.
int ImportExitCode(ImportOutcome outcome) {
    switch (outcome) {
        case ImportOutcome::Imported: return kExitOk;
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

// The order of the tests is the priority: a busy import with a failed output file gives kExitBusy,
// not kExitFailed.
int AnalysisExitCode(ImportOutcome import, bool outputsFailed, const LoadReport& load, bool shown) {
    // a run that found no packages or nothing new went on from the store files: that is no failure
    if (import != ImportOutcome::NoPackages && import != ImportOutcome::NothingNew && import != ImportOutcome::Imported &&
        import != ImportOutcome::NotRun)
        return ImportExitCode(import);
    if (outputsFailed) return kExitFailed;
    if (load.busy) return kExitBusy;
    if (load.mismatch) return kExitMismatch;
    if (!shown) return kExitNoData;
    return kExitOk;
}

std::optional<std::string> ReversedPeriodMessage(const IHost& host) {
    return ReversedPeriodMessage(host.period(Period::Start), host.period(Period::End));
}

std::optional<std::string> ReversedPeriodMessage(std::optional<double> start, std::optional<double> end) {
    // Equal dates make a valid period of one moment, and a missing date leaves nothing to compare.
    if (!start || !end || *start <= *end) return std::nullopt;
    return W("Начало периода позже конца периода");
}

}  // namespace kv::olap
