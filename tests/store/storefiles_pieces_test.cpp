// The movement file written and read in pieces on several threads: the same file as one thread writes,
// the same table as one thread reads, a file cut in the middle of a piece or of a record included.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "store/parallel.h"
#include "store/storefiles.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// 120,000 movements of random bytes but for their dates, which a load would mend (about 25 MB, several
// pieces), and a dictionary.
std::unique_ptr<Store> RandomStore() {
    auto s = std::make_unique<Store>();
    s->table.SizeToCapacity();
    std::mt19937_64 random(11);
    constexpr size_t kCount = 120000;
    auto* bytes = reinterpret_cast<uint64_t*>(s->table.data());
    for (size_t i = 0; i < kCount * sizeof(TMovement) / 8; ++i) bytes[i] = random();
    for (size_t i = 0; i < kCount; ++i) {
        TMovement& m = s->table[i];
        m.DT = m.DD = 44000.0 + static_cast<double>(i % 2000);
        m.InDate = m.BaseDate = 43000.5;
    }
    s->dict.SmallDictCode(9, "x");
    s->table.CutToCount(kCount);
    return s;
}

std::string TableBytes(const Store& s) {
    return {reinterpret_cast<const char*>(s.table.data()), s.table.count() * sizeof(TMovement)};
}

TEST(StoreFilePieces, SaveAndLoadSameAsOneThread) {
    const auto saved = RandomStore();
    std::string file;
    for (unsigned threads : {1u, 3u, 15u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        SetThreadCount(threads);
        const std::string folder = test::FreshFolder();
        test::FakeHost host;
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *saved));
        const std::string written = test::ReadFile(folder + kMovementFile);
        EXPECT_TRUE(written == TableBytes(*saved));
        if (threads == 1) file = written;

        // the file as it was written, then cut inside a piece and inside a record, then cut at a piece
        const std::pair<const char*, size_t> cuts[] = {
            {"whole", written.size()},
            {"cut inside a piece and a record", written.size() - 3 * 1000003},
            {"cut at a piece", size_t{16} << 20},
        };
        for (const auto& [name, size] : cuts) {
            SCOPED_TRACE(name);
            fs::resize_file(folder + kMovementFile, size);
            Store loaded;
            test::FakeHost loadHost;
            ASSERT_TRUE(DBLoadStage(loadHost, folder, loaded));
            const size_t records = size / sizeof(TMovement);
            ASSERT_EQ(loaded.table.count(), records);
            EXPECT_TRUE(TableBytes(loaded) == written.substr(0, records * sizeof(TMovement)));
            // nothing of the part record or beyond is left in the table
            loaded.table.CutToCount(records);
            const auto* past = reinterpret_cast<const unsigned char*>(loaded.table.data() + records);
            EXPECT_TRUE(std::all_of(past, past + 2 * sizeof(TMovement), [](unsigned char b) { return b == 0; }));
        }
    }
    SetThreadCount(0);
}

}  // namespace
}  // namespace kv
