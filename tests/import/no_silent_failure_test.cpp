// An import that cannot give the figures of the packages in the folder says so and changes nothing: a
// package that is there but cannot be read, a line far longer than any real one, a package written to while
// it is read. One that can give them says what it had to make of the data once, not once a cell: the first
// bad number in a box, the rest counted into one closing message, every one in the log. Each case on one
// thread and on several.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "import/importrun.h"
#include "import/packages.h"
#include "package_fixture.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/parallel.h"
#include "store/storefiles.h"
#include "store/text1251.h"
#include "support/held_file.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::FreshFolder;
using test::kHeaderLine;
using test::PackageLine;
using test::WriteFile;

// The import on one thread, and on several in pieces small enough that every file is cut.
const std::pair<const char*, ImportPlan> kPlans[] = {
    {"one thread", ImportPlan{1, kDefaultPieceBytes}},
    {"four threads", ImportPlan{4, 700}},
};

std::string Package(const std::string& goods, int lines = 1) {
    std::string text = kHeaderLine;
    for (int i = 0; i < lines; ++i) text += PackageLine({{40, goods}}) + "\r\n";
    return text;
}

// A host that does something to the folder when a status text starts as given: the parser shows the
// name of each package file right before it opens it.
class ActingHost : public FakeHost {
public:
    std::string when;  // UTF-8
    std::function<void()> act;

    void ps(std::string_view text) override {
        FakeHost::ps(text);
        if (act && lastStatus().rfind(when, 0) == 0) std::exchange(act, nullptr)();
    }
};

// What became of an import of A.txt, B.txt and C.txt with B.txt as the case makes it.
struct Result {
    std::string error;  // UTF-8; empty when the import went through
    std::vector<std::string> messages;
    size_t movements = 0;  // of the store afterwards
};

Result ImportWithB(const ImportPlan& plan, const std::function<void(const std::string& path)>& makeB,
                   bool beforeTheRead) {
    const std::string folder = FreshFolder();
    WriteFile(folder + "A.txt", Package("A goods"));
    WriteFile(folder + "B.txt", Package("B goods"));
    WriteFile(folder + "C.txt", Package("C goods", 2));
    ActingHost host;
    if (beforeTheRead) {
        host.when = "Загрузка 2 пакета: \"B.txt\"";
        host.act = [&] { makeB(folder + "B.txt"); };
    } else {
        makeB(folder + "B.txt");
    }
    auto store = std::make_unique<Store>();
    store->table.SizeToCapacity();
    store->table.CutToCount(5);  // the store of an earlier import, which a failed one must leave
    Result result;
    try {
        DBLoadFromTxtFiles(host, folder, store, plan);
    } catch (const RunError& e) {
        result.error = U(e.text);
    }
    for (const auto& m : host.messages) result.messages.push_back(m.caption + "|" + m.text);
    result.movements = store->table.count();
#ifndef _WIN32
    ::chmod((folder + "B.txt").c_str(), 0644);
#endif
    return result;
}

// A package name that is there but cannot be read fails the import as a whole, naming the file and the
// reason, and the store stays as it was; only a package that is not there is skipped as specified.
TEST(UnreadablePackages, FailTheImportWhileAnAbsentOneIsSkipped) {
    const std::string kSkipped = "Ошибка файла|Файл импорта не найден!";
    const std::string kFailed = "Файл импорта \"B.txt\" не прочитан: ";
    const std::string kUnchanged = ". Импорт не выполнен: база данных и дата импорта остались прежними.";
#ifdef _WIN32
    std::unique_ptr<test::HeldFile> holder;
    const auto wait = os::SharingWait();
    os::SetSharingWait(std::chrono::milliseconds(300));
#endif
    struct Case {
        const char* label;
        std::function<void(const std::string& path)> make;
        bool beforeTheRead;  // made after the folder search found B.txt, right before it is opened
        const char* reason;  // null: skipped as not found
        bool asRoot = true;  // the case can be made as root
    } cases[] = {
        {"removed before the read", [](const std::string& p) { fs::remove(p); }, true, nullptr},
        {"a folder", [](const std::string& p) { fs::remove(p); fs::create_directory(p); }, false,
         "это папка, а не файл"},
        {"turned into a folder before the read", [](const std::string& p) { fs::remove(p); fs::create_directory(p); },
         true, "это папка, а не файл"},
#ifndef _WIN32
        {"a link that leads nowhere",
         [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(::symlink((p + ".gone").c_str(), p.c_str()), 0);
         },
         false, nullptr},
        {"a pipe", [](const std::string& p) { fs::remove(p); ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, false,
         "это не обычный файл"},
        {"turned into a pipe before the read",
         [](const std::string& p) { fs::remove(p); ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, true,
         "это не обычный файл"},
        {"a loop of links",
         [](const std::string& p) {
             fs::remove(p);
             ASSERT_EQ(::symlink(p.c_str(), p.c_str()), 0);
         },
         false, "слишком много символических ссылок"},
        {"no access", [](const std::string& p) { ::chmod(p.c_str(), 0); }, false, "отказано в доступе", false},
#else
        {"held open by another program without sharing",
         [&](const std::string& p) {
             holder = std::make_unique<test::HeldFile>(p, test::HeldFile::Sharing::None);
             ASSERT_TRUE(holder->held());
         },
         false, "файл занят другой программой"},
#endif
    };
    for (const auto& [planName, plan] : kPlans) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(planName) + ", B.txt " + c.label);
#ifndef _WIN32
            if (!c.asRoot && ::geteuid() == 0) continue;  // root reads any file
#endif
            const Result r = ImportWithB(plan, c.make, c.beforeTheRead);
#ifdef _WIN32
            holder.reset();
#endif
            if (!c.reason) {
                EXPECT_EQ(r.error, "");
                EXPECT_EQ(r.messages, std::vector<std::string>{kSkipped});
                EXPECT_EQ(r.movements, 3u) << "A.txt and C.txt are imported";
            } else {
                EXPECT_EQ(r.error, kFailed + c.reason + kUnchanged);
                EXPECT_EQ(r.messages, std::vector<std::string>{});
                EXPECT_EQ(r.movements, 5u) << "the store of the earlier import stays";
            }
        }
    }
