// The import in pieces on several threads against the import on one: the same folders, cut into pieces
// from one byte to several megabytes, give the same movements, the same dictionaries with the same codes,
// the same status texts, log lines and messages in the same order, and the same error at the same file,
// line and column.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "package_fixture.h"
#include "store/error.h"
#include "tools/generator.h"

namespace kv {
namespace {

using test::FakeHost;
using test::FreshFolder;
using test::kHeaderLine;
using test::PackageLine;
using test::ReadFile;
using test::WriteFile;

// Everything an import leaves that a user or a later stage can see.
struct Outcome {
    // Raw record bytes, so that a difference in any field shows, also in one that no test names.
    std::string movements;                              // the table's bytes
    std::vector<std::vector<std::string>> dictionaries;  // texts in code order: small 1-87, large 1-9
    std::vector<std::string> statuses, logLines, messages;
    // Stays empty when the import succeeds, so comparing it also compares success with failure.
    std::string error;
};

// Each run gets its own host and store, so nothing of an earlier plan can leak into the outcome. A
// RunError becomes part of the outcome instead of ending the test, because failing folders are
// compared as well.
Outcome ImportWith(const std::string& folder, const ImportPlan& plan) {
    FakeHost host;
    auto store = std::make_unique<Store>();
    Outcome out;
    try {
        DBLoadFromTxtFiles(host, folder, store, plan);
    } catch (const RunError& e) {
        out.error = U(e.text);
    }
    // After a failed import the caller's store is expected to be as it was, here empty, so for
    // failing cases the error, statuses, log lines and messages carry the comparison.
    out.movements.assign(reinterpret_cast<const char*>(store->table.data()), store->table.count() * sizeof(TMovement));
    // The index in the list is the code, so two equal lists mean the same texts under the same
    // codes, not just the same set of texts.
    auto texts = [&](const Dictionary& d) {
        std::vector<std::string> list;
        for (uint32_t c = 0; c < d.count(); ++c) list.push_back(d.entry(c).Text);
        out.dictionaries.push_back(std::move(list));
    };
    // Both kinds go into one list, small ones first: with 87 small dictionaries, large dictionary
    // 5 stands at index 87 + 4 = 91.
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) texts(store->dict.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) texts(store->dict.large(n));
    out.statuses = host.statuses;
    out.logLines = host.logLines;
    for (const auto& m : host.messages) out.messages.push_back(m.caption + "|" + m.text);
    return out;
}

// The first argument is the reference run. The texts are compared before the records, since a
// wrong message or dictionary usually tells more than a differing byte.
void ExpectSame(const Outcome& one, const Outcome& many) {
    EXPECT_EQ(many.error, one.error);
    EXPECT_EQ(many.statuses, one.statuses);
    EXPECT_EQ(many.logLines, one.logLines);
    EXPECT_EQ(many.messages, one.messages);
    EXPECT_EQ(many.dictionaries, one.dictionaries);
    // Must end the function on a mismatch: the loop below takes its bounds from one and would read
    // past a shorter many.
    ASSERT_EQ(many.movements.size(), one.movements.size());
    for (size_t r = 0; r < one.movements.size() / sizeof(TMovement); ++r) {
        const std::string_view a(one.movements.data() + r * sizeof(TMovement), sizeof(TMovement));
        const std::string_view b(many.movements.data() + r * sizeof(TMovement), sizeof(TMovement));
        // Only the first differing record is reported; one shifted code or lost line would
        // otherwise fill the output with failures.
        if (a != b) {
            ADD_FAILURE() << "movement " << r << " differs";
            return;
        }
    }
}

std::string Lines(const std::vector<std::string>& lines, const char* end = "\r\n") {
    std::string text = kHeaderLine;
    for (const std::string& line : lines) text += line + end;
    return text;
}

// Package lines that name many things, each name met first somewhere else, in several files.
// Every line also holds the fixed columns given.
std::vector<std::string> NameLines(int count, uint32_t seed, int firms, std::map<int, std::string> fixed = {}) {
    // The fixed seed gives the same lines in every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        auto pick = [&](int n) { return std::to_string(random() % static_cast<uint32_t>(n)); };
        std::map<int, std::string> columns = fixed;
        // insert keeps the keys already there, so a fixed column wins over the drawn one. Columns
        // 9 and 15 share a dictionary, as do 52 and 57; their ranges overlap but differ, so "тип
        // 12" and "тип 13" can come only from column 15.
        columns.insert({{9, "тип " + pick(12)},
                        {15, "тип " + pick(14)},
                        {17, "фирма " + pick(firms)},
                        {32, "контрагент " + pick(900)},
                        {40, "товар " + pick(3000)},
                        {52, "имя " + pick(20)},
                        {57, "имя " + pick(25)},
                        {81, pick(700)},
                        {84, pick(2500)},
                        {86, pick(100000)},
                        {46, pick(50) + "," + pick(1000)}});
        lines.push_back(PackageLine(columns));
    }
    return lines;
}

