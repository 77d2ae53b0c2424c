/*
 * Saves a store as two files, KvDB.wbz with the movements as raw records and KvDI.wbz with the
 * dictionaries as lines of text, and loads them back. A typical test builds a store with
 * SampleStore, writes it with DBSaveToWBZ into a fresh folder, reads it with DBLoadStage into a
 * new Store and compares the two. The load reads files only while the table is empty, so a round
 * trip needs that new Store. FakeHost collects the statuses, messages, log lines and cursors the
 * tests check. Where a save would not give the wanted bytes, the test writes, cuts or removes
 * files itself.
 */
#include <gtest/gtest.h>


#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "store/storefiles.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::FreshFolder;
using test::ReadFile;
using test::WriteFile;




// A store of n movements with distinct bytes and a few dictionaries.
std::unique_ptr<Store> SampleStore(size_t n) {
    auto s = std::make_unique<Store>();
    // The table is opened to its full capacity so that records can be filled by index; CutToCount
    // at the end sets the real count.
    s->table.SizeToCapacity();
    for (size_t i = 0; i < n; ++i) {
        TMovement& m = s->table[i];
        m.RecNo = static_cast<int32_t>(i);
        // Each record gets a valid date of its own, 45000.5 for record 0 and 45001.5 for record 1,
        // so a load has nothing to mend and the bytes can be compared whole.
        m.DT = 45000.5 + static_cast<double>(i);
        // Codes are given in order of first use: record 0 is even, so "Поступление ТМЦ" gets code
        // 0 and "Реализация" code 1. The expected dictionary text of the byte-for-byte test rests
        // on this order.
        m.R1 = s->dict.SmallDictCode(9, i % 2 ? W("Реализация") : W("Поступление ТМЦ"));
        // The remainder keeps this dictionary to five texts at most: 2 movements give K0 and K1, 7
        // or 1500 give K0 to K4. Later tests count these entries to see which dictionary was
        // loaded.
        m.K = s->dict.LargeDictCode(4, "K" + std::to_string(i % 5));
        m.SR1 = static_cast<float>(i) * 1.5f;
        m.DocKey.assign("A" + std::to_string(i));
    }
    // The empty text is an entry like any other and must come out as a line of its own, "B17" and
    // a tab with nothing after it.
    s->dict.SmallDictCode(17, "");
    s->dict.SmallDictCode(87, "last small");
    s->dict.LargeDictCode(9, "A0001");
    s->table.CutToCount(n);
    return s;
}

// Compares two sets of dictionaries by code and by text: the same text must stand at the same
// code, and a search for it must give that code back.
void ExpectSameDictionaries(const Dictionaries& a, const Dictionaries& b) {
    // ASSERT_EQ inside the lambda leaves only the lambda, so a wrong count ends the comparison of
    // that one dictionary, before codes beyond the shorter one are read, and the next dictionaries
    // are still compared.
    auto same = [](const Dictionary& x, const Dictionary& y) {
        ASSERT_EQ(x.count(), y.count()) << static_cast<char>(x.kind()) << x.number();
        for (uint32_t c = 0; c < x.count(); ++c) EXPECT_EQ(x.text(c), y.text(c));
        for (uint32_t c = 0; c < x.count(); ++c) EXPECT_EQ(y.find(x.text(c)), c);  // the view is sorted again
    };
    // Dictionary numbers start at 1, so the loops run up to and including the count.
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) same(a.small(n), b.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) same(a.large(n), b.large(n));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) same(a.reserved(n), b.reserved(n));
}