#ifdef _WIN32
    os::SetSharingWait(wait);
#endif
}

// A line far longer than any line of a real package (a file without line ends, say) fails the import at
// its file and line, without holding the line in memory.
TEST(OverlongLines, FailTheImportAtTheirLine) {
    const std::string longText(size_t{3} << 20, 'x');
    struct Case {
        const char* label;
        std::string text;
        const char* error;  // null: imported
    } cases[] = {
        {"a line just within the bound", kHeaderLine + PackageLine({{40, std::string((1 << 20) - 600, 'x')}}) + "\r\n",
         nullptr},
        {"the second data line over the bound",
         kHeaderLine + PackageLine({{40, "x"}}) + "\r\n" + PackageLine({{40, longText}}) + "\r\n" +
             PackageLine({{40, "y"}}) + "\r\n",
         "Ошибка в файле \"A.txt\", строка 3: строка длиннее 1 МБ; в пакетах 1С таких строк не бывает, файл "
         "поврежден или это не пакет"},
        {"a file without line ends", "header" + longText + longText,
         "Ошибка в файле \"A.txt\", строка 1: строка длиннее 1 МБ; в пакетах 1С таких строк не бывает, файл "
         "поврежден или это не пакет"},
        {"the last line without its end", kHeaderLine + PackageLine({{40, "x"}}) + "\r\n" + longText,
         "Ошибка в файле \"A.txt\", строка 3: строка длиннее 1 МБ; в пакетах 1С таких строк не бывает, файл "
         "поврежден или это не пакет"},
    };
    for (const auto& [planName, plan] : kPlans) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(planName) + ", " + c.label);
            const std::string folder = FreshFolder();
            WriteFile(folder + "A.txt", c.text);
            FakeHost host;
            auto store = std::make_unique<Store>();
            std::string error;
            ImportPlan cut = plan;
            if (cut.threads > 1) cut.pieceBytes = size_t{1} << 20;  // pieces that end inside the long line
            try {
                DBLoadFromTxtFiles(host, folder, store, cut);
            } catch (const RunError& e) {
                error = U(e.text);
            }
            EXPECT_EQ(error, c.error ? c.error : "");
        }
    }
}

