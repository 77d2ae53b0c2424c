#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/importrun.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/profile.h"
#include "store/settings.h"
#include "store/text1251.h"
#include "support/fake_host.h"
#include "support/held_file.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const char* const kNoPackages =
    "Внимание! Файлы импорта \"A.txt\" или \"A1.txt\" не найдены!\rСделайте экспорт данных из 1С!";
const char* const kNewData =
    "Внимание! Обнаружены новые данные для импорта!\rПопросите других пользователей, если таковые имеются, "
    "закрыть и временно не открывать эту программу!";
const char* const kDone =
    "Импорт новых данных завершен! Сообщите другим пользователям\rо том, что им можно заходить в программу!";

// Runs the test under a fixed zone three hours east of UTC, so file dates have a known local text. On
// Windows a program cannot choose its zone: the Windows build's tests run in it (Wine takes the zone from
// TZ, which the build sets for them), and a machine in another zone skips the tests that need it.
class FixedZone {
  public:
#ifndef _WIN32
    FixedZone() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz, had_ = true;
        setenv("TZ", "MSK-3", 1);
        tzset();
    }
    ~FixedZone() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool inPlace() const { return true; }
#else
    bool inPlace() const {
        const auto local = os::ToLocalTime(1709634031);  // 10:20:31 UTC
        return local && local->hour == 13 && local->minute == 20;
    }
#endif

  private:
    std::string saved_;
    bool had_ = false;
};

// 05.03.2024 10:20:31 UTC, 13:20:31 in the fixed zone.
constexpr int64_t kMarch5 = 1709634031;

class ImportRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!zone.inPlace()) GTEST_SKIP() << "this Windows is not in the zone UTC+3 the file dates are checked in";
        dir_ = fs::path(KV_BINARY_DIR) / "tmp" /
               (std::string("importrun_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        state.folder = dir_.string() + "/";
        state.importDate = W(settings::kUnknownDate);
        state.store = &store;
        // The parser and the store writer are stood in for: the store writer's visible effect is the
        // movement file.
        state.importer = [this](IHost&, const std::string& folder, std::unique_ptr<Store>&) {
            ++imports;
            if (failWith) throw RunError(W(failWith));
            if (!saveOk) return false;
            std::ofstream(folder + "KvDB.wbz", std::ios::binary);
            return true;
        };
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes a file with the given last-write time (seconds since 1970, UTC).
    void file(const std::string& name, int64_t unixSeconds = kMarch5) {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << "header\r\n";
        const auto sys = std::chrono::system_clock::time_point(std::chrono::seconds(unixSeconds));
        fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
    }
    std::string dateOf(const std::string& name) const { return FileDateText((dir_ / name).string()); }
    std::string iniImportDate() const {
        return U(ProfileFile(state.folder + "Kalvera.ini")
                     .ReadString(W(settings::kSection), W(settings::kImportDate), "<none>"));
    }
    std::vector<std::string> messageTexts() const {
        std::vector<std::string> texts;
        for (const auto& m : host.messages) texts.push_back(m.text);
        return texts;
    }

    FixedZone zone;
    fs::path dir_;
    test::FakeHost host;
    std::unique_ptr<Store> store;
    ImportRunState state;
    int imports = 0;
    const char* failWith = nullptr;
    bool saveOk = true;
};

TEST_F(ImportRunTest, FileDateTextIsLocalTimeToTwoSeconds) {
    struct Case {
        int64_t unixSeconds;
        const char* text;
    } cases[] = {
        {kMarch5, "05.03.2024 13:20:30"},                    // odd seconds go down
        {kMarch5 + 1, "05.03.2024 13:20:32"},                // even seconds stay
        {kMarch5 - 13 * 3600 - 20 * 60 - 31, "05.03.2024"},  // local midnight: no time
        {kMarch5 - 13 * 3600 - 20 * 60 - 30, "05.03.2024"},  // 00:00:01 goes down to midnight
        {kMarch5 - 14 * 3600, "04.03.2024 23:20:30"},        // the local day, not the UTC day
    };
    for (const auto& c : cases) {
        file("A.txt", c.unixSeconds);
        EXPECT_EQ(dateOf("A.txt"), c.text) << c.unixSeconds;
    }
    EXPECT_EQ(dateOf("missing.txt"), "");
#ifndef _WIN32
    file("locked.txt");
    fs::permissions(dir_ / "locked.txt", fs::perms::none);
    if (!std::ifstream(dir_ / "locked.txt")) {  // root reads it all the same
        EXPECT_EQ(dateOf("locked.txt"), "");
    }
#else
    // held open by 1С without sharing: waited for a moment, then no date (the set counts as not new)
    file("locked.txt");
    const auto wait = os::SharingWait();
    os::SetSharingWait(std::chrono::milliseconds(300));
    {
        test::HeldFile writer((dir_ / "locked.txt").string(), test::HeldFile::Sharing::None);
        ASSERT_TRUE(writer.held());
        EXPECT_EQ(dateOf("locked.txt"), "");
    }
    os::SetSharingWait(wait);
    EXPECT_EQ(dateOf("locked.txt"), "05.03.2024 13:20:30");
#endif
    fs::create_directory(dir_ / "folder.txt");
    EXPECT_EQ(dateOf("folder.txt"), "");
}

TEST_F(ImportRunTest, FindFileNoCase) {
    file("a.TXT");
    file("b.txt");
    file("A1.txt");
    file("kvdb.WBZ");
    fs::create_directory(dir_ / "A2.txt");  // a folder is no package file
    struct Case {
        const char *name, *found;
    } cases[] = {
        {"A.txt", "a.TXT"},       {"B.txt", "b.txt"}, {"A1.txt", "A1.txt"}, {"a1.TXT", "A1.txt"},
        {"KvDB.wbz", "kvdb.WBZ"}, {"A2.txt", ""},     {"A3.txt", ""},       {"A.tx", ""},
    };
    for (const auto& c : cases) {
        const std::string found = FindFileNoCase(state.folder, c.name);
        EXPECT_EQ(found.empty() ? std::string() : fs::path(found).filename().string(), c.found) << c.name;
    }
#ifndef _WIN32
    // Two spellings side by side: the exact one first, else the least in byte order.
    file("B.TXT");
    EXPECT_EQ(fs::path(FindFileNoCase(state.folder, "B.TXT")).filename(), "B.TXT");
    EXPECT_EQ(fs::path(FindFileNoCase(state.folder, "b.Txt")).filename(), "B.TXT");
#else
    // One file of a name in any spelling, as Windows keeps them: the one the disk has.
    file("B.TXT");
    EXPECT_EQ(fs::path(FindFileNoCase(state.folder, "B.TXT")).filename(), "b.txt");
#endif
}

// The table of what happens by origin, argument count and what the folder holds.
TEST_F(ImportRunTest, DecisionTable) {
    enum Folder { NoSet, NothingNew, NewData };
    const std::string before = "01.01.2020 10:00:00";
    struct Case {
        Origin origin;
        int argCount;
        Folder folder;
        bool imports;
        std::vector<std::string> messages;
        ImportOutcome outcome;
    } cases[] = {
        {Origin::ImportCommand, 0, NoSet, false, {kNoPackages}, ImportOutcome::NoPackages},
        {Origin::ImportCommand, 0, NothingNew, true, {}, ImportOutcome::Imported},
        {Origin::ImportCommand, 0, NewData, true, {}, ImportOutcome::Imported},
        {Origin::ImportCommand, 1, NoSet, false, {kNoPackages}, ImportOutcome::NoPackages},
        {Origin::ImportCommand, 1, NothingNew, true, {}, ImportOutcome::Imported},
        {Origin::ImportCommand, 2, NoSet, false, {kNoPackages}, ImportOutcome::NoPackages},
        {Origin::ImportCommand, 3, NewData, true, {}, ImportOutcome::Imported},
        {Origin::RunTimer, 0, NoSet, false, {}, ImportOutcome::NoPackages},
        {Origin::RunTimer, 0, NothingNew, false, {}, ImportOutcome::NothingNew},
        {Origin::RunTimer, 0, NewData, true, {kNewData, kDone}, ImportOutcome::Imported},
        {Origin::RunTimer, 1, NoSet, false, {}, ImportOutcome::NoPackages},
        {Origin::RunTimer, 1, NothingNew, true, {}, ImportOutcome::Imported},
        {Origin::RunTimer, 1, NewData, true, {}, ImportOutcome::Imported},
        {Origin::RunTimer, 2, NoSet, false, {}, ImportOutcome::NoPackages},
        {Origin::RunTimer, 2, NothingNew, false, {}, ImportOutcome::NothingNew},
        {Origin::RunTimer, 2, NewData, true, {}, ImportOutcome::Imported},
        {Origin::RunTimer, 5, NothingNew, false, {}, ImportOutcome::NothingNew},
        {Origin::RunTimer, 5, NewData, true, {}, ImportOutcome::Imported},
    };
    for (const auto& c : cases) {
        const std::string label = std::string(c.origin == Origin::RunTimer ? "run" : "command") + " args " +
                                  std::to_string(c.argCount) + " folder " + std::to_string(c.folder);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        host = test::FakeHost();
        imports = 0;
        file("KvDB.wbz");
        std::string setDate;
        if (c.folder != NoSet) {
            file("A.txt", kMarch5 - 100);
            file("B.txt", kMarch5);
            setDate = dateOf("B.txt");
        }
        state.importDate = c.folder == NothingNew ? setDate : before;
        state.argCount = c.argCount;

        BarLBSpravExitClick(host, state, c.origin);

        EXPECT_EQ(imports, c.imports ? 1 : 0) << label;
        EXPECT_EQ(messageTexts(), c.messages) << label;
        EXPECT_EQ(state.outcome, c.outcome) << label;
        if (c.imports) {
            const std::string expected = setDate;  // new data takes the set's date; a forced import keeps it
            EXPECT_EQ(state.importDate, expected) << label;
            EXPECT_EQ(host.importDateShown, expected) << label;
            EXPECT_EQ(iniImportDate(), expected) << label;
            ASSERT_EQ(host.logLines.size(), 2u) << label;
            EXPECT_EQ(host.logLines[0].rfind("Начало: ", 0), 0u) << label;
            EXPECT_EQ(host.logLines[1].rfind("Конец: ", 0), 0u) << label;
            EXPECT_EQ(host.cursors, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default})) << label;
        } else {
            EXPECT_EQ(state.importDate, c.folder == NothingNew ? setDate : before) << label;
            EXPECT_FALSE(fs::exists(dir_ / "Kalvera.ini")) << label;
            EXPECT_TRUE(host.logLines.empty()) << label;
            EXPECT_TRUE(host.cursors.empty()) << label;
        }
    }
}