// Pins the format of both files, so that a change of record layout, line order or line ends shows
// up here and not first in files users already have.
TEST(StoreFiles, SaveWritesBothFormatsByteForByte) {
    const std::string folder = FreshFolder();
    auto s = SampleStore(3);
    FakeHost host;
    EXPECT_TRUE(DBSaveToWBZ(host, folder, *s));
    const std::string db = ReadFile(folder + "KvDB.wbz");
    ASSERT_EQ(db.size(), 3 * sizeof(TMovement));
    EXPECT_EQ(std::memcmp(db.data(), s->table.data(), db.size()), 0);
    // Lines go by kind, B before W, then by dictionary number, then by code, not by alphabet.
    // Three movements use only K0 to K2.
    const std::string expected = "B9\t" + W("Поступление ТМЦ") + "\r\nB9\t" + W("Реализация") +
                                 "\r\nB17\t\r\nB87\tlast small\r\nW4\tK0\r\nW4\tK1\r\nW4\tK2\r\nW9\tA0001\r\n";
    EXPECT_EQ(ReadFile(folder + "KvDI.wbz"), expected);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Сохранено: 3 движений и словарь данных"});
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(fs::exists(folder + "KvDB.wbz.tmp"));
    EXPECT_FALSE(fs::exists(folder + "KvDI.wbz.tmp"));
}

// A full round trip: records byte for byte, dictionaries code for code, and the exact run of
// status texts. The codes must survive because the records hold codes and not texts.
TEST(StoreFiles, RoundTripKeepsRecordsAndCodes) {
    const std::string folder = FreshFolder();
    auto saved = SampleStore(1500);
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *saved));
    Store loaded;
    FakeHost loadHost;
    EXPECT_TRUE(DBLoadStage(loadHost, folder, loaded));
    ASSERT_EQ(loaded.table.count(), 1500u);
    EXPECT_EQ(std::memcmp(loaded.table.data(), saved->table.data(), 1500 * sizeof(TMovement)), 0);
    ExpectSameDictionaries(saved->dict, loaded.dict);
    ASSERT_EQ(loadHost.statuses.size(), 4u);
    // rfind from position 0 tests for the beginning only; what follows the slash is left
    // unchecked.
    EXPECT_EQ(loadHost.statuses[0].rfind("Загрузка данных / ", 0), 0u);
    EXPECT_EQ(loadHost.statuses[1], "Импортировано: 1500 движений");
    EXPECT_EQ(loadHost.statuses[2], "Импортировано: 1500 движений / Загружен словарь!");
    EXPECT_EQ(loadHost.statuses[3], "Импортировано: 1500 движений / Индексирован словарь!");
    // A load that succeeds leaves the hourglass on; only the load that finds no data, in the next
    // test, sets the default cursor back.
    EXPECT_EQ(loadHost.cursors, std::vector<Cursor>{Cursor::HourGlass});
    EXPECT_TRUE(loadHost.messages.empty());
}

