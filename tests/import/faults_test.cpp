// Faults of an import that must lose nothing: a package file that goes away or changes kind between the
// folder search and the read, and a dictionary that overflows in the middle of an import run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "import/importrun.h"
#include "import/packages.h"
#include "package_fixture.h"
#include "platform/os.h"
#include "store/error.h"
#include "store/profile.h"
#include "store/settings.h"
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
using test::ReadFile;
using test::WriteFile;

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

// B.txt is found by the search and is gone before it is read: it is reported with "Файл импорта не
// найден!" and skipped, and the files before and after it are read. (A B.txt that is still there but can
// no longer be read fails the whole import: no_silent_failure_test.cpp.)
TEST(ImportFaults, PackageThatGoesAwayBeforeTheReadIsSkipped) {
    const std::string folder = FreshFolder();
    WriteFile(folder + "A.txt", kHeaderLine + PackageLine({{40, "A goods"}}) + "\r\n");
    WriteFile(folder + "B.txt", kHeaderLine + PackageLine({{40, "B goods"}}) + "\r\n");
    WriteFile(folder + "C.txt", kHeaderLine + PackageLine({{40, "C goods"}}) + "\r\n" +
                                    PackageLine({{40, "C goods 2"}}) + "\r\n");
    ActingHost host;
    host.when = "Загрузка 2 пакета: \"B.txt\"";
    host.act = [&] { fs::remove(folder + "B.txt"); };
    auto store = std::make_unique<Store>();
    DBLoadFromTxtFiles(host, folder, store);
    EXPECT_FALSE(host.act) << "B.txt was not reached";

    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "Файл импорта не найден!");
    EXPECT_EQ(host.messages[0].caption, "Ошибка файла");
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Error);
    ASSERT_EQ(store->table.count(), 3u);
    EXPECT_EQ(U(store->dict.LargeText(5, store->table[0].T)), "A goods");
    EXPECT_EQ(U(store->dict.LargeText(5, store->table[1].T)), "C goods");
    EXPECT_EQ(U(store->dict.LargeText(5, store->table[2].T)), "C goods 2");
    EXPECT_EQ(host.lastStatus(), "Импортировано: 3 движений");
}

// A dictionary that overflows in the middle of an import run: the message names the file, the line, the
// column and the dictionary; the store in memory, both store files and Kalvera.ini stay as they were.
TEST(ImportFaults, DictionaryOverflowInAnImportRunChangesNothing) {
    struct Case {
        const char* name;
        int column;
        size_t names;  // distinct texts the new package brings
        const char* message;
    } cases[] = {
        {"small dictionary", 17, 256,
         "Ошибка в файле \"B.txt\", строка 257, колонка 17: Малый справочник №17 переполнен: в нем не может быть "
         "больше 256 разных значений"},
        {"large dictionary", 40, 65536,
         "Ошибка в файле \"B.txt\", строка 65537, колонка 40: Большой справочник №5 переполнен: в нем не может "
         "быть больше 65536 разных значений"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        WriteFile(folder + "A.txt", kHeaderLine + PackageLine({{17, "firm"}, {40, "goods"}}) + "\r\n");

        // The first import: store files and the import date on disk.
        FakeHost host;
        std::unique_ptr<Store> store;
        ImportRunState state;
        state.folder = folder;
        state.argCount = 1;  // unattended: no notices to answer
        state.importDate = W(settings::kUnknownDate);
        state.store = &store;
        BarLBSpravExitClick(host, state, Origin::ImportCommand);
        ASSERT_EQ(state.outcome, ImportOutcome::Imported);
        const std::string db = ReadFile(folder + kMovementFile), di = ReadFile(folder + kDictionaryFile),
                          ini = ReadFile(folder + settings::kFileName), date = state.importDate;
        ASSERT_EQ(db.size(), sizeof(TMovement));
        const Store* before = store.get();

        // B.txt brings one name too many for the column's dictionary ("firm" and "goods" came first).
        std::string text = kHeaderLine;
        for (size_t i = 0; i < c.names; ++i) {
            const std::string line = PackageLine({{c.column, "n" + std::to_string(i)}}, c.column + 1);
            text += line;
            text += "\r\n";
        }
        WriteFile(folder + "B.txt", text);

        FakeHost failing;
        try {
            BarLBSpravExitClick(failing, state, Origin::ImportCommand);
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            EXPECT_EQ(U(e.text), c.message);
        }
        EXPECT_EQ(state.outcome, ImportOutcome::Failed);
        EXPECT_EQ(state.importDate, date);
        EXPECT_EQ(store.get(), before);
        ASSERT_EQ(store->table.count(), 1u);
        EXPECT_EQ(U(store->dict.LargeText(5, store->table[0].T)), "goods");
        EXPECT_EQ(store->dict.small(17).count(), 1u);
        EXPECT_EQ(ReadFile(folder + kMovementFile), db);
        EXPECT_EQ(ReadFile(folder + kDictionaryFile), di);
        EXPECT_EQ(ReadFile(folder + settings::kFileName), ini);
        for (const char* left : {"KvDB.wbz.tmp", "KvDI.wbz.tmp"}) EXPECT_FALSE(fs::exists(folder + left)) << left;
    }
}

}  // namespace
}  // namespace kv