// Without a store everything is new, and the import records the set's own date, so the next run finds
// nothing new and does not import everything a second time.
TEST_F(ImportRunTest, FirstStartWithPackagesAndNoStore) {
    file("A.txt");
    const std::string fileDate = dateOf("A.txt");

    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(messageTexts(), (std::vector<std::string>{kNewData, kDone}));
    EXPECT_EQ(state.importDate, fileDate);
    EXPECT_EQ(iniImportDate(), fileDate);
    EXPECT_EQ(host.importDateShown, fileDate);

    // The next run finds nothing new.
    host = test::FakeHost();
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(state.outcome, ImportOutcome::NothingNew);
    EXPECT_TRUE(host.messages.empty());

    // Until the packages change.
    file("A.txt", kMarch5 + 3600);  // rewritten later, whatever its content
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(imports, 2);
    EXPECT_EQ(state.importDate, "05.03.2024 14:20:30");
}

// The date a missing store makes the import record, by what the sets' dates are.
TEST_F(ImportRunTest, DateRecordedWhenTheStoreIsMissing) {
    const std::string today = DateToStr(Today());
    struct Case {
        const char* label;
        bool secondSet;            // "A1.txt" a day later beside "A.txt" and "B.txt"
        bool datesReadable;
        const char* importDate;    // before the run; "B" and "A1" stand for the sets' dates
        const char* recorded;      // "B", "A1" or "today"
    } cases[] = {
        {"first start", false, true, "дата не известна", "B"},
        {"store deleted, packages unchanged", false, true, "B", "B"},
        {"two sets: the second one's date", true, true, "дата не известна", "A1"},
        {"two sets, the first one's date already recorded", true, true, "B", "A1"},
        {"two sets, the second one's date already recorded", true, true, "A1", "B"},
        {"no date can be read", false, false, "дата не известна", "today"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        host = test::FakeHost();
        imports = 0;
        file("A.txt", kMarch5 - 100);
        file("B.txt", kMarch5);
        if (c.secondSet) file("A1.txt", kMarch5 + 86400);
        const std::string first = dateOf("B.txt"), second = dateOf("A1.txt");
        auto date = [&](const std::string& name) {
            return name == "B" ? first : name == "A1" ? second : name == "today" ? today : W(name);
        };
        const bool readable = c.datesReadable;
        state.fileDate = [readable](const std::string& path) { return readable ? FileDateText(path) : std::string(); };
        state.importDate = date(c.importDate);
        state.argCount = 0;

        BarLBSpravExitClick(host, state, Origin::RunTimer);

        const std::string recorded = date(c.recorded);
        EXPECT_EQ(imports, 1) << c.label;
        EXPECT_EQ(messageTexts(), (std::vector<std::string>{kNewData, kDone})) << c.label;
        EXPECT_EQ(state.importDate, recorded) << c.label;
        EXPECT_EQ(iniImportDate(), recorded) << c.label;
    }
}

TEST_F(ImportRunTest, CompanionWithoutItsFirstFileIsNoSet) {
    file("KvDB.wbz");
    file("B.txt");
    file("A2.txt");
    BarLBSpravExitClick(host, state, Origin::ImportCommand);
    EXPECT_EQ(imports, 0);
    EXPECT_EQ(messageTexts(), std::vector<std::string>{kNoPackages});
    EXPECT_EQ(state.outcome, ImportOutcome::NoPackages);

    host = test::FakeHost();
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(imports, 0);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ImportRunTest, BothSetsWithDifferentDatesAlternate) {
    file("KvDB.wbz");
    file("a.txt", kMarch5 - 7200);
    file("B.TXT", kMarch5);           // the first set's date is its companion's
    file("A1.txt", kMarch5 + 86400);  // the second set has no companion: its own date
    const std::string first = dateOf("B.TXT"), second = dateOf("A1.txt");
    ASSERT_NE(first, second);
    state.argCount = 2;
    state.importDate = "x";

    const std::string expected[] = {second, first, second, first};
    for (const auto& date : expected) {
        BarLBSpravExitClick(host, state, Origin::RunTimer);
        EXPECT_EQ(state.importDate, date);
        EXPECT_EQ(iniImportDate(), date);
    }
    EXPECT_EQ(imports, 4);
}

// A file whose date cannot be read (the accounting system may still be writing it) makes its set not new;
// it does not wipe out the other set's news.
TEST_F(ImportRunTest, UnreadableDateCountsAsNotNew) {
    file("KvDB.wbz");
    file("A.txt");
    file("A1.txt", kMarch5 + 86400);
    file("A2.txt", kMarch5 + 86400);
    state.fileDate = [](const std::string& path) {
        return fs::path(path).filename() == "A2.txt" ? std::string() : FileDateText(path);
    };
    state.argCount = 2;
    state.importDate = "x";
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(state.importDate, dateOf("A.txt"));

    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(imports, 1);
    EXPECT_EQ(state.outcome, ImportOutcome::NothingNew);
}

// An import ended by an error keeps the old import date in memory and on disk, so the next run tries again.
TEST_F(ImportRunTest, FailedImportKeepsTheOldDate) {
    struct Case {
        const char* error;
        bool saveOk;
        ImportOutcome outcome;
    } cases[] = {
        {"Ошибка в файле \"A.txt\", строка 3, колонка 42", true, ImportOutcome::Failed},
        {nullptr, false, ImportOutcome::SaveFailed},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        host = test::FakeHost();
        file("KvDB.wbz");
        file("A.txt");
        ASSERT_TRUE(ProfileFile(state.folder + "Kalvera.ini")
                        .WriteString(W(settings::kSection), W(settings::kImportDate), "01.01.2020"));
        state.importDate = "01.01.2020";
        state.argCount = 0;
        failWith = c.error;
        saveOk = c.saveOk;

        if (c.error) {
            try {
                BarLBSpravExitClick(host, state, Origin::RunTimer);
                ADD_FAILURE() << "the error did not reach the caller";
            } catch (const RunError& e) {
                EXPECT_EQ(U(e.text), c.error);
            }
        } else {
            BarLBSpravExitClick(host, state, Origin::RunTimer);
        }
        EXPECT_EQ(state.outcome, c.outcome);
        EXPECT_EQ(state.importDate, "01.01.2020");
        EXPECT_EQ(iniImportDate(), "01.01.2020");
        EXPECT_NE(host.importDateShown, dateOf("A.txt"));
        // The notice that the import is done is not shown.
        EXPECT_EQ(messageTexts(), std::vector<std::string>{kNewData});
    }

    // The next run, with the fault gone, imports and stores the new date.
    failWith = nullptr;
    saveOk = true;
    host = test::FakeHost();
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::Imported);
    EXPECT_EQ(iniImportDate(), dateOf("A.txt"));
}

