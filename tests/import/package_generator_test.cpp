// The generated company packages: determinism, their shape, and the import, save and reload round trip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>

#include "package_fixture.h"
#include "store/storefiles.h"
#include "tools/generator.h"

namespace kv {
namespace {

using test::FakeHost;
using test::FreshFolder;
using test::ReadFile;

// The seed alone decides the content: seed 7 run twice must give equal files, and seed 8 must
// change both of them. The 3000 lines are split 70 to 30, so 2100 go to "A.txt" and 900 to
// "B.txt".
TEST(Generator, SameSeedSameBytesOtherSeedOtherBytes) {
    const std::string folder = FreshFolder();
    const auto one = gen::Generate(folder + "one", 3000, 7);
    const auto two = gen::Generate(folder + "two", 3000, 7);
    gen::Generate(folder + "other", 3000, 8);
    EXPECT_EQ(one.linesA + one.linesB, 3000u);
    EXPECT_EQ(one.linesA, 2100u);
    EXPECT_EQ(one.bytes, two.bytes);
    for (const char* name : {"/A.txt", "/B.txt"}) {
        const std::string a = ReadFile(folder + "one" + name);
        EXPECT_EQ(a, ReadFile(folder + "two" + name)) << name;
        EXPECT_NE(a, ReadFile(folder + "other" + name)) << name;
    }
}

TEST(Generator, LinesHave87TabEndedColumnsAndCrLf) {
    const std::string folder = FreshFolder();
    gen::Generate(folder, 2000, 1);
    for (const char* name : {"A.txt", "B.txt"}) {
        const std::string text = ReadFile(folder + name);
        size_t lines = 0, pos = 0;
        while (pos < text.size()) {
            const size_t end = text.find("\r\n", pos);
            // Must stop the test: with npos, end + 2 would wrap round to 1 and the loop would
            // never finish. It also makes the last line end in CR LF like the others.
            ASSERT_NE(end, std::string::npos);
            const std::string_view line(text.data() + pos, end - pos);
            // Checked before back(), since an empty line has no tabs and fails here. 87 tabs with
            // the last one at the end mean that no text follows column 87.
            ASSERT_EQ(std::count(line.begin(), line.end(), '\t'), 87) << name << " line " << lines;
            ASSERT_EQ(line.back(), '\t');
            // The search above splits at CR LF only, so a lone LF would stay inside a line and is
            // caught here.
            ASSERT_EQ(line.find('\n'), std::string_view::npos);
            ++lines;
            pos = end + 2;
        }
        // 2000 lines give 1400 and 600; the one added is the header, which passes the same column
        // checks as the records.
        EXPECT_EQ(lines, (name[0] == 'A' ? 1400u : 600u) + 1);
    }
}

TEST(Generator, ImportedCompanyHasWhatTheCalculationLooksFor) {
    const std::string folder = FreshFolder();
    gen::Generate(folder, 20000, 3);
    FakeHost host;
    auto store = std::make_unique<Store>();
    DBLoadFromTxtFiles(host, folder, store);
    ASSERT_EQ(store->table.count(), 20000u);
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(host.logLines.empty());
    // Taken after the import, because the import gets the unique_ptr by reference and may put
    // another Store in it.
    const Dictionaries& d = store->dict;
    for (const char* type : {"Реализация", "Отчет ККМ", "Возврат от покупателя", "Поступление ТМЦ", "Списание ТМЦ",
                             "Оприходование ТМЦ", "Возврат поставщику", "Поступление (доп. расходы по ТМЦ)",
                             "Ввод остатков ТМЦ"})
        EXPECT_GE(d.small(9).find(W(type)), 0) << type;
    EXPECT_GE(d.small(35).find(W("ТОВАРЫ В ПУТИ")), 0);
    EXPECT_GE(d.small(74).find("Robot"), 0);
    EXPECT_GE(d.small(74).find(W("ВНУТРИ")), 0);
    EXPECT_GE(d.small(85).find(W("Прочее")), 0);
    EXPECT_GE(d.small(85).find(W("Услуги")), 0);

    // Every additional-expense line names a receipt that was imported; dates span several years.
    const uint8_t expense = static_cast<uint8_t>(d.small(9).find(W("Поступление (доп. расходы по ТМЦ)")));
    const uint8_t receipt = static_cast<uint8_t>(d.small(9).find(W("Поступление ТМЦ")));
    std::set<std::string> receipts;
    std::set<int> years, vats;
    // A first pass gathers the receipt keys, so the second can check an expense line even if its
    // receipt stands later in the table.
    for (size_t i = 0; i < store->table.count(); ++i) {
        const TMovement& m = store->table[i];
        if (m.R1 == receipt) receipts.insert(std::string(m.DocKey.view()));
        years.insert(DecodeDate(m.DD).year);
        vats.insert(m.NDS);
        EXPECT_EQ(m.RecNo, static_cast<int32_t>(i));
        EXPECT_GT(m.DT, m.DD);
    }
    size_t expenses = 0;
    for (size_t i = 0; i < store->table.count(); ++i) {
        const TMovement& m = store->table[i];
        if (m.R1 != expense) continue;
        ++expenses;
        EXPECT_TRUE(receipts.count(std::string(m.BaseDocKey.view()))) << m.BaseDocKey.view();
        EXPECT_GT(m.SS1, 0);
    }
    // Keeps the loop above from passing merely because it met no expense lines.
    EXPECT_GT(expenses, 10u);
    // Equality of sets works both ways: each of the four years must occur, and no other may.
    EXPECT_EQ(years, (std::set<int>{2022, 2023, 2024, 2025}));
    EXPECT_EQ(vats, (std::set<int>{0, 10, 20}));
    EXPECT_LT(d.large(5).count(), 20000u);
    EXPECT_LT(d.large(4).count(), 5000u);
    // Records hold a small dictionary's code in one byte, as the casts above show, so 200 entries
    // stay well below the 256 possible codes.
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) EXPECT_LE(d.small(n).count(), 200u) << n;
}

TEST(Generator, ImportSaveReloadRoundTrip) {
    const std::string folder = FreshFolder();
    gen::Generate(folder, 30000, 11);
    FakeHost host;
    auto imported = std::make_unique<Store>();
    DBLoadFromTxtFiles(host, folder, imported);
    ASSERT_TRUE(DBSaveToWBZ(host, folder, *imported));
    Store loaded;
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    ASSERT_EQ(loaded.table.count(), imported->table.count());
    // Compares whole records as raw bytes, order and any padding included. The count check before
    // it keeps the length valid for both tables.
    EXPECT_EQ(std::memcmp(loaded.table.data(), imported->table.data(), loaded.table.count() * sizeof(TMovement)), 0);
    // A failed ASSERT leaves only this lambda, so the remaining dictionaries are still compared.
    // Texts are matched code by code, since records refer to them by code and a changed order
    // would alter their meaning.
    auto same = [](const Dictionary& a, const Dictionary& b) {
        ASSERT_EQ(a.count(), b.count()) << static_cast<char>(a.kind()) << a.number();
        for (uint32_t c = 0; c < a.count(); ++c) ASSERT_EQ(a.text(c), b.text(c));
        ASSERT_EQ(a.view(), b.view());
    };
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) same(imported->dict.small(n), loaded.dict.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) same(imported->dict.large(n), loaded.dict.large(n));
    // Looking for the line break together with the letter finds an L only at the start of a line,
    // not within a text.
    EXPECT_EQ(ReadFile(folder + "KvDI.wbz").find("\r\nL"), std::string::npos);
}