// Saving nothing is a success and gives two files of zero length, while loading them returns false
// with one message, since a store without movements counts as no data.
TEST(StoreFiles, EmptyTableSavesEmptyFilesAndLoadsToNoData) {
    const std::string folder = FreshFolder();
    Store empty;
    FakeHost host;
    EXPECT_TRUE(DBSaveToWBZ(host, folder, empty));
    EXPECT_EQ(fs::file_size(folder + "KvDB.wbz"), 0u);
    EXPECT_EQ(fs::file_size(folder + "KvDI.wbz"), 0u);
    EXPECT_EQ(host.lastStatus(), "Сохранено: 0 движений и словарь данных");
    Store loaded;
    FakeHost loadHost;
    EXPECT_FALSE(DBLoadStage(loadHost, folder, loaded));
    EXPECT_EQ(loadHost.statuses[1], "Импортировано: 0 движений");
    ASSERT_EQ(loadHost.messages.size(), 1u);
    EXPECT_EQ(loadHost.messages[0].text, "Данных не обнаружено!");
    EXPECT_EQ(loadHost.messages[0].caption, "");
    EXPECT_EQ(loadHost.messages[0].icon, MsgIcon::None);
    EXPECT_EQ(loadHost.cursors, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
}

// A table that already has movements makes the load return true at once: one status, no message
// about the absent files, the records kept.
TEST(StoreFiles, FilledTableReadsNoFile) {
    const std::string folder = FreshFolder();  // no store files at all
    auto s = SampleStore(2);
    FakeHost host;
    host.logLines = {"old line"};
    EXPECT_TRUE(DBLoadStage(host, folder, *s));
    ASSERT_EQ(host.statuses.size(), 1u);
    EXPECT_EQ(host.statuses[0].rfind("Загрузка данных / ", 0), 0u);
    EXPECT_TRUE(host.messages.empty());
    // The old log is cleared even when no file is read.
    EXPECT_TRUE(host.logLines.empty());
    EXPECT_EQ(s->table.count(), 2u);
}

// A movement file cut inside its fourth record gives the three whole ones, and the load still
// succeeds.
TEST(StoreFiles, TruncatedMovementFileLoadsWholeRecords) {
    const std::string folder = FreshFolder();
    auto s = SampleStore(4);
    // The 100 extra bytes are the beginning of record 3, fewer than a record has, so dividing the
    // size by the record size gives 3.
    std::string bytes(reinterpret_cast<const char*>(s->table.data()), 3 * sizeof(TMovement) + 100);
    WriteFile(folder + "KvDB.wbz", bytes);
    WriteFile(folder + "KvDI.wbz", "");
    Store loaded;
    FakeHost host;
    EXPECT_TRUE(DBLoadStage(host, folder, loaded));
    ASSERT_EQ(loaded.table.count(), 3u);
    EXPECT_EQ(std::memcmp(loaded.table.data(), s->table.data(), 3 * sizeof(TMovement)), 0);
    // the part record is not left behind in the table
    loaded.table.CutToCount(3);
    // This is the place of record 3, where the 100 extra bytes would have landed. They must be
    // zero so that a record added later does not start with remains of the file.
    const auto* past = reinterpret_cast<const unsigned char*>(loaded.table.data() + 3);
    EXPECT_TRUE(std::all_of(past, past + sizeof(TMovement), [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(host.lastStatus(), "Импортировано: 3 движений / Индексирован словарь!");
}

// Dates of a damaged movement file that are no dates become 01.01.1900, as the bad dates of a package
// do: column 1's pair DT and DD together, each with a log line; the other fields stay as they are.
TEST(StoreFiles, DamagedDatesBecome1900WithALogLine) {
    // The cases cover not-a-number, infinity and finite numbers far outside the range of dates.
    // The first case is the control: 0 and 2 are valid dates and must pass unchanged.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    struct Case {
        double DT, DD, InDate, BaseDate;
        std::vector<std::string> log;
    } cases[] = {
        {45000.5, 45000, 0, 2, {}},
        {nan, 45000, 0, 0, {"Ошибка даты \"ДатаДок\" в движении 1 файла \"KvDB.wbz\": заменена на 01.01.1900"}},
        {45000.5, 1e300, 0, 0, {"Ошибка даты \"ДатаДок\" в движении 2 файла \"KvDB.wbz\": заменена на 01.01.1900"}},
        {45000.5, 45000, -inf, 9.3e18,
         {"Ошибка даты \"ВходДата\" в движении 3 файла \"KvDB.wbz\": заменена на 01.01.1900",
          "Ошибка даты \"ОснДата\" в движении 3 файла \"KvDB.wbz\": заменена на 01.01.1900"}},
    };
    auto s = SampleStore(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        TMovement& m = s->table[i];
        m.DT = cases[i].DT, m.DD = cases[i].DD, m.InDate = cases[i].InDate, m.BaseDate = cases[i].BaseDate;
    }
    const std::string folder = FreshFolder();
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *s));
    Store loaded;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    ASSERT_EQ(loaded.table.count(), std::size(cases));
    std::vector<std::string> log;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const TMovement& m = loaded.table[i];
        const Case& c = cases[i];
        // DT and DD stand or fall together: in case 1 only DT is bad, yet the good DD of 45000
        // must become 2.0 as well. InDate and BaseDate are judged each on its own.
        const bool docDate = IsDateValue(c.DT) && IsDateValue(c.DD);
        // 2.0 is 01.01.1900 as a TDateTime, whose day 0 is 30.12.1899.
        EXPECT_EQ(double(m.DT), docDate ? c.DT : 2.0) << i;
        EXPECT_EQ(double(m.DD), docDate ? c.DD : 2.0) << i;
        EXPECT_EQ(double(m.InDate), IsDateValue(c.InDate) ? c.InDate : 2.0) << i;
        EXPECT_EQ(double(m.BaseDate), IsDateValue(c.BaseDate) ? c.BaseDate : 2.0) << i;
        EXPECT_EQ(float(m.SR1), float(s->table[i].SR1)) << i;
        // Expected lines are joined in record order, and within a record in the order of the
        // fields, so the log must be in that order too, also if records are checked in parts.
        log.insert(log.end(), c.log.begin(), c.log.end());
    }
    EXPECT_EQ(host.logLines, log);
    EXPECT_TRUE(host.messages.empty());  // the check file holds the damaged bytes as they were saved
}