// The name is more than a label: TheFailingCasesFailWhereExpected looks up the expected error by
// it.
struct Case {
    const char* name;
    std::function<void(const std::string& folder)> write;
    size_t smallestPiece;  // pieces below this many bytes would take too long here
};

// Every shape of line and file that the reader treats specially, and every failure, over several files.
const std::vector<Case>& Cases() {
    // Both tests below walk this one list, so a case added here is compared across all plans and
    // also checked for its error.
    static const std::vector<Case> cases = {
        {"line ends, blank lines, a CR alone, short and empty lines, odd files",
         [](const std::string& f) {
             // The line of 40 columns ends before the VAT column 42. An empty VAT is an error, but
             // this case must import without one, so a line that stops early has to be told apart
             // from one with an empty column.
             WriteFile(f + "A.txt", "header\n" + PackageLine({{9, "x1"}}) + "\n\n\n" + PackageLine({{9, "x\r2"}}) +
                                        "\r\r\n" + "\r\n" + "1\t2\t3\t\r\n" + "no tabs at all\n" + "\t\t\t\n" +
                                        PackageLine({{9, "x3"}}, 40) + "\n" + PackageLine({{9, "last"}}));
             // A1.txt and A2.txt share the first letter, so the keys 7 and 8 of both files must
             // meet in the same codes, though another piece may see them first.
             WriteFile(f + "A1.txt", Lines({PackageLine({{81, "7"}, {84, "7"}}), PackageLine({{81, "8"}})}));
             WriteFile(f + "A2.txt", Lines({PackageLine({{81, "8"}, {84, "7"}}), "", PackageLine({{81, "7"}})}, "\n"));
             WriteFile(f + "B.txt", "");
             WriteFile(f + "C.txt", "only a header");
             WriteFile(f + "D.txt", "only a header\r\n");
             WriteFile(f + "F.txt", Lines({PackageLine({{9, "x1"}, {17, "firm"}})}) + "\r");
         },
         1},
        {"bad dates and numbers between good lines",
         [](const std::string& f) {
             std::vector<std::string> lines;
             for (int i = 0; i < 40; ++i) {
                 std::map<int, std::string> cols{{32, "k" + std::to_string(i % 5)}};
                 if (i % 7 == 3) cols[1] = "32.13.2008";
                 if (i % 5 == 1) cols[12] = "99.99.9999";
                 if (i % 6 == 2) cols[14] = ". .";
                 if (i % 4 == 0) cols[46] = "1 234,5";
                 // The different steps make faults coincide: i = 32 has a bad date in column 14
                 // and bad numbers in columns 46 and 49, so the order within a line is compared as
                 // well.
                 if (i % 9 == 5) cols[49] = "x" + std::to_string(i);
                 lines.push_back(PackageLine(cols));
             }
             WriteFile(f + "A.txt", Lines(lines));
             WriteFile(f + "B.txt", Lines(std::vector<std::string>(lines.rbegin(), lines.rend())));
         },
         1},
        {"names met first by different threads",
         [](const std::string& f) {
             // 200 possible firms stay below the 256 values of a small dictionary, so this case
             // tests the order of codes without running into the limit.
             WriteFile(f + "A.txt", Lines(NameLines(1500, 1, 200)));
             WriteFile(f + "A1.txt", Lines(NameLines(700, 2, 200)));
             WriteFile(f + "B.txt", Lines(NameLines(900, 3, 200)));
         },
         50},
        {"a dictionary that fills up in the second file",
         [](const std::string& f) {
             // every line also has a bad number after the firm, whose message must not come once the firm
             // does not fit
             WriteFile(f + "A.txt", Lines(NameLines(600, 4, 150)));
             // The first file can bring at most 150 firms; only the 400 possible ones here can
             // pass the limit of 256.
             WriteFile(f + "B.txt", Lines(NameLines(1500, 5, 400, {{53, "1 2"}})));
         },
         50},
        {"a dictionary that fills up through its second column",
         [](const std::string& f) {
             // one name first, then two new ones a line: the 257th is the one of column 15 on line 130
             std::vector<std::string> lines = {PackageLine({{9, "первый"}, {15, "первый"}})};
             for (int i = 0; i < 200; ++i)
                 lines.push_back(PackageLine({{9, "тип " + std::to_string(i)}, {15, "осн " + std::to_string(i)}}));
             WriteFile(f + "A.txt", Lines(lines));
         },
         1},
        {"a VAT column that is no number after bad numbers",
         [](const std::string& f) {
             std::vector<std::string> lines = NameLines(300, 6, 30);
             lines[250] = PackageLine({{46, "bad"}, {42, "2,5"}, {47, "also bad"}});
             // Another thread may read this line before the error of the line above is known. Its
             // message must still not appear, because an import on one thread never gets past the
             // error.
             lines[251] = PackageLine({{46, "after"}});
             WriteFile(f + "A.txt", Lines(NameLines(200, 7, 30)));
             WriteFile(f + "B.txt", Lines(lines));
         },
         1},
        {"contract terms the field cannot hold, the first in a later piece and file",
         [](const std::string& f) {
             std::vector<std::string> lines = NameLines(400, 8, 40);
             for (int i : {150, 151, 390}) lines[static_cast<size_t>(i)] = PackageLine({{56, std::to_string(40000 + i)}});
             lines[200] = PackageLine({{56, "32767,4"}});  // rounded it fits
             WriteFile(f + "A.txt", Lines(NameLines(300, 9, 40)));
             WriteFile(f + "B.txt", Lines(lines));
             WriteFile(f + "C.txt", Lines({PackageLine({{56, "-99999"}})}));
         },
         1},
        {"more lines than the table holds",
         [](const std::string& f) {
             WriteFile(f + "Y.txt", kHeaderLine + std::string(1'500'000, '\n'));
             WriteFile(f + "Z.txt", kHeaderLine + PackageLine({{9, "x"}}) + "\n" + std::string(500'000, '\n'));
         },
         size_t{1} << 16},
        {"a generated company",
         [](const std::string& f) { gen::Generate(f, 8000, 5); },
         200},
    };
    return cases;
}

TEST(PackagePieces, SameAsOneThreadForEveryCutAndThreadCount) {
    // Pieces of 1 and 7 bytes cut within columns and between CR and LF; the larger ones leave
    // whole lines inside a piece.
    const std::vector<ImportPlan> plans = {{2, 1},     {3, 7},         {4, 100},   {2, 997},
                                           {5, 4096},  {8, 1 << 16},   {15, 1 << 20}, {4, kDefaultPieceBytes}};
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        c.write(folder);
        // The reference is made once per case; the plans then read the same unchanged folder.
        const Outcome one = ImportWith(folder, {1, kDefaultPieceBytes});
        for (const ImportPlan& plan : plans) {
            // A case with a limit of 50 skips the plans of 1 and 7 bytes and starts with the one
            // of 100.
            if (plan.pieceBytes < c.smallestPiece) continue;
            SCOPED_TRACE(std::to_string(plan.threads) + " threads, pieces of " + std::to_string(plan.pieceBytes));
            ExpectSame(one, ImportWith(folder, plan));
        }
    }
}

// The failures of the cases above are the ones meant, so that the comparison covers each of them.
TEST(PackagePieces, TheFailingCasesFailWhereExpected) {
    // Only a part of each message is given and searched for. A case whose name is not a key here
    // must import without an error, so renaming a case means renaming its key.
    const std::map<std::string, std::string> expected = {
        {"a dictionary that fills up in the second file",
         "Малый справочник №17 переполнен: в нем не может быть больше 256 разных значений"},
        {"a dictionary that fills up through its second column",
         "строка 130, колонка 15: Малый справочник №9 переполнен"},
        {"a VAT column that is no number after bad numbers",
         "Ошибка в файле \"B.txt\", строка 252, колонка 42: \"2,5\""},
        {"more lines than the table holds", "Ошибка в файле \"Z.txt\", строка 500002: в пакетах больше 2000000"},
    };
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string folder = FreshFolder();
        c.write(folder);
        // Gives 333 bytes for the small cases and 65,536 for the one that overfills the table.
        const Outcome many = ImportWith(folder, {4, std::max<size_t>(c.smallestPiece, 333)});
        const auto it = expected.find(c.name);
        if (it == expected.end())
            EXPECT_EQ(many.error, "");
        else
            EXPECT_NE(many.error.find(it->second), std::string::npos) << many.error;
        if (std::string(c.name).rfind("contract terms", 0) == 0) {
            ASSERT_EQ(many.messages.size(), 1u);
            EXPECT_NE(many.messages[0].find("файл \"B.txt\", строка 152, колонка 56, значение \"40150\".\rТаких строк: 4."),
                      std::string::npos)
                << many.messages[0];
        }
    }
}

}  // namespace
}  // namespace kv
