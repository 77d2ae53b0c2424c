// The calculation on several threads against the calculation on one: a generated company large enough
// for every stage to run in several pieces gives the same movements, the same working list in the same
// order and the same log lines, with either check box, over two runs.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "calc/calculate.h"
#include "import/packages.h"
#include "store/parallel.h"
#include "support/fake_host.h"
#include "support/test_files.h"
#include "tools/generator.h"

namespace kv {
namespace {

// What a calculation leaves, the times of day taken out of the log.
struct Outcome {
    std::string movements;
    std::vector<size_t> order;  // the working list as table indices
    std::vector<std::string> logLines;
};

// Calculates the store twice from its movements as imported.
Outcome Calculate(Store& store, const std::string& imported, unsigned threads, bool noNds, bool byMeasure) {
    static const std::regex time("[0-9]+:[0-9]{2}:[0-9]{2}");
    test::FakeHost host;
    host.checks[Check::NoNDS] = noNds;
    host.checks[Check::DopRaschod] = byMeasure;
    std::memcpy(store.table.data(), imported.data(), imported.size());
    SetThreadCount(threads);
    CalcState state;
    Outcome out;
    for (int run = 0; run < 2; ++run) {
        host.logLines.clear();
        DBCalculate(host, "", store, state);
    }
    SetThreadCount(0);
    out.movements.assign(reinterpret_cast<const char*>(store.table.data()), store.table.count() * sizeof(TMovement));
    for (const TMovement* m : state.work) out.order.push_back(static_cast<size_t>(m - store.table.data()));
    for (const std::string& line : host.logLines) out.logLines.push_back(std::regex_replace(line, time, "H:MM:SS"));
    return out;
}

TEST(CalculateThreads, SameAsOneThread) {
    const std::string folder = test::FreshFolder();
    gen::Generate(folder, 150000, 4);
    test::FakeHost host;
    auto store = std::make_unique<Store>();
    DBLoadFromTxtFiles(host, folder, store);
    const std::string imported(reinterpret_cast<const char*>(store->table.data()),
                               store->table.count() * sizeof(TMovement));
    for (bool noNds : {false, true}) {
        for (bool byMeasure : {true, false}) {
            SCOPED_TRACE(std::string(noNds ? "without VAT" : "with VAT") + (byMeasure ? ", by measure" : ", by sum"));
            const Outcome one = Calculate(*store, imported, 1, noNds, byMeasure);
            ASSERT_GT(one.order.size(), 140000u);
            for (unsigned threads : {2u, 5u, 15u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads");
                const Outcome many = Calculate(*store, imported, threads, noNds, byMeasure);
                EXPECT_TRUE(many.movements == one.movements);
                EXPECT_TRUE(many.order == one.order);
                EXPECT_EQ(many.logLines, one.logLines);
            }
        }
    }
}

}  // namespace
}  // namespace kv
