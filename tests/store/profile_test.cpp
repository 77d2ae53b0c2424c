/*
 * Checks how an INI settings file is read and rewritten, comparing the bytes on disk with what
 * ProfileFile returns or leaves behind. A test puts raw bytes into a file in its own folder with
 * writeBytes, acts through a ProfileFile on the same path, then looks at the returned strings or
 * at the whole file through readBytes. The file's text is Windows-1251, so w() converts the UTF-8
 * literals and U() turns results back where they are compared as UTF-8. Reads are handed a
 * default, and whether it survives tells an absent entry from an empty one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/profile.h"
#include "store/settings.h"
#include "store/text1251.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder named after it, so tests of this fixture do not touch each other's
// files even when they run at the same time.
class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(KV_BINARY_DIR) / "tmp" /
               (std::string("profile_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was killed never reached TearDown; its leftovers would break the tests that
        // expect no file or list the folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "Kalvera.ini").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are there for the next read, and binary mode keeps a lone LF from becoming CR LF on
    // Windows.
    void writeBytes(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
    std::string readBytes() const {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;
    std::string path_;
};

// Windows-1251 bytes of a UTF-8 literal.
std::string w(const char* utf8) {
    return W(utf8);
}

// A file as a Windows tool writes it: Windows-1251, CR LF, no byte order mark, blanks around "=".
TEST_F(ProfileTest, ReadsAFileWrittenByAWindowsTool) {
    // "[Установки]" and "ДатаИмпорт" spelled out byte by byte in Windows-1251.
    const std::string bytes =
        "; written by hand\r\n"
        "[\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE8]\r\n"
        "\xC4\xE0\xF2\xE0\xC8\xEC\xEF\xEE\xF0\xF2 = 05.03.2024 10:20:30  \r\n"
        "\xC4\xE0\xF2\xE0\xCD\xE0\xF7\xE0\xEB\xE0=01.02.2023\r\n"
        "\r\n"
        "[\xD1\xEE\xF2\xF0\xF3\xE4\xED\xE8\xEA\xE8]\r\n"
        "Count=2\r\n"
        "Item0=\xC8\xE2\xE0\xED\xEE\xE2\r\n"
        "Item1=\xCF\xE5\xF2\xF0\xEE\xE2 \xCF.\xCF.\r\n";
    // Ties the section constant to the bytes spelled out above; if they differed, the reads below
    // would return defaults for a reason unrelated to parsing.
    ASSERT_EQ(w(settings::kSection), "\xD3\xF1\xF2\xE0\xED\xEE\xE2\xEA\xE8");
    writeBytes(bytes);

    ProfileFile ini(path_);
    EXPECT_EQ(ini.ReadString(w(settings::kSection), w(settings::kImportDate), "x"), "05.03.2024 10:20:30");
    EXPECT_EQ(ini.ReadString(w(settings::kSection), w(settings::kPeriodStart), "x"), "01.02.2023");
    // The section exists but has no such key, so the default comes back.
    EXPECT_EQ(ini.ReadString(w(settings::kSection), w(settings::kPeriodEnd), "default"), "default");
    std::vector<std::string> users{w("Администратор")};
    ini.ReadList(w(settings::kUsersSection), users);
    EXPECT_EQ(users, (std::vector<std::string>{w("Иванов"), w("Петров П.П.")}));
}

// Ё, Ґ and Ї lie outside the А-Я block of Windows-1251, and their distance to the small letter is
// not the 0x20 of that block, so folding by one fixed offset would fail these rows. The last two
// rows differ by one letter and must not match.
TEST_F(ProfileTest, NamesCompareWithoutRegardToCaseValuesAsTheyStand) {
    writeBytes(w("[установки]\nдатаимпорт=Значение С Буквами\n[ЁЛКИ]\nKEY=ёж\n[Ґанок]\nЇжак=1\n"));
    ProfileFile ini(path_);
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"Установки", "ДатаИмпорт", "Значение С Буквами"},
        {"УСТАНОВКИ", "ДАТАИМПОРТ", "Значение С Буквами"},
        {"ёлки", "key", "ёж"},
        {"ґАНОК", "їжак", "1"},
        {"Установки", "ДатаИмпорта", "<none>"},
        {"Установка", "ДатаИмпорт", "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U(ini.ReadString(w(c.section), w(c.key), w("<none>"))), c.value)
            << c.section << " " << c.key;
}

TEST_F(ProfileTest, MissingFileReadsAsDefaultAndTheFirstWriteCreatesIt) {
    ProfileFile ini(path_);
    EXPECT_EQ(U(ini.ReadString(w(settings::kSection), w(settings::kImportDate), w(settings::kUnknownDate))),
              "дата не известна");
    std::vector<std::string> users{w("Администратор")};
    ini.ReadList(w(settings::kUsersSection), users);
    EXPECT_EQ(users.size(), 1u);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(fs::exists(path_));

    ASSERT_TRUE(ini.WriteString(w(settings::kSection), w(settings::kImportDate), "05.03.2024"));
    EXPECT_EQ(readBytes(), w("[Установки]\r\nДатаИмпорт=05.03.2024\r\n"));
}

// The replaced key keeps its spelling in the file but loses the blanks around "=". A new key goes
// after the last key of its section, before the blank line that ends it; a new section goes to the
// end behind a blank line. The LF line ends of the input all come out as CR LF.
TEST_F(ProfileTest, WriteReplacesOrAddsOneKeyAndKeepsEverythingElse) {
    writeBytes(w("; note\n[Установки]\nдатаимпорт = old\nДатаНачала=01.01.2020\n\n[Сотрудники]\nCount=0\n"));
    ProfileFile ini(path_);
    ASSERT_TRUE(ini.WriteString(w("Установки"), w("ДатаИмпорт"), "21.12.2026"));
    ASSERT_TRUE(ini.WriteString(w("Установки"), w("ДатаКонца"), "31.12.2026"));
    ASSERT_TRUE(ini.WriteString(w("Прочее"), "Key", "v"));
    EXPECT_EQ(readBytes(),
              w("; note\r\n[Установки]\r\nдатаимпорт=21.12.2026\r\nДатаНачала=01.01.2020\r\n"
                "ДатаКонца=31.12.2026\r\n\r\n[Сотрудники]\r\nCount=0\r\n\r\n[Прочее]\r\nKey=v\r\n"));
}

// Count decides whether the caller's list is replaced: missing, negative or not a number leaves it
// alone, while 0 empties it. Indexes below Count that have no item are skipped, so Count=3 with
// Item0 and Item2 gives two entries. With a Count of two billion, reserving or looking up that
// many items would exhaust memory or time.
TEST_F(ProfileTest, ListSectionReadRules) {
    struct Case {
        const char* name;
        const char* section;  // body of [Сотрудники]; null: no section
        std::vector<std::string> expected;
    } cases[] = {
        {"no section", nullptr, {"Администратор"}},
        {"Count missing", "Item0=Иванов\n", {"Администратор"}},
        {"Count no number", "Count=два\nItem0=Иванов\n", {"Администратор"}},
        {"Count negative", "Count=-1\nItem0=Иванов\n", {"Администратор"}},
        {"Count 0", "Count=0\nItem0=Иванов\n", {}},
        {"Item1 deleted", "Count=3\nItem0=Иванов\nItem2=Сидоров\n", {"Иванов", "Сидоров"}},
        {"items beyond Count", "Count=1\nItem0=Иванов\nItem1=Петров\n", {"Иванов"}},
        {"order by index", "Count=2\nItem1=Петров\nItem0=Иванов\n", {"Иванов", "Петров"}},
        {"leading zero is another key", "Count=2\nItem01=Петров\nItem0=Иванов\n", {"Иванов"}},
        {"huge Count", "Count=2000000000\nItem0=Иванов\n", {"Иванов"}},
        {"empty item", "Count=2\nItem0=\nitem1=Петров\n", {"", "Петров"}},
    };
    for (const auto& c : cases) {
        // The case without the section still has a Count=5 elsewhere, which must not be taken for
        // the list's own.
        writeBytes(c.section ? w("[Сотрудники]\n") + w(c.section) : w("[Установки]\nCount=5\n"));
        std::vector<std::string> list{w("Администратор")};
        ProfileFile(path_).ReadList(w("Сотрудники"), list);
        std::vector<std::string> utf8;
        for (const auto& s : list) utf8.push_back(U(s));
        EXPECT_EQ(utf8, c.expected) << c.name;
    }
}

// Item0 and Item2 are read as two entries and written back as Item0 and Item1 with Count=2.
// Without the erasing, the old Item2 and the unrelated key would stay; the rewritten section also
// moves to the end of the file.
TEST_F(ProfileTest, WriteListErasesTheSectionFirst) {
    writeBytes(
        w("[Сотрудники]\nCount=3\nItem0=Иванов\nItem2=Сидоров\nСтарый=1\n[Установки]\nДатаНачала=01.01."
          "2020\n"));
    ProfileFile ini(path_);
    std::vector<std::string> list{w("Администратор")};
    ini.ReadList(w("Сотрудники"), list);
    ASSERT_TRUE(ini.WriteList(w("Сотрудники"), list));
    EXPECT_EQ(readBytes(), w("[Установки]\r\nДатаНачала=01.01.2020\r\n\r\n"
                             "[Сотрудники]\r\nCount=2\r\nItem0=Иванов\r\nItem1=Сидоров\r\n"));

    // An emptied list must read back as empty. Since a missing Count keeps the default, the write
    // has to leave a Count of 0 instead of just dropping the section.
    ASSERT_TRUE(ini.WriteList(w("Сотрудники"), {}));
    std::vector<std::string> back{w("Администратор")};
    ini.ReadList(w("Сотрудники"), back);
    EXPECT_TRUE(back.empty());
}

// A write that cannot complete leaves the file exactly as it was.
TEST_F(ProfileTest, FailedWriteKeepsTheOldFile) {
    const std::string before = w("[Установки]\r\nДатаИмпорт=old\r\n");
    writeBytes(before);
    ProfileFile ini(path_);
    // Texts that would break the line structure are refused.
    EXPECT_FALSE(ini.WriteString(w("Установки"), w("ДатаИмпорт"), "a\r\n[Установки]"));
    // A "]" would end the section header early, and in the next call a "=" would move the split
    // between key and value.
    EXPECT_FALSE(ini.WriteString(w("Уста]новки"), "Key", "v"));
    EXPECT_FALSE(ini.WriteString(w("Установки"), "Key=1", "v"));
    // The first item is fine, yet the list is refused as a whole, so no half-written section
    // appears.
    EXPECT_FALSE(ini.WriteList(w("Сотрудники"), {"one", "two\nthree"}));
    EXPECT_EQ(readBytes(), before);

    // A folder that does not exist: nothing can be written, and nothing is left behind.
    ProfileFile nowhere((dir_ / "missing" / "Kalvera.ini").string());
    EXPECT_FALSE(nowhere.WriteString(w("Установки"), w("ДатаИмпорт"), "x"));
    EXPECT_FALSE(nowhere.WriteList(w("Сотрудники"), {"x"}));

    // The path is taken by a folder: the write fails and the folder stays.
    fs::create_directories(dir_ / "taken.ini");
    ProfileFile taken((dir_ / "taken.ini").string());
    EXPECT_FALSE(taken.WriteString(w("Установки"), w("ДатаИмпорт"), "x"));
    EXPECT_TRUE(fs::is_directory(dir_ / "taken.ini"));
    // A temporary file with another extension fails this, and so does a created "missing" folder,
    // which has no extension.
    for (const auto& entry : fs::directory_iterator(dir_))
        EXPECT_EQ(entry.path().extension(), ".ini") << "left behind: " << entry.path();
}

#ifndef _WIN32
// The permission bits of the POSIX systems; on Windows a new file takes the rights its folder passes on.
TEST_F(ProfileTest, RewriteKeepsThePermissions) {
    writeBytes("[S]\nK=1\n");
    // These bits are 0664. Under the common umask 022 a newly created file gets 0644, so a rewrite
    // that swaps in a new file must carry the old bits over to pass.
    const auto shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read;
    fs::permissions(path_, shared);
    ASSERT_TRUE(ProfileFile(path_).WriteString("S", "K", "2"));
    EXPECT_EQ(fs::status(path_).permissions(), shared);
}
#endif

// One object must see changes made behind its back, both by a plain file write and through a
// second ProfileFile. The two contents have equal length and may fall within one timestamp tick,
// so a cache checked by size or modification time could return the stale value.
TEST_F(ProfileTest, NothingIsCached) {
    ProfileFile ini(path_);
    writeBytes("[S]\nK=1\n");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
    writeBytes("[S]\nK=2\n");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "2");
    ProfileFile other(path_);
    ASSERT_TRUE(other.WriteString("S", "K", "3"));
    EXPECT_EQ(ini.ReadString("S", "K", ""), "3");
}

}  // namespace
}  // namespace kv
