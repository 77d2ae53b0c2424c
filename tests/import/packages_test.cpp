/*
 * Writes small package folders, imports them and checks what comes out: records, dictionary texts,
 * status texts, log lines and message boxes. A test usually fills a fresh folder, runs Import into
 * a new store and turns the codes of a record back into texts through the dictionaries, while
 * FakeHost collects what the user would see. The first tests go through columns, line shapes and
 * number texts; later ones cover file order, progress, capacity and long lines. Those on failures
 * import into a store that already holds data, since what remains in it matters as much as the
 * error.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "package_fixture.h"
#include "store/error.h"
#include "store/regional.h"

namespace kv {
namespace {

using test::FakeHost;
using test::FreshFolder;
using test::kHeaderLine;
using test::PackageLine;
using test::WriteFile;

// The date a record gets when its date text is empty, blank or unreadable.
const TDateTime k1900 = *EncodeDate(1900, 1, 1);

// A RunError passes through to the caller. The host belongs to the test, so its lists grow over
// several imports with the same host.
std::unique_ptr<Store> Import(FakeHost& host, const std::string& folder) {
    auto store = std::make_unique<Store>();
    DBLoadFromTxtFiles(host, folder, store);
    return store;
}

// Converted back to UTF-8, so that results can be compared with the literals in this file.
std::string SmallText(const Store& s, int dict, uint32_t code) { return U(s.dict.SmallText(dict, code)); }
std::string LargeText(const Store& s, int dict, uint32_t code) { return U(s.dict.LargeText(dict, code)); }

// Looks at every byte of the record, so it also covers fields that the tests do not name. This is
// how a line that was not read is recognised: its record exists but nothing was written to it.
bool AllZero(const TMovement& m) {
    const auto* p = reinterpret_cast<const unsigned char*>(&m);
    for (size_t i = 0; i < sizeof m; ++i)
        if (p[i]) return false;
    return true;
}

// Every column holds a text that names it, so a value that lands in the wrong field shows where it
// came from.
TEST(Packages, FullLineFillsEveryReadColumn) {
    const std::string folder = FreshFolder();
    std::map<int, std::string> cols;
    // Fills all columns first; the lines after it replace those that must hold a date, a time, a
    // number or a text to be cut.
    for (int c = 1; c <= 87; ++c) cols[c] = "t" + std::to_string(c);
    cols[1] = "05.03.2024";
    cols[8] = "14:15:16";
    cols[11] = "НомерДокумента123";  // cut to 12 characters
    cols[12] = "04.03.2024";
    cols[14] = "01.03.2024";
    cols[15] = "Поступление ТМЦ";
    cols[9] = "Реализация";
    // A fraction of one half is exact in a float, which lets the check below compare for equality.
    for (int c : {44, 45, 46, 47, 49, 50, 53, 54, 56, 58, 59, 60}) cols[c] = std::to_string(c) + ",5";
    // Does not fit in 8 bits: 300 - 256 = 44 is what the record keeps.
    cols[42] = "300";
    cols[57] = "t52";  // same dictionary as column 52
    // Twelve characters, two more than a document key takes from the column.
    cols[86] = "0123456789AB";
    cols[87] = "K87";
    WriteFile(folder + "A.txt", kHeaderLine + PackageLine(cols) + "\r\n");
    FakeHost host;
    auto s = Import(host, folder);
    ASSERT_EQ(s->table.count(), 1u);
    const TMovement& m = s->table[0];
    EXPECT_EQ(m.RecNo, 0);
    EXPECT_EQ(m.DD, *EncodeDate(2024, 3, 5));
    // The date and the time of day are added as doubles, so the comparison allows for the last
    // bits.
    EXPECT_DOUBLE_EQ(m.DT, *EncodeDate(2024, 3, 5) + *EncodeTime(14, 15, 16));
    EXPECT_EQ(SmallText(*s, 9, m.R1), "Реализация");
    // Column 15 has no dictionary of its own; its texts go into that of column 9.
    EXPECT_EQ(SmallText(*s, 9, m.BaseType), "Поступление ТМЦ");
    EXPECT_EQ(SmallText(*s, 10, m.R2), "t10");
    // The cut counts Windows-1251 characters of one byte each, so the expected text is converted
    // before it is cut. Twelve bytes of UTF-8 would hold only six of these letters.
    EXPECT_EQ(U(m.NN.view()), U(W("НомерДокумента123").substr(0, 12)));
    EXPECT_EQ(m.InDate, *EncodeDate(2024, 3, 4));
    EXPECT_EQ(m.InNo.view(), "t13");
    EXPECT_EQ(m.BaseDate, *EncodeDate(2024, 3, 1));
    EXPECT_EQ(m.BaseNo.view(), "t16");
    // For these columns the dictionary has the number of the column, so one number gives both the
    // dictionary and the expected text.
    const std::pair<int, uint8_t> small[] = {{17, m.F},    {18, m.PG1},  {19, m.PG2},  {20, m.PG3},  {22, m.R},
                                             {23, m.SG1},  {24, m.SG2},  {25, m.SG3},  {26, m.SG4},  {28, m.KG1},
                                             {29, m.KG2},  {30, m.KG3},  {31, m.KG4},  {33, m.HG1},  {34, m.HG2},
                                             {35, m.H},    {36, m.MOL},  {37, m.TG1},  {38, m.TG2},  {39, m.TG3},
                                             {41, m.TR1},  {43, m.E},    {74, m.MGR1}, {75, m.MGR2}, {76, m.MGR3},
                                             {77, m.MGR4}, {85, m.IDT2}};
    for (auto [dict, code] : small) EXPECT_EQ(SmallText(*s, dict, code), "t" + std::to_string(dict)) << dict;
    EXPECT_EQ(SmallText(*s, 27, m.S), "t27");
    EXPECT_EQ(SmallText(*s, 52, m.Aux52), "t52");
    // Equal texts from columns that share a dictionary must get one code, not two.
    EXPECT_EQ(m.Aux57, m.Aux52);
    // Large dictionaries are numbered apart from the columns, so each entry gives the dictionary,
    // the column and the code: dictionary 5, for example, holds the texts of column 40.
    const std::tuple<int, int, uint16_t> large[] = {{3, 21, m.P}, {4, 32, m.K}, {5, 40, m.T}, {6, 55, m.DG}};
    for (auto [dict, col, code] : large) EXPECT_EQ(LargeText(*s, dict, code), "t" + std::to_string(col)) << dict;
    // Columns 78, 79, 81, 83 and 84 hold codes rather than names. The first letter of the file
    // name is put before them, so "t78" from A.txt becomes "At78".
    EXPECT_EQ(SmallText(*s, 78, m.IDF), "At78");
    EXPECT_EQ(LargeText(*s, 7, m.IDP), "At79");
    EXPECT_EQ(LargeText(*s, 8, m.IDK), "At81");
    EXPECT_EQ(SmallText(*s, 83, m.IDH), "At83");
    EXPECT_EQ(LargeText(*s, 9, m.IDT), "At84");
    EXPECT_EQ(m.NDS, 44);  // 300, low 8 bits
    const std::pair<float, int> numbers[] = {{m.EV, 44},    {m.EO, 45},  {m.KS1, 46}, {m.KS2, 47}, {m.SS1, 49},
                                             {m.SS2, 50},   {m.Aux53, 53}, {m.SR1, 54}, {m.DGD, 56}, {m.Aux58, 58},
                                             {m.SD1, 59},   {m.SD2, 60}};
    // Column 46 holds "46,5" and must give exactly 46.5.
    for (auto [value, col] : numbers) EXPECT_EQ(value, col + 0.5f) << col;
    // Every column of the line was filled, yet these fields must remain zero: the import takes no
    // column for them.
    EXPECT_EQ(m.OKS, 0);
    EXPECT_EQ(m.OSS, 0);
    EXPECT_EQ(m.SR2, 0);
    EXPECT_EQ(m.SR3, 0);
    EXPECT_EQ(m.DocKey.view(), "A0123456789");  // letter and the first 10 characters
    EXPECT_EQ(m.BaseDocKey.view(), "AK87");
    // The OR is zero only if all four are zero.
    EXPECT_EQ(m.Reserved[0] | m.Reserved[1] | m.Reserved[2] | m.Reserved[3], 0);
    // Every text above can be converted, so nothing may be logged or shown.
    EXPECT_TRUE(host.logLines.empty());
    EXPECT_TRUE(host.messages.empty());
}

// Line-level cases: one line of a package "A.txt" and what its record and the log must hold.
TEST(Packages, LineCases) {
    // The date and time that PackageLine supplies for columns 1 and 8. The date is read day first:
    // "01.02.2023" is 1 February.
    const TDateTime day = *EncodeDate(2023, 2, 1);
    const TDateTime noon = *EncodeTime(10, 30, 0);
    struct Case {
        const char* name;
        std::string line;  // Windows-1251, without the line end
        std::function<void(const Store&, const TMovement&)> check;
        // The complete expected log in order; an empty list means that nothing may be logged.
        std::vector<std::string> log;
    };
    // Some cases replace the first column through substr(11), which drops "01.02.2023" and its
    // tab, 10 + 1 characters, and leaves the other columns in place.
    std::vector<Case> cases = {
        {"87 columns without the final tab: column 87 is not read",
         PackageLine({{86, "D1"}, {87, "B1"}}, 86) + W("B1"),
         [](const Store&, const TMovement& m) {
             // Column 86 is closed by its tab and read. A column counts only once its tab is
             // there, so the "B1" behind it is left out.
             EXPECT_EQ(m.DocKey.view(), "AD1");
             EXPECT_TRUE(m.BaseDocKey.empty());
         },
         {}},
        {"text after the 87th tab is not read", PackageLine({{87, "B1"}}) + "88\t89\t",
         [](const Store&, const TMovement& m) { EXPECT_EQ(m.BaseDocKey.view(), "AB1"); }, {}},
        {"first column of one character: nothing read", "1\t" + PackageLine({}).substr(11),
         [](const Store&, const TMovement& m) { EXPECT_TRUE(AllZero(m)); }, {}},
        {"empty first column: nothing read", "\t" + PackageLine({}).substr(11),
         [](const Store&, const TMovement& m) { EXPECT_TRUE(AllZero(m)); }, {}},
        {"no tab: nothing read", "01.02.2023 no tabs here",
         [](const Store&, const TMovement& m) { EXPECT_TRUE(AllZero(m)); }, {}},
        {"empty line: nothing read", "", [](const Store&, const TMovement& m) { EXPECT_TRUE(AllZero(m)); }, {}},
        {"two-character first column is read", PackageLine({{1, "ab"}}),
         [](const Store&, const TMovement& m) { EXPECT_EQ(m.DD, k1900); },
         {"Ошибка конвертации \"ДатаДок\" из даты \"ab\""}},
        {"time from column 8", PackageLine({}),
         [&](const Store&, const TMovement& m) {
             EXPECT_EQ(m.DD, day);
             EXPECT_DOUBLE_EQ(m.DT, day + noon);
         },
         {}},
        {"column 5 empty: the time text is column 9, the date stands at midnight",
         PackageLine({{5, ""}, {9, "Реализация"}}),
         [&](const Store&, const TMovement& m) {
             // An empty column before the time moves it one column to the right: one gives column
             // 9, and the two of the next case give column 10. "Реализация" is no time, so only
             // the date remains.
             EXPECT_EQ(m.DD, day);
             EXPECT_EQ(m.DT, day);
         },
         {}},
        {"columns 2 and 3 empty: the time comes from column 10", PackageLine({{2, ""}, {3, ""}, {9, "x"}, {10, "9:05"}}),
         [&](const Store&, const TMovement& m) { EXPECT_DOUBLE_EQ(m.DT, day + *EncodeTime(9, 5, 0)); }, {}},
        {"time text that is no time", PackageLine({{8, "25:99"}}),
         [&](const Store&, const TMovement& m) {
             // Unlike a bad date, a bad time leaves no log line; the record just stands at
             // midnight.
             EXPECT_EQ(m.DD, day);
             EXPECT_EQ(m.DT, day);
         },
         {}},
        {"bad document date", PackageLine({{1, "32.13.2008"}}),
         [](const Store&, const TMovement& m) {
             // The valid time in column 8 is dropped together with the bad date: DT is the bare
             // fallback date, without 10:30.
             EXPECT_EQ(m.DD, k1900);
             EXPECT_EQ(m.DT, k1900);
             EXPECT_EQ(m.RecNo, 0);
         },
         {"Ошибка конвертации \"ДатаДок\" из даты \"32.13.2008\""}},
        {"empty and blank dates in columns 12 and 14", PackageLine({{12, ".  ."}, {14, ""}}),
         [](const Store&, const TMovement& m) {
             // A date with two blanks between its points counts as not filled in and is not
             // logged.
             EXPECT_EQ(m.InDate, k1900);
             EXPECT_EQ(m.BaseDate, k1900);
         },
         {}},
        {"bad dates in columns 12 and 14", PackageLine({{12, "32.13.2008"}, {14, ". ."}}),
         [](const Store&, const TMovement& m) {
             // The text ". ." with a single blank is not taken as an empty date: it gives the same
             // fallback but is logged. The log lines follow the order of the columns.
             EXPECT_EQ(m.InDate, k1900);
             EXPECT_EQ(m.BaseDate, k1900);
         },
         {"Ошибка конвертации \"ВходДата\" из даты \"32.13.2008\"", "Ошибка конвертации \"ОснДата\" из даты \". .\""}},
        {"VAT 300 keeps its low 8 bits", PackageLine({{42, "300"}}),
         [](const Store&, const TMovement& m) { EXPECT_EQ(m.NDS, 44); }, {}},
        {"negative VAT keeps its low 8 bits", PackageLine({{42, "-1"}}),
         [](const Store&, const TMovement& m) { EXPECT_EQ(m.NDS, 255); }, {}},
        {"keys and numbers are cut", PackageLine({{11, "1234567890ABC"}, {86, "123456789012"}, {87, "1"}}),
         [](const Store&, const TMovement& m) {
             // A document number keeps 12 characters. A key keeps 10 and gets the file's letter in
             // front, 11 in all.
             EXPECT_EQ(m.NN.view(), "1234567890AB");
             EXPECT_EQ(m.DocKey.view(), "A1234567890");
             EXPECT_EQ(m.BaseDocKey.view(), "A1");
         },
         {}},
        {"a CR inside a line is dropped", PackageLine({{9, "Реал\rизация"}}),
         [](const Store& s, const TMovement& m) { EXPECT_EQ(SmallText(s, 9, m.R1), "Реализация"); }, {}},
        {"texts are taken as they stand", PackageLine({{17, " Фирма \"1\" "}}),
         [](const Store& s, const TMovement& m) { EXPECT_EQ(SmallText(s, 17, m.F), " Фирма \"1\" "); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        // Every case is the only data line of its own A.txt, so its record is number 0 and its key
        // letter is A.
        WriteFile(folder + "A.txt", kHeaderLine + c.line + "\r\n");
        FakeHost host;
        auto s = Import(host, folder);
        // A line that is not read still takes up a record, so the count is 1 in every case.
        ASSERT_EQ(s->table.count(), 1u);
        c.check(*s, s->table[0]);
        EXPECT_EQ(host.logLines, c.log);
        EXPECT_TRUE(host.messages.empty());
    }
}

// An empty text is a silent zero, while a text that cannot be read is a zero with a message.
// Blanks are accepted before a number but not after it or inside it.
TEST(Packages, StrToNumCases) {
    struct Case {
        const char* text;
        // The nearest float, not the decimal value: near 1234567 floats are 0.125 apart, so
        // 1234567.89 becomes 1234567.875.
        float value;
        // The message shows the text after its first comma has become a point: "1,5,7" is shown as
        // "1.5,7", and a lone comma as a point.
        const char* shown;  // the text of the message box, nullptr when there is none
    } cases[] = {
        {"1234,50", 1234.5f, nullptr},    {"-0,5", -0.5f, nullptr},       {"1234567.89", 1234567.875f, nullptr},
        {"", 0, nullptr},                 {"0", 0, nullptr},              {"  7", 7, nullptr},
        {"+2,5", 2.5f, nullptr},          {"1E3", 1000, nullptr},         {"2,5e-1", 0.25f, nullptr},
        {".5", 0.5f, nullptr},            {"5.", 5, nullptr},             {"0,1", 0.1f, nullptr},
        {"12345678901234567890123", 1.2345679e22f, nullptr},
        {"0,000000000000000000000000001", 1e-27f, nullptr},
        {"1 234,50", 0, "1 234.50"},      {"1,5,7", 0, "1.5,7"},          {"5 ", 0, "5 "},
        {"abc", 0, "abc"},                {",", 0, "."},                  {"1e", 0, "1e"},
        {"-", 0, "-"},                    {"1e400", 0, "1e400"},          {"0x10", 0, "0x10"},
        {"inf", 0, "inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FakeHost host;
        EXPECT_EQ(StrToNum(host, W(c.text)), c.value);
        if (c.shown) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].text,
                      std::string("Ошибка преобразования строки \"") + c.shown + "\" в число! Число будет равно нулю.");
        } else {
            EXPECT_TRUE(host.messages.empty());
        }
    }
}

// A bad number does not stop the line: column 50 is still read after the faults in columns 46 and
// 49.
TEST(Packages, BadNumberColumnGivesZeroAfterOneMessageEach) {
    const std::string folder = FreshFolder();
    WriteFile(folder + "A.txt", kHeaderLine + PackageLine({{46, "1 234,50"}, {49, "x"}, {50, "7,25"}}) + "\r\n");
    FakeHost host;
    auto s = Import(host, folder);
    EXPECT_EQ(s->table[0].KS1, 0);
    EXPECT_EQ(s->table[0].SS1, 0);
    EXPECT_EQ(s->table[0].SS2, 7.25f);
    EXPECT_EQ(host.messages.size(), 2u);
}

TEST(Packages, PackageLetterKeepsCodesOfFilesApart) {
    const std::string folder = FreshFolder();
    // Both files get the very same line, so any difference between the two records comes from the
    // file name.
    const std::string line = PackageLine({{81, "123"}, {84, "555"}, {32, "ООО \"Ромашка\""}}) + "\r\n";
    WriteFile(folder + "A.txt", kHeaderLine + line);
    WriteFile(folder + "B.txt", kHeaderLine + line);
    FakeHost host;
    auto s = Import(host, folder);
    ASSERT_EQ(s->table.count(), 2u);
    EXPECT_NE(s->table[0].IDK, s->table[1].IDK);
    EXPECT_EQ(LargeText(*s, 8, s->table[0].IDK), "A123");
    EXPECT_EQ(LargeText(*s, 8, s->table[1].IDK), "B123");
    EXPECT_EQ(LargeText(*s, 9, s->table[1].IDT), "B555");
    EXPECT_EQ(s->table[0].K, s->table[1].K);  // names carry no letter
    // Record numbers run on over the files and do not start again with each one.
    EXPECT_EQ(s->table[1].RecNo, 1);
}

TEST(Packages, LineEndsAndSpecialFiles) {
    const std::string folder = FreshFolder();
    // LF-only line ends, a blank line (one more movement), a last line without its end.
    WriteFile(folder + "A.txt", "header\n" + PackageLine({{9, "x1"}}) + "\n\n" + PackageLine({{9, "x2"}}));
    WriteFile(folder + "B.txt", "");                 // empty
    WriteFile(folder + "C.txt", "only a header\r\n");  // header only
    WriteFile(folder + "D.txt", "only a header");
    WriteFile(folder + ".txt", PackageLine({}));          // name too short
    WriteFile(folder + "F.txt.bak", kHeaderLine + PackageLine({}));
    FakeHost host;
    auto s = Import(host, folder);
    ASSERT_EQ(s->table.count(), 3u);
    EXPECT_EQ(SmallText(*s, 9, s->table[0].R1), "x1");
    // Its record number stays zero as well, although it is the second record; only a line that is
    // read gets its number.
    EXPECT_TRUE(AllZero(s->table[1]));
    EXPECT_EQ(SmallText(*s, 9, s->table[2].R1), "x2");
    EXPECT_EQ(s->table[2].RecNo, 2);
    EXPECT_TRUE(host.messages.empty());
    // The files without data lines are still announced and counted, but ".txt" and "F.txt.bak" are
    // not packages and do not appear. The text with a line number comes only from A.txt, since the
    // others bring no movement.
    const std::vector<std::string> expected = {
        "Загрузка 1 пакета: \"A.txt\"", "Загрузка 1 пакета: \"A.txt\" строка №0",
        "Загрузка 2 пакета: \"B.txt\"", "Загрузка 3 пакета: \"C.txt\"",
        "Загрузка 4 пакета: \"D.txt\"", "Импортировано: 3 движений",
    };
    EXPECT_EQ(host.statuses, expected);
}

// A folder without packages is no error: the import ends normally with an empty table.
TEST(Packages, NoPackageAtAll) {
    const std::string folder = FreshFolder();
    FakeHost host;
    auto s = Import(host, folder);
    EXPECT_EQ(s->table.count(), 0u);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Импортировано: 0 движений"});
}

// Compared byte by byte, "A2.txt" would come before "a1.Txt", as capitals sort first. The keys
// show the order used, and also that the letter is taken as the file name spells it.
TEST(Packages, FilesInNameOrderWithoutRegardToCase) {
    const std::string folder = FreshFolder();
    WriteFile(folder + "b.TXT", kHeaderLine + PackageLine({{86, "k"}}) + "\r\n");
    WriteFile(folder + "A2.txt", kHeaderLine + PackageLine({{86, "k"}}) + "\r\n");
    WriteFile(folder + "a1.Txt", kHeaderLine + PackageLine({{86, "k"}}) + "\r\n");
    FakeHost host;
    auto s = Import(host, folder);
    ASSERT_EQ(s->table.count(), 3u);
    EXPECT_EQ(s->table[0].DocKey.view(), "ak");
    EXPECT_EQ(s->table[1].DocKey.view(), "Ak");
    EXPECT_EQ(s->table[2].DocKey.view(), "bk");
    EXPECT_EQ(host.statuses[0], "Загрузка 1 пакета: \"a1.Txt\"");
}

TEST(Packages, ProgressEveryTenThousandMovementsOverAllFiles) {
    const std::string folder = FreshFolder();
    std::string a = kHeaderLine, b = kHeaderLine;
    // Blank lines are enough here, since each one makes a movement.
    for (int i = 0; i < 15000; ++i) a += "\r\n";
    for (int i = 0; i < 6000; ++i) b += "\r\n";
    WriteFile(folder + "A.txt", a);
    WriteFile(folder + "B.txt", b);
    FakeHost host;
    auto s = Import(host, folder);
    EXPECT_EQ(s->table.count(), 21000u);
    // The number shown counts movements from 0 over all files. Number 20000 is therefore the
    // 5001st data line of B.txt, after the 15000 of A.txt.
    const std::vector<std::string> expected = {
        "Загрузка 1 пакета: \"A.txt\"", "Загрузка 1 пакета: \"A.txt\" строка №0",
        "Загрузка 1 пакета: \"A.txt\" строка №10000", "Загрузка 2 пакета: \"B.txt\"",
        "Загрузка 2 пакета: \"B.txt\" строка №20000", "Импортировано: 21000 движений",
    };
    EXPECT_EQ(host.statuses, expected);
}

// What a failed import must leave: the caller's store exactly as before, and a message naming the place.
TEST(Packages, FailedImportLeavesTheStoreAsItWas) {
    struct Case {
        const char* name;
        // Runs after A.txt has been imported once and adds the files that make the second import
        // fail.
        std::function<void(const std::string& folder)> write;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"VAT that is no whole number",
         [](const std::string& f) {
             WriteFile(f + "Z.txt", kHeaderLine + PackageLine({}) + "\r\n" + PackageLine({{42, "20,5"}}) + "\r\n");
         },
         "Ошибка в файле \"Z.txt\", строка 3, колонка 42: \"20,5\" не является целым числом (ставка НДС)"},
        {"empty VAT", [](const std::string& f) { WriteFile(f + "Z.txt", kHeaderLine + PackageLine({{42, ""}})); },
         "Ошибка в файле \"Z.txt\", строка 2, колонка 42: \"\" не является целым числом (ставка НДС)"},
        {"a full dictionary",
         [](const std::string& f) {
             std::string text = kHeaderLine;
             // A.txt brought the empty text already: the 256th new name here is one too many.
             for (int i = 0; i < 256; ++i) text += PackageLine({{17, "firm " + std::to_string(i)}}) + "\r\n";
             WriteFile(f + "Z.txt", text);
         },
         "Ошибка в файле \"Z.txt\", строка 257, колонка 17: Малый справочник №17 переполнен: в нем не может быть "
         "больше 256 разных значений"},
        {"more lines than the table holds",
         [](const std::string& f) {
             WriteFile(f + "Y.txt", kHeaderLine + std::string(1'500'000, '\n'));
             WriteFile(f + "Z.txt", kHeaderLine + std::string(500'000, '\n'));
         },
         "Ошибка в файле \"Z.txt\", строка 500001: в пакетах больше 2000000 строк данных, столько движений "
         "таблица не вмещает"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        WriteFile(folder + "A.txt", kHeaderLine + PackageLine({{9, "Реализация"}, {86, "1"}}) + "\r\n");
        FakeHost host;
        auto store = Import(host, folder);
        // The state before the failure: the address of the store, a copy of its only record and
        // the size of every dictionary.
        Store* before = store.get();
        const TMovement record = store->table[0];
        std::vector<uint32_t> counts;
        for (int n = 1; n <= Dictionaries::kSmallCount; ++n) counts.push_back(store->dict.small(n).count());
        for (int n = 1; n <= Dictionaries::kLargeCount; ++n) counts.push_back(store->dict.large(n).count());
        c.write(folder);
        try {
            // Reads the whole folder again, A.txt included, so the import has already taken in
            // good lines when it fails.
            DBLoadFromTxtFiles(host, folder, store);
            ADD_FAILURE() << "no error";
        } catch (const RunError& e) {
            // The error carries its message twice: text needs the conversion to UTF-8, what() is
            // in UTF-8 already.
            EXPECT_EQ(U(e.text), c.message);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The very same object must still be there; an equal new one would leave pointers held by
        // others dangling.
        ASSERT_EQ(store.get(), before);
        ASSERT_EQ(store->table.count(), 1u);
        EXPECT_EQ(std::memcmp(&store->table[0], &record, sizeof record), 0);
        std::vector<uint32_t> after;
        for (int n = 1; n <= Dictionaries::kSmallCount; ++n) after.push_back(store->dict.small(n).count());
        for (int n = 1; n <= Dictionaries::kLargeCount; ++n) after.push_back(store->dict.large(n).count());
        EXPECT_EQ(after, counts);
        // Equal counts alone would not show a replaced text, so one code is read back as well.
        EXPECT_EQ(SmallText(*store, 9, 0), "Реализация");
    }
}

// The other side of the limit tested above: 2,000,000 data lines fit, one more is an error.
TEST(Packages, ExactlyTheCapacityIsAccepted) {
    const std::string folder = FreshFolder();
    WriteFile(folder + "A.txt", kHeaderLine + std::string(MovementTable::kCapacity, '\n'));
    FakeHost host;
    auto s = Import(host, folder);
    EXPECT_EQ(s->table.count(), MovementTable::kCapacity);
    EXPECT_EQ(host.lastStatus(), "Импортировано: 2000000 движений");
}

TEST(Packages, AVeryLongLineIsReadWhole) {
    const std::string folder = FreshFolder();
    const std::string longName((1 << 20) - 1000, 'x');  // longer than one read of the file, within a line's bound
    WriteFile(folder + "A.txt", kHeaderLine + PackageLine({{40, longName}}) + "\r\n" + PackageLine({{40, "y"}}));
    FakeHost host;
    auto s = Import(host, folder);
    // The short second line shows that reading goes on at the right place after the long one.
    ASSERT_EQ(s->table.count(), 2u);
    EXPECT_EQ(s->dict.LargeText(5, s->table[0].T).size(), longName.size());
    EXPECT_EQ(LargeText(*s, 5, s->table[1].T), "y");
}

// Codes follow the order of first appearance, so two imports of one folder into separate stores
// must give the same bytes.
TEST(Packages, ReimportGivesTheSameCodes) {
    const std::string folder = FreshFolder();
    std::string text = kHeaderLine;
    for (int i = 0; i < 50; ++i)
        text += PackageLine({{32, "k" + std::to_string(i % 7)}, {40, "t" + std::to_string(i % 13)}}) + "\r\n";
    WriteFile(folder + "A.txt", text);
    FakeHost host;
    auto first = Import(host, folder);
    auto second = Import(host, folder);
    ASSERT_EQ(first->table.count(), second->table.count());
    EXPECT_EQ(std::memcmp(first->table.data(), second->table.data(), first->table.count() * sizeof(TMovement)), 0);
}

// A contract term (column 56) that the 16-bit field "ДоговорДней" of the data set cannot hold, even rounded
// half to even, is kept in its movement as read; one message names the first such line and the count.
TEST(Packages, ContractTermsOutsideTheDataSetFieldAreKeptAndReportedOnce) {
    struct Row {
        const char* text;
        float value;
        // Decided after rounding half to even: 32767.5 goes up to 32768 and is out, while -32768.5
        // goes to -32768 and still fits.
        bool fits;
    } rows[] = {
        {"32767", 32767, true},        {"-32768", -32768, true},     {"32767,4", 32767.4f, true},
        {"32767,5", 32767.5f, false},  {"-32768,5", -32768.5f, true}, {"40000", 40000, false},
        {"", 0, true},                 {"-1E6", -1e6f, false},       {"30", 30, true},
    };
    const std::string folder = FreshFolder();
    std::string text = kHeaderLine;
    for (const Row& r : rows) text += PackageLine({{56, r.text}}) + "\r\n";
    WriteFile(folder + "A.txt", text);
    FakeHost host;
    auto s = Import(host, folder);
    ASSERT_EQ(s->table.count(), std::size(rows));
    // The terms that do not fit must be in the record too, unrounded and not cut to the limit.
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(float(s->table[i].DGD), rows[i].value) << rows[i].text;
    const auto outside = std::count_if(std::begin(rows), std::end(rows), [](const Row& r) { return !r.fits; });
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "Срок договора вне пределов от -32768 до 32767 дней: файл \"A.txt\", строка 5, колонка 56, "
              "значение \"32767,5\".\rТаких строк: " + std::to_string(outside) + ". Строки загружены со сроком как есть; в поле "
              "\"ДоговорДней\" отчета у них будет 0.");
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(host.lastStatus(), "Импортировано: 9 движений");
}

// A store cleared in place after an import that failed half-way (found by the fuzzer): the records that
// import wrote are zero again for the next one, whose unread lines stay all zero.
TEST(Packages, ImportIntoAStoreAfterAFailedImportLeavesNoOldRecord) {
    // Two good lines fill records 0 and 1 before the bad VAT of the third ends the import.
    const std::string failing = kHeaderLine + PackageLine({{40, "goods 1"}}) + "\r\n" +
                                PackageLine({{40, "goods 2"}}) + "\r\n" + PackageLine({{42, "x"}}) + "\r\n";
    // The first two lines are not read, one for its one-character first column and one because it
    // is blank. They fall on the two records that the failed import had filled.
    const std::string unread = kHeaderLine + "1\t\r\n\r\n" + PackageLine({{40, "goods 3"}}) + "\r\n";
    FakeHost host;
    Store store;
    // LoadPackageTexts works directly in the store it is given, so a failure can leave records
    // behind, unlike DBLoadFromTxtFiles, which must keep the caller's store unchanged.
    EXPECT_THROW(LoadPackageTexts(host, {{"A.txt", failing}}, store), RunError);
    LoadPackageTexts(host, {{"A.txt", unread}}, store);
    ASSERT_EQ(store.table.count(), 3u);
    EXPECT_TRUE(AllZero(store.table[0]));
    EXPECT_TRUE(AllZero(store.table[1]));
    EXPECT_EQ(LargeText(store, 5, store.table[2].T), "goods 3");
    // The goods of the failed import are gone from the dictionary, and the unread lines have not
    // added an empty text to it.
    EXPECT_EQ(store.dict.large(5).count(), 1u);
}

}  // namespace
}  // namespace kv