TEST_F(ImportRunTest, WritesOnlyTheImportDateKey) {
    file("KvDB.wbz");
    file("A.txt");
    ProfileFile ini(state.folder + "Kalvera.ini");
    ASSERT_TRUE(ini.WriteString(W(settings::kSection), W(settings::kPeriodStart), "01.02.2023"));
    ASSERT_TRUE(ini.WriteList(W(settings::kUsersSection), {W("Иванов")}));
    BarLBSpravExitClick(host, state, Origin::ImportCommand);
    EXPECT_EQ(iniImportDate(), dateOf("A.txt"));
    EXPECT_EQ(ini.ReadString(W(settings::kSection), W(settings::kPeriodStart), ""), "01.02.2023");
    std::vector<std::string> users;
    ini.ReadList(W(settings::kUsersSection), users);
    EXPECT_EQ(users, std::vector<std::string>{W("Иванов")});
}

TEST_F(ImportRunTest, NothingHappensWhileTheWindowIsCreated) {
    file("A.txt");
    host.startingFlag = true;
    for (Origin origin : {Origin::ImportCommand, Origin::RunTimer}) {
        BarLBSpravExitClick(host, state, origin);
        EXPECT_EQ(state.outcome, ImportOutcome::NotRun);
    }
    EXPECT_EQ(imports, 0);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_FALSE(fs::exists(dir_ / "Kalvera.ini"));
}

}  // namespace
}  // namespace kv
