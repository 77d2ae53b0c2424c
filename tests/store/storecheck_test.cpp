// The check file beside the store pair: damage of either file is found at the load and reported, the load
// goes on with what could be read, and a folder without a check file loads as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "store/checksum.h"
#include "store/storecheck.h"
#include "store/storefiles.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/test_files.h"
#include "version_store.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::FreshFolder;
using test::ReadFile;
using test::WriteFile;

// Stores of one size but different versions give movement files of equal length and different
// content. The case "movement file of another save" needs that: the record count agrees, so only
// the checksum can tell the two files apart.
std::unique_ptr<Store> Sample(size_t n, int version) { return test::VersionStore(n, version, 3); }

// XOR with 0x10 turns over one bit and leaves the length as it was, so sizes and record counts
// still agree. The index is not checked: at must lie inside the file.
void Flip(const std::string& path, size_t at) {
    std::string bytes = ReadFile(path);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
    WriteFile(path, bytes);
}

// Each case saves a pair into a folder of its own and damages it afterwards, so the check file,
// unless it is itself the target, still describes the pair as saved. The message has to name the
// difference, and the table has to hold the records that could still be read.
TEST(StoreCheck, DamageOfThePairIsFoundAndTheLoadGoesOn) {
    const std::string root = FreshFolder();
    FakeHost host;
    fs::create_directories(root + "other/");
    ASSERT_TRUE(DBSaveToWBZ(host, root + "other/", *Sample(5, 2)));
    const std::string db = kMovementFile, di = kDictionaryFile;
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> damage;
        const char* difference;  // nullptr: no message
        // Whole records the load should bring. Above zero it also stands for the expected result
        // true, whatever the check found.
        size_t movements;
    } cases[] = {
        {"intact", [](const std::string&) {}, nullptr, 5},
        {"movement file cut by a record", [&](const std::string& f) { fs::resize_file(f + db, 4 * sizeof(TMovement)); },
         "в файле \"KvDB.wbz\" 4 движений вместо 5", 4},
        {"movement file cut inside a record",
         [&](const std::string& f) { fs::resize_file(f + db, 4 * sizeof(TMovement) + 100); },
         "в файле \"KvDB.wbz\" 4 движений и часть движения вместо 5", 4},
        {"a byte of a movement flipped", [&](const std::string& f) { Flip(f + db, 2 * sizeof(TMovement) + 150); },
         "содержимое файла \"KvDB.wbz\" изменено", 5},
        {"movement file of another save", [&](const std::string& f) { WriteFile(f + db, ReadFile(root + "other/" + db)); },
         "содержимое файла \"KvDB.wbz\" изменено", 5},
        {"dictionary file emptied", [&](const std::string& f) { WriteFile(f + di, ""); }, "файл \"KvDI.wbz\" пуст", 5},
        {"a dictionary line lost",
         [&](const std::string& f) {
             // Drops everything up to and including the first LF. That line takes 15 bytes with
             // its CR LF, so 42 of the 57 bytes remain.
             const std::string text = ReadFile(f + di);
             WriteFile(f + di, text.substr(text.find('\n') + 1));
         },
         "в файле \"KvDI.wbz\" 42 байт вместо 57", 5},
        {"a byte of the dictionary flipped", [&](const std::string& f) { Flip(f + di, 20); },
         "содержимое файла \"KvDI.wbz\" изменено", 5},
        {"both damaged",
         [&](const std::string& f) {
             // With no movements left the load returns false, and its message about missing data
             // follows the one about the mismatch. Both differences share one message, joined by
             // "; ".
             fs::resize_file(f + db, 0);
             WriteFile(f + di, "");
         },
         "в файле \"KvDB.wbz\" 0 движений вместо 5; файл \"KvDI.wbz\" пуст", 0},
        {"check file damaged", [&](const std::string& f) { WriteFile(f + kCheckFile, "kalvera-store-check 1\r\nrec"); },
         "файл проверки \"KvDB.wbz.sum\" поврежден", 5},
        {"no check file, as an older store", [&](const std::string& f) { fs::remove(f + kCheckFile); }, nullptr, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The index of the case names its folder. The subtraction works because c is a reference
        // into cases and not a copy.
        const std::string folder = root + std::to_string(&c - cases) + "/";
        fs::create_directories(folder);
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *Sample(5, 1)));
        ASSERT_TRUE(fs::exists(folder + kCheckFile));
        c.damage(folder);
        // A host of its own keeps the messages of the load apart from those of the saves.
        FakeHost loading;
        Store loaded;
        LoadReport report;
        EXPECT_EQ(DBLoadStage(loading, folder, loaded, &report), c.movements > 0);
        EXPECT_EQ(loaded.table.count(), c.movements);
        // A folder without a check file counts as no mismatch, just like an intact pair, while an
        // unreadable check file does count as one.
        EXPECT_EQ(report.mismatch, c.difference != nullptr);
        std::vector<std::string> texts;
        for (const auto& m : loading.messages) texts.push_back(m.text);
        std::vector<std::string> expected;
        if (c.difference)
            expected.push_back(std::string("Файлы базы данных не согласованы: ") + c.difference +
                               "; выполните \"Импорт всех пакетов\"");
        if (c.movements == 0) expected.push_back("Данных не обнаружено!");
        EXPECT_EQ(texts, expected);
        if (c.difference) {
            EXPECT_EQ(loading.messages[0].caption, "Ошибка файла");
            EXPECT_EQ(loading.messages[0].icon, MsgIcon::Error);
        }
    }
}

