// A movement file of any bytes (a damaged disk, a file of another program) goes through the load, the
// calculation and the fill: the dates that are none become 01.01.1900, codes past the dictionaries read
// as empty texts, and the run ends with its totals line. Under the sanitizers this also shows that no
// step turns a damaged number into undefined behaviour.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "calc/calculate.h"
#include "olap/fill.h"
#include "store/storefiles.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace kv::olap {
namespace {

TEST(DamagedStore, AMovementFileOfAnyBytesRunsThrough) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        const std::string folder = test::FreshFolder() + std::to_string(seed) + "/";
        std::filesystem::create_directories(folder);
        std::mt19937 rng(seed);
        std::string bytes(300 * sizeof(TMovement), '\0');
        for (char& b : bytes) b = static_cast<char>(rng() % 4 == 0 ? 0xFF : rng());
        // most lines a sale of goods type "Прочее", so that the calculation works on them too
        for (size_t i = 0; i < 300; i += 4) {
            bytes[i * sizeof(TMovement) + offsetof(TMovement, R1)] = 0;
            bytes[i * sizeof(TMovement) + offsetof(TMovement, IDT2)] = 1;
        }
        test::WriteFile(folder + kMovementFile, bytes);
        test::WriteFile(folder + kDictionaryFile, "B9\tРеализация\r\nB85\tПрочее\r\nW5\tgoods\r\n");
        test::FakeHost host;
        Store store;
        CalcState calc;
        TMemData MD;
        DefineDataSetFields(MD);
        host.start = std::nullopt;  // the whole history, whatever the dates
        host.end = std::nullopt;
        OLAPRefresh(host, folder, store, calc, MD, nullptr);
        EXPECT_EQ(store.table.count(), 300u);
        EXPECT_EQ(host.lastStatus().rfind("Выручка: ", 0), 0u) << host.lastStatus();
    }
}

}  // namespace
}  // namespace kv::olap