// Seven cells that are no numbers: the first gives the specified box, the others are counted into one
// closing message; every one of them is in the log, and each value is 0.
TEST(BadNumbers, OneBoxThenOneClosingMessageAndEveryCaseInTheLog) {
    const std::string folder = FreshFolder();
    std::string text = kHeaderLine;
    for (int i = 0; i < 5; ++i) text += PackageLine({{46, "1 23" + std::to_string(i)}, {49, "10,5"}}) + "\r\n";
    text += PackageLine({{46, "2"}, {49, "x"}, {50, "1,2,3"}}) + "\r\n";
    WriteFile(folder + "A.txt", text);
    WriteFile(folder + "B.txt", kHeaderLine + PackageLine({{46, "3"}}) + "\r\n");
    const std::vector<std::string> failures = {
        "Ошибка преобразования строки \"1 230\" в число! Число будет равно нулю.",
        "Ошибка преобразования строки \"1 231\" в число! Число будет равно нулю.",
        "Ошибка преобразования строки \"1 232\" в число! Число будет равно нулю.",
        "Ошибка преобразования строки \"1 233\" в число! Число будет равно нулю.",
        "Ошибка преобразования строки \"1 234\" в число! Число будет равно нулю.",
        "Ошибка преобразования строки \"x\" в число! Число будет равно нулю.",
        "Ошибка преобразования строки \"1.2,3\" в число! Число будет равно нулю.",
    };
    for (const auto& [planName, plan] : kPlans) {
        SCOPED_TRACE(planName);
        FakeHost host;
        auto store = std::make_unique<Store>();
        DBLoadFromTxtFiles(host, folder, store, plan);
        ASSERT_EQ(store->table.count(), 7u);
        EXPECT_EQ(store->table[0].KS1, 0.0f);
        EXPECT_EQ(store->table[0].SS1, 10.5f);
        EXPECT_EQ(store->table[5].SS1, 0.0f);
        std::vector<std::string> messages;
        for (const auto& m : host.messages) messages.push_back(m.text);
        EXPECT_EQ(messages, (std::vector<std::string>{
                                failures[0],
                                "Ошибок преобразования строки в число: 7. Первая показана отдельно; все такие значения "
                                "приняты равными нулю и записаны в окно сообщений."}));
        EXPECT_EQ(host.logLines, failures);
    }
}

// ---- The import run: the dates recorded are those of the files parsed

// A folder for import runs through the real parser and store writer.
class ImportRunFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = FreshFolder();
        state.folder = folder;
        state.importDate = W("дата не известна");
        state.store = &store;
        state.argCount = 2;  // an analysis run that imports new data only, without notices
    }
    // A package of `lines` lines of the goods given, with the last-write time given (seconds since 1970).
    void package(const std::string& name, const std::string& goods, int lines, int64_t time) {
        WriteFile(folder + name, Package(goods, lines));
        setTime(name, time);
    }
    void setTime(const std::string& name, int64_t time) {
        fs::last_write_time(os::PathOf(folder + name),
                            std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(std::chrono::seconds(time))));
    }
    std::string dateOf(const std::string& name) const { return FileDateText(folder + name); }
    std::string goodsOf(size_t movement) const { return U(store->dict.LargeText(5, store->table[movement].T)); }
    // A new program's run: it reads what Kalvera.ini recorded, as the start-up does.
    void restart() {
        store.reset();
        ReadImportRecord(folder, state);
    }

    std::string folder;
    ActingHost host;
    std::unique_ptr<Store> store;
    ImportRunState state;
};

constexpr int64_t kMarch5 = 1709634031, kMarch6 = kMarch5 + 86400;

// The package replaced after the run has looked at its date and before the parser reads it: the store holds
// the lines of the package read, and the date recorded is that package's own, so that the first package put
// back later (with its old date, as a copy that keeps the date does) is new again.
TEST_F(ImportRunFolder, DateOfThePackageReplacedBeforeTheParseIsTheOneRecorded) {
    package("A.txt", "first", 2, kMarch5);
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    ASSERT_EQ(state.outcome, ImportOutcome::Imported);
    const std::string first = dateOf("A.txt");
    EXPECT_EQ(state.importDate, first);

    // The second set arrives right after the run has looked at the dates: the parser reads it.
    WriteFile(folder + "second.bak", Package("second", 3));
    host.when = "Загрузка 1 пакета: \"A.txt\"";
    host.act = [&] {
        ASSERT_TRUE(os::RenameOver(folder + "second.bak", folder + "A.txt"));
        setTime("A.txt", kMarch6);
    };
    setTime("A.txt", kMarch5 + 3600);  // news of the first set, which the run sees
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    ASSERT_EQ(state.outcome, ImportOutcome::Imported);
    ASSERT_EQ(store->table.count(), 3u);
    EXPECT_EQ(goodsOf(0), "second");
    EXPECT_EQ(state.importDate, dateOf("A.txt")) << "the date of the file parsed";
    restart();
    EXPECT_EQ(state.importDate, dateOf("A.txt"));

    // The first set back with its first date: new, since the store holds the second.
    package("A.txt", "first", 2, kMarch5);
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::Imported);
    ASSERT_EQ(store->table.count(), 2u);
    EXPECT_EQ(goodsOf(0), "first");
    EXPECT_EQ(state.importDate, first);
}