// The check file that a save writes is that of the pair it wrote.
TEST(StoreCheck, TheSaveWritesTheCheckOfItsPair) {
    const std::string folder = FreshFolder();
    FakeHost host;
    const auto store = Sample(7, 3);
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *store));
    // The sizes and sums are worked out from the bytes on disk, so the check is compared with what
    // was really written and not with the store in memory.
    const std::string db = ReadFile(folder + kMovementFile), di = ReadFile(folder + kDictionaryFile);
    const auto check = ParseStoreCheck(ReadFile(folder + kCheckFile));
    ASSERT_TRUE(check);
    EXPECT_EQ(check->records, 7u);
    EXPECT_EQ(check->movementBytes, db.size());
    EXPECT_EQ(check->movementSum, ChecksumOf(db.data(), db.size()));
    EXPECT_EQ(check->dictionaryBytes, di.size());
    EXPECT_EQ(check->dictionarySum, ChecksumOf(di.data(), di.size()));
    // Formatting the parsed check gives the file back byte for byte, so the writer and the parser
    // agree on one form.
    EXPECT_EQ(ReadFile(folder + kCheckFile), StoreCheckText(*check));
}

TEST(StoreCheck, TextsThatAreNoCheck) {
    // The movement size has to fit the record count: 436 bytes are 2 records of 218. That is why
    // "records 3" alone or "437" alone makes the text invalid further down.
    const std::string good =
        "kalvera-store-check 1\r\nrecords 2\r\nKvDB.wbz 436 00000000000000ff\r\nKvDI.wbz 9 0123456789abcdef\r\n";
    const auto parsed = ParseStoreCheck(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (StoreCheck{2, 436, 0xff, 9, 0x0123456789abcdefULL}));
    // Line ends of LF alone are accepted as well, and give the same values.
    std::string lf = good;
    std::erase(lf, '\r');
    EXPECT_EQ(ParseStoreCheck(lf), parsed);
    // Changes the first place where from occurs. The text must contain it, since replace throws
    // when find has returned npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // The parser is strict: sums are 16 lowercase hex digits, numbers have no sign and must not
    // overflow, one space separates the fields, and nothing follows the last line. The last line
    // takes 29 bytes, so cutting 30 also takes the LF of the line before it.
    for (const std::string& bad : {
             std::string(), replaced("check 1", "check 2"), replaced("records 2", "records 3"),
             replaced("436 ", "437 "), replaced("00ff", "00FF"), replaced("00000000000000ff", "ff"),
             replaced("records 2", "records 99999999999999999999999"), replaced("KvDI.wbz 9", "KvDI.wbz -9"),
             replaced("KvDI.wbz 9 ", "KvDI.wbz  9 "), good + "\r\n", good.substr(0, good.size() - 30)}) {
        EXPECT_FALSE(ParseStoreCheck(bad)) << bad;
    }
}

// The checksum of a stream does not depend on its pieces, sees every flipped bit, and stays the same from
// one version of the program to the next (the check files on disk were written with it).
TEST(StoreCheck, ChecksumOfPiecesFlipsAndKnownValues) {
    std::string bytes(5000, '\0');
    // The standard fixes the output of mt19937 for a given seed, so these 5000 bytes are the same
    // with each standard library. The last known value below depends on the seed and on the
    // length.
    std::mt19937 rng(3);
    for (char& b : bytes) b = static_cast<char>(rng());
    const uint64_t whole = ChecksumOf(bytes.data(), bytes.size());
    // The sizes lie just below, at and just above 64 and 1024, and 4999 leaves a last piece of one
    // byte.
    for (size_t piece : {1, 3, 63, 64, 65, 100, 1023, 1024, 1025, 4999}) {
        Checksum64 sum;
        for (size_t at = 0; at < bytes.size(); at += piece) sum.update(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(sum.value(), whole) << piece;
    }
    for (size_t bit = 0; bit < 8 * 100; ++bit) {
        std::string flipped = bytes.substr(0, 100);
        // For bit 13 this is byte 1 and the mask 1 << 5, since % binds tighter than <<.
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << bit % 8));
        EXPECT_NE(ChecksumOf(flipped.data(), flipped.size()), ChecksumOf(bytes.data(), 100)) << bit;
    }
    EXPECT_NE(ChecksumOf(bytes.data(), 99), ChecksumOf(bytes.data(), 100));
    // A zero byte must count too: without this, a file that lost zero bytes at its end could pass
    // as whole.
    EXPECT_NE(ChecksumOf("", 0), ChecksumOf("\0", 1));
    EXPECT_EQ(ChecksumOf("", 0), 0x1d285b0887eea576ULL);
    EXPECT_EQ(ChecksumOf("KvDB.wbz", 8), 0xf12fd72121f18d72ULL);
    EXPECT_EQ(ChecksumOf(bytes.data(), bytes.size()), 0x5f71c7fb699b82a3ULL);
}

}  // namespace
}  // namespace kv