// The import of the packages' texts from memory gives the store of the import from the folder, also into a
// store that held a larger import before and is cleared in place.
TEST(Generator, ImportFromMemoryEqualsImportFromTheFolder) {
    const std::string folder = FreshFolder();
    FakeHost host;
    Store reused;
    gen::Generate(folder + "big", 4000, 21);
    const std::string bigA = ReadFile(folder + "big/A.txt");
    LoadPackageTexts(host, {{"A.txt", bigA}}, reused);
    // Only "A.txt" is loaded, 70% of 4000 lines. The zero check below relies on this 2800 as the
    // number of records once written.
    ASSERT_EQ(reused.table.count(), 2800u);

    gen::Generate(folder + "small", 1500, 22);
    // Starts null: the import itself creates the store that is read below.
    std::unique_ptr<Store> fromFolder;
    DBLoadFromTxtFiles(host, folder + "small/", fromFolder);
    const std::string a = ReadFile(folder + "small/A.txt"), b = ReadFile(folder + "small/B.txt");
    LoadPackageTexts(host, {{"A.txt", a}, {"B.txt", b}}, reused);
    ASSERT_EQ(reused.table.count(), fromFolder->table.count());
    EXPECT_EQ(std::memcmp(reused.table.data(), fromFolder->table.data(), reused.table.count() * sizeof(TMovement)), 0);
    // the records past the count that the larger import wrote are zero again, as a new table's
    const auto* past = reinterpret_cast<const unsigned char*>(reused.table.data() + reused.table.count());
    // With 1500 records now in the table, this covers the 1300 after them. The second import must
    // stay the smaller one, or the unsigned subtraction would wrap.
    EXPECT_TRUE(std::all_of(past, past + (2800 - reused.table.count()) * sizeof(TMovement),
                            [](unsigned char c) { return c == 0; }));
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) {
        // Entries left over from the larger import would show up here as a higher count, or below
        // as other texts under the same codes.
        ASSERT_EQ(reused.dict.small(n).count(), fromFolder->dict.small(n).count()) << n;
        for (uint32_t c = 0; c < reused.dict.small(n).count(); ++c)
            ASSERT_EQ(reused.dict.SmallText(n, c), fromFolder->dict.SmallText(n, c));
    }
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) {
        ASSERT_EQ(reused.dict.large(n).count(), fromFolder->dict.large(n).count()) << n;
        for (uint32_t c = 0; c < reused.dict.large(n).count(); ++c)
            ASSERT_EQ(reused.dict.LargeText(n, c), fromFolder->dict.LargeText(n, c));
    }
}

}  // namespace
}  // namespace kv