// Past the first hundred damaged dates only their number goes to the log.
TEST(StoreFiles, ManyDamagedDatesGiveOneLineOfTheirNumber) {
    auto s = SampleStore(150);
    // One bad half damages the pair, and the pair counts once: 150 records give 150 damaged dates,
    // not 300.
    for (size_t i = 0; i < 150; ++i) s->table[i].DD = std::numeric_limits<double>::quiet_NaN();
    const std::string folder = FreshFolder();
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *s));
    Store loaded;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    // 100 single lines and one line with the total. Movements are numbered from 0 in the log, so
    // the hundredth line, at index 99, names movement 99.
    ASSERT_EQ(host.logLines.size(), 101u);
    EXPECT_EQ(host.logLines[99], "Ошибка даты \"ДатаДок\" в движении 99 файла \"KvDB.wbz\": заменена на 01.01.1900");
    EXPECT_EQ(host.logLines[100], "Всего испорченных дат в файле \"KvDB.wbz\": 150, все заменены на 01.01.1900");
}

// A store without its check file (of an earlier version) loads what is there as specified; with the check
// file, a missing half is also a pair that does not agree with it (a test of its own: the store's
// no_silent_failure_test.cpp).
TEST(StoreFiles, MissingFiles) {
    struct Case {
        const char* name;
        bool movements, dictionary;
        std::vector<std::string> messages;
        bool result;
    } cases[] = {
        {"neither", false, false, {"База данных не найдена!", "Словарь базы данных не найден!", "Данных не обнаружено!"}, false},
        {"no movement file", false, true, {"База данных не найдена!", "Данных не обнаружено!"}, false},
        {"no dictionary file", true, false, {"Словарь базы данных не найден!"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        auto s = SampleStore(2);
        FakeHost saveHost;
        ASSERT_TRUE(DBSaveToWBZ(saveHost, folder, *s));
        // Without the check file the load cannot compare the pair with it, so only the messages
        // about the missing files themselves are expected.
        fs::remove(folder + "KvDB.wbz.sum");
        if (!c.movements) fs::remove(folder + "KvDB.wbz");
        if (!c.dictionary) fs::remove(folder + "KvDI.wbz");
        Store loaded;
        FakeHost host;
        EXPECT_EQ(DBLoadStage(host, folder, loaded), c.result);
        std::vector<std::string> texts;
        for (const auto& m : host.messages) texts.push_back(m.text);
        EXPECT_EQ(texts, c.messages);
        // The no-data message is left out here because it has no caption and no icon.
        for (const auto& m : host.messages)
            if (m.text != "Данных не обнаружено!") {
                EXPECT_EQ(m.caption, "Ошибка файла");
                EXPECT_EQ(m.icon, MsgIcon::Error);
            }
        // The two movements made K0 and K1. The dictionary is loaded even when the movement file
        // is missing and the load as a whole returns false.
        EXPECT_EQ(loaded.dict.large(4).count(), c.dictionary ? 2u : 0u);
    }
}

// Feeds a handwritten dictionary file to the load to fix which lines are taken, which are skipped
// without a message, and which codes the taken ones get.
TEST(StoreFiles, DictionaryLineRules) {
    const std::string folder = FreshFolder();
    // One movement of zero bytes is enough for the load to return true; with none it would end in
    // the no-data message.
    WriteFile(folder + "KvDB.wbz", std::string(sizeof(TMovement), '\0'));
    // A taken line is a kind letter, a number in the range of that kind, a tab and the text. Only
    // the first tab divides, so later ones belong to the text.
    const std::string text =
        "B9\tzero\r\n"
        "\r\n"               // blank line
        "B9\r\n"             // fewer than 3 characters
        "B9\t\r\n"           // the empty text, code 1
        "B9 no tab\r\n"      // no tab: skipped
        "Bx\tbad\r\n"        // no number: skipped, the run of B9 goes on
        "B9\ttwo\twith tab\r\n"
        "B88\tout of range\r\n"
        "W10\tout of range\r\n"
        "L3\tout of range\r\n"
        "B0\tout of range\r\n"
        "W9\tA1\n"            // LF alone ends a line too
        "W9\tA2\r\n"
        "L2\treserved\r\n"
        "Z5\tunknown kind\r\n"
        "B17\tfirm";          // last line without its end
    WriteFile(folder + "KvDI.wbz", text);
    Store loaded;
    FakeHost host;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    const Dictionary& d9 = loaded.dict.small(9);
    // Skipped lines use up no code: "zero" is 0, the empty text 1 and "two" with its tab 2, though
    // other lines stand between them.
    ASSERT_EQ(d9.count(), 3u);
    EXPECT_EQ(d9.text(0), "zero");
    EXPECT_EQ(d9.text(1), "");
    EXPECT_EQ(d9.text(2), "two\twith tab");
    EXPECT_EQ(loaded.dict.large(9).count(), 2u);
    EXPECT_EQ(loaded.dict.large(9).text(1), "A2");
    EXPECT_EQ(loaded.dict.reserved(2).text(0), "reserved");
    EXPECT_EQ(loaded.dict.small(17).text(0), "firm");
    // 87 is the last small dictionary; the line for B88 must be dropped and not put into the
    // nearest valid one.
    EXPECT_EQ(loaded.dict.small(87).count(), 0u);
    EXPECT_EQ(d9.find("two\twith tab"), 2);  // sorted and indexed
    EXPECT_EQ(d9.text(200), "");              // beyond the count reads as empty
    EXPECT_TRUE(host.messages.empty());
}

// A file larger than the table is no failure: the load fills the table, tells the user how many
// movements were left out of it, and returns true.
TEST(StoreFiles, MoreRecordsThanTheTableHoldsLoadsTheFirst) {
    const std::string folder = FreshFolder();
    {
        // a sparse file of zero records, one more than the capacity
        std::ofstream(folder + "KvDB.wbz", std::ios::binary);
        // The 5 bytes at the end are a part record and must not be counted: the message says
        // 2000001, the whole records only.
        fs::resize_file(folder + "KvDB.wbz", (MovementTable::kCapacity + 1) * sizeof(TMovement) + 5);
    }
    WriteFile(folder + "KvDI.wbz", "");
    Store loaded;
    FakeHost host;
    EXPECT_TRUE(DBLoadStage(host, folder, loaded));
    EXPECT_EQ(loaded.table.count(), MovementTable::kCapacity);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "В файле базы данных 2000001 движений, больше чем 2000000: загружены первые 2000000.");
    EXPECT_EQ(host.lastStatus(), "Импортировано: 2000000 движений / Индексирован словарь!");
}

// A store file that cannot be written keeps the old pair of files whole.
// A directory standing where the save needs a file: in the place of a store file it keeps the save from
// starting, and the old files stay; under the temporary names of earlier versions it is in no save's way,
// since every save writes names of its own.
TEST(StoreFiles, BlockedWriteKeepsTheOldFiles) {
    struct Case {
        const char* name;
        const char* directory;  // a directory standing where the writer may need a file
        bool saved;
    } cases[] = {
        {"movement temp file of earlier versions", "KvDB.wbz.tmp", true},
        {"dictionary temp file of earlier versions", "KvDI.wbz.tmp", true},
        {"dictionary file itself", "KvDI.wbz", false},
        {"movement file itself", "KvDB.wbz", false},
        {"check file itself", "KvDB.wbz.sum", false},
        {"commit mark", "KvDB.wbz.commit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        auto old = SampleStore(2);
        FakeHost host;
        ASSERT_TRUE(DBSaveToWBZ(host, folder, *old));
        // The first save has already made the store files and the check file, so such a name must
        // be freed before a directory can take it. For a name that does not exist, remove does
        // nothing.
        fs::remove(folder + c.directory);
        fs::create_directory(folder + c.directory);
        // Read after the directory is in place, so the later comparison reads the same names under
        // the same conditions.
        const std::string oldDb = ReadFile(folder + "KvDB.wbz"), oldDi = ReadFile(folder + "KvDI.wbz");

        auto fresh = SampleStore(5);
        FakeHost saveHost;
        EXPECT_EQ(DBSaveToWBZ(saveHost, folder, *fresh), c.saved);
        // The status text is the same for a refused save; the return value and the messages are
        // what tell the two apart.
        EXPECT_EQ(saveHost.lastStatus(), "Сохранено: 5 движений и словарь данных");
        EXPECT_TRUE(fs::is_directory(folder + c.directory));
        if (c.saved) {
            EXPECT_TRUE(saveHost.messages.empty());
            Store loaded;
            ASSERT_TRUE(DBLoadStage(host, folder, loaded));
            EXPECT_EQ(loaded.table.count(), 5u);
        } else {
            EXPECT_EQ(ReadFile(folder + "KvDB.wbz"), oldDb);
            EXPECT_EQ(ReadFile(folder + "KvDI.wbz"), oldDi);
            // The files are saved as a pair, so one blocked name gives both messages, whichever
            // file it belongs to. The first also names the directory in the way.
            ASSERT_EQ(saveHost.messages.size(), 2u);
            EXPECT_EQ(saveHost.messages[0].text,
                      std::string("База данных не сохранена!\rФайл \"") + c.directory + "\" не записан: на его месте папка");
            EXPECT_EQ(saveHost.messages[1].text, "Словарь базы данных не сохранен!");
            for (const auto& m : saveHost.messages) {
                EXPECT_EQ(m.caption, "Ошибка файла");
                EXPECT_EQ(m.icon, MsgIcon::Error);
            }
        }
        // nothing of the save is left beside the pair
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // The lock file may stay after a save, but a commit mark or a temporary file may not,
            // unless it is the directory the test itself put there.
            EXPECT_TRUE(name == "KvDB.wbz" || name == "KvDI.wbz" || name == "KvDB.wbz.sum" || name == "KvDB.wbz.lock" ||
                        name == c.directory)
                << name;
        }
    }
}

// The second store is the smaller one on purpose of the check: movements or texts left over from
// the first save would show in the size and the counts.
TEST(StoreFiles, SaveReplacesTheOldFiles) {
    const std::string folder = FreshFolder();
    FakeHost host;
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *SampleStore(7)));
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *SampleStore(2)));
    EXPECT_EQ(fs::file_size(folder + "KvDB.wbz"), 2 * sizeof(TMovement));
    Store loaded;
    EXPECT_TRUE(DBLoadStage(host, folder, loaded));
    EXPECT_EQ(loaded.table.count(), 2u);
    // Seven movements had made five texts, K0 to K4; two movements leave K0 and K1, so the
    // dictionary was replaced and not added to.
    EXPECT_EQ(loaded.dict.large(4).count(), 2u);
}

}  // namespace
}  // namespace kv