// A package written to while the parser reads it is read again; one that keeps changing fails the import,
// naming the file, and changes nothing.
TEST_F(ImportRunFolder, PackageWrittenToDuringTheParseIsReadAgain) {
    const ImportPlan single{1, kDefaultPieceBytes};
    SetThreadCount(single.threads);
    package("A.txt", "first", 3, kMarch5);
    state.argCount = 1;
    host.when = "Загрузка 1 пакета: \"A.txt\" строка №0";  // the file is open and being read
    host.act = [&] { WriteFile(folder + "A.txt", Package("first", 3) + PackageLine({{40, "added"}}) + "\r\n"); };
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::Imported);
    ASSERT_EQ(store->table.count(), 4u) << "the second read takes the file as written";
    EXPECT_EQ(goodsOf(3), "added");
    EXPECT_NE(std::find(host.logLines.begin(), host.logLines.end(),
                        "Файл импорта \"A.txt\" изменился во время чтения: его еще записывает другая программа. "
                        "Импорт не выполнен: база данных и дата импорта остались прежними."),
              host.logLines.end());
    const std::string saved = test::ReadFile(folder + "KvDB.wbz");

    // Written to at every read: after three reads the import fails and the store stays.
    int writes = 0;
    std::function<void()> writeAgain = [&] {
        WriteFile(folder + "A.txt", Package("first", 3) + PackageLine({{40, "write " + std::to_string(++writes)}}) + "\r\n");
        host.act = writeAgain;
    };
    host.act = writeAgain;
    std::string error;
    try {
        BarLBSpravExitClick(host, state, Origin::RunTimer);
    } catch (const PackageChanged& e) {
        error = U(e.text);
    }
    EXPECT_EQ(writes, 3);
    EXPECT_EQ(error, "Файл импорта \"A.txt\" изменился во время чтения: его еще записывает другая программа. "
                     "Импорт не выполнен: база данных и дата импорта остались прежними.");
    EXPECT_EQ(state.outcome, ImportOutcome::Failed);
    EXPECT_EQ(test::ReadFile(folder + "KvDB.wbz"), saved);
    SetThreadCount(0);
}

// Two package sets with different dates: once both are imported, a run with nothing new imports nothing,
// in this program and in the next one; a change of either set is new.
TEST_F(ImportRunFolder, TwoSetsOfDifferentDatesAreImportedOnce) {
    package("A.txt", "first set", 2, kMarch5);
    package("A1.txt", "second set", 1, kMarch6);
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    ASSERT_EQ(state.outcome, ImportOutcome::Imported);
    EXPECT_EQ(state.importDate, dateOf("A1.txt"));
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        if (run == 2) restart();
        BarLBSpravExitClick(host, state, Origin::RunTimer);
        EXPECT_EQ(state.outcome, ImportOutcome::NothingNew);
    }
    setTime("A.txt", kMarch5 + 60);
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::Imported);
    EXPECT_EQ(state.importDate, dateOf("A.txt"));
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::NothingNew);
}

// Store files that are no longer those the recorded dates belong to (a save whose date was never written,
// another program's store put in): the next run imports, whatever the dates say.
TEST_F(ImportRunFolder, StoreFilesOtherThanTheRecordedOnesAreImportedAgain) {
    package("A.txt", "first", 2, kMarch5);
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    ASSERT_EQ(state.outcome, ImportOutcome::Imported);
    auto other = std::make_unique<Store>();
    other->table.SizeToCapacity();
    other->table.CutToCount(1);
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *other));
    restart();
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::Imported);
    EXPECT_EQ(store->table.count(), 2u);
    restart();
    BarLBSpravExitClick(host, state, Origin::RunTimer);
    EXPECT_EQ(state.outcome, ImportOutcome::NothingNew);
}

#ifdef _WIN32
// A package held open without sharing while the run looks at its date (1С still writing it): the run
// fails naming it, the old store and date stay.
TEST_F(ImportRunFolder, SetWhoseDateCannotBeReadFailsTheRun) {
    const auto wait = os::SharingWait();
    os::SetSharingWait(std::chrono::milliseconds(300));
    package("A.txt", "first", 2, kMarch5);
    package("B.txt", "first", 1, kMarch6);
    test::HeldFile holder(folder + "B.txt", test::HeldFile::Sharing::None);
    ASSERT_TRUE(holder.held());
    std::string error;
    try {
        BarLBSpravExitClick(host, state, Origin::RunTimer);
    } catch (const RunError& e) {
        error = U(e.text);
    }
    os::SetSharingWait(wait);
    EXPECT_EQ(error, "Файл импорта \"B.txt\" не прочитан: файл занят другой программой. Импорт не выполнен: база "
                     "данных и дата импорта остались прежними.");
    EXPECT_FALSE(os::Exists(folder + "KvDB.wbz"));
    EXPECT_EQ(U(state.importDate), "дата не известна");
}
#endif

}  // namespace
}  // namespace kv
