// The dictionary file read piece by piece: the pieces never change what is read, and entries past a
// dictionary's capacity and texts past the limit are left out.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "store/dictfile.h"
#include "store/storefiles.h"
#include "support/fake_host.h"
#include "support/test_files.h"

namespace kv {
namespace {

using test::FakeHost;
using test::FreshFolder;
using test::WriteFile;

// Every dictionary holds the same texts under the same codes.
void ExpectSame(const Dictionaries& a, const Dictionaries& b, const std::string& label) {
    // An ASSERT inside the lambda returns from the lambda alone, so after one dictionary differs
    // the others are still compared. The counts go first because one count bounds the loop over
    // the codes of both.
    auto same = [&](const Dictionary& x, const Dictionary& y) {
        ASSERT_EQ(x.count(), y.count()) << label << ": " << static_cast<char>(x.kind()) << x.number();
        for (uint32_t c = 0; c < x.count(); ++c) ASSERT_EQ(x.text(c), y.text(c)) << label << ": code " << c;
    };
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) same(a.small(n), b.small(n));
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) same(a.large(n), b.large(n));
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n) same(a.reserved(n), b.reserved(n));
}

// Feeds the text in pieces whose sizes are taken from the list in turn, over and over; an empty
// list means one piece with everything. With {5} a text of 12 bytes goes in as 5, 5 and 2. The
// sizes must be positive, since a list of zeros would never advance.
void Read(Dictionaries& dict, std::string_view text, const std::vector<size_t>& pieces) {
    DictionaryFileReader reader(dict);
    size_t at = 0;
    for (size_t i = 0; at < text.size(); ++i) {
        const size_t n = pieces.empty() ? text.size() : std::min(pieces[i % pieces.size()], text.size() - at);
        reader.feed(text.substr(at, n));
        at += n;
    }
    // A text may stop without a line end, as "B17\tfirm" does, so the reader has to be told that
    // nothing more comes.
    reader.finish();
}

// The text read in one piece is the reference: no expected entries are spelled out, only that each
// split gives the same result.
TEST(DictionaryFile, PiecesOfAnySizeReadAsTheWholeText) {
    const std::string longText(100000, 'x');
    const std::string texts[] = {
        "B9\tzero\r\n\r\nB9\r\nB9\t\r\nB9 no tab\r\nBx\tbad\r\nB9\ttwo\twith tab\r\nB88\tout\r\nW9\tA1\nW9\tA2\r\n"
        "L2\treserved\r\nZ5\tunknown\r\nB17\tfirm",
        "B1\ta\rb\r\n\r\r\nB1\t\r\r\nW3\t" + longText + "\r\nW3\tafter\r\n",
        "W5\tone\r\nB1\tx\r\nW5\tagain: the index starts at 0\r\nB1\r\n\tx\r\n",
        "\r\n\n\nB2\tlast line ends with a CR\r",
    };
    // The fixed seed gives the same splits in every run.
    std::mt19937 rng(16);
    for (const std::string& text : texts) {
        Dictionaries whole;
        Read(whole, text, {});
        // Pieces of 1 byte part every CR from its LF; the last size leaves a single byte for the
        // second piece.
        std::vector<std::vector<size_t>> splits = {{1}, {2}, {3}, {7}, {1000}, {text.size() - 1}};
        for (int r = 0; r < 20; ++r) {
            std::vector<size_t> random;
            // From 1 to 40, so no piece is empty.
            for (int i = 0; i < 50; ++i) random.push_back(1 + rng() % 40);
            splits.push_back(random);
        }
        for (const auto& split : splits) {
            Dictionaries pieces;
            Read(pieces, text, split);
            ExpectSame(whole, pieces, text.substr(0, 20) + ", pieces of " + std::to_string(split[0]));
        }
    }
}

TEST(DictionaryFile, EntriesPastTheCapacityAreLeftOut) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "B1\tname " + std::to_string(i) + "\r\n";
    text += "W1\tfirst\r\nW1\tsecond\r\n";
    Dictionaries dict;
    DictionaryFileReader reader(dict);
    reader.feed(text);
    reader.finish();
    // Of the 300 lines the first 256 take codes 0 to 255, the last of them "name 255"; the other
    // 300 - 256 = 44 are only counted.
    ASSERT_EQ(dict.small(1).count(), 256u);
    EXPECT_EQ(dict.small(1).text(255), "name 255");
    EXPECT_EQ(dict.large(1).count(), 2u);  // the lines after are read on
    EXPECT_EQ(reader.linesOverCapacity(), 44u);
    EXPECT_EQ(reader.firstKeyOverCapacity(), "B1");
    EXPECT_FALSE(reader.overTextLimit());
}

// The load says which dictionary had more lines than it holds, and goes on.
TEST(DictionaryFile, TheLoadReportsLinesPastTheCapacity) {
    const std::string folder = FreshFolder();
    WriteFile(folder + kMovementFile, std::string(sizeof(TMovement), '\0'));
    std::string text;
    for (int i = 0; i < 65540; ++i) text += "W4\tk" + std::to_string(i) + "\r\n";
    WriteFile(folder + kDictionaryFile, text + "B9\tafter\r\n");
    FakeHost host;
    Store loaded;
    // 65540 - 65536 = 4 lines are left out, yet the load succeeds, with one message for all four.
    ASSERT_TRUE(DBLoadStage(host, folder, loaded));
    EXPECT_EQ(loaded.dict.large(4).count(), 65536u);
    EXPECT_EQ(loaded.dict.small(9).text(0), "after");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "В файле \"KvDI.wbz\" у словаря W4 больше записей, чем в нем помещается "
                                     "(65536); не загружено лишних записей: 4.");
    EXPECT_EQ(host.messages[0].caption, "Ошибка файла");
}

// The texts alone count toward the limit: each line brings 1 MiB of text plus 5 bytes of key, tab
// and line end, and still exactly limit / 1 MiB lines fit. The loop feeds one line more to pass
// the limit; after that even a short line for another dictionary is dropped.
TEST(DictionaryFile, NothingPastTheTextLimitIsRead) {
    const std::string text = "W5\t" + std::string(1 << 20, 't') + "\r\n";
    Dictionaries dict;
    DictionaryFileReader reader(dict);
    for (uint64_t i = 0; i < (kDictionaryTextLimit >> 20) + 1; ++i) reader.feed(text);
    reader.feed("B1\tafter the limit\r\n");
    reader.finish();
    EXPECT_EQ(dict.large(5).count(), kDictionaryTextLimit >> 20);
    EXPECT_EQ(dict.small(1).count(), 0u);
    EXPECT_TRUE(reader.overTextLimit());
}

// The file written for a store always reads back: its texts are within the limit.
TEST(DictionaryFile, TheWrittenTextReadsBack) {
    Dictionaries dict;
    dict.SmallDictCode(9, "Реализация");
    dict.SmallDictCode(9, "");
    dict.LargeDictCode(9, "A1");
    dict.reserved(2).setEntry(0, "r");
    const std::string text = DictionaryFileText(dict);
    EXPECT_EQ(text, "B9\tРеализация\r\nB9\t\r\nW9\tA1\r\nL2\tr\r\n");
    // Keys, tabs and line ends are not counted: beside the first text, the empty one adds 0, "A1"
    // adds 2 and "r" adds 1.
    EXPECT_EQ(DictionaryTextBytes(dict), std::string("Реализация").size() + 3);
    Dictionaries again;
    Read(again, text, {5});
    ExpectSame(dict, again, "written");
}

}  // namespace
}  // namespace kv
