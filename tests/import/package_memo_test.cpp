// The parser's shortcuts for names (the text of the line before, the per-column memo) against a plain
// model: over a package several read buffers long, every name gets the code of its first appearance and
// every record holds the text and number of its own line, whatever the run lengths, text lengths, CRs
// inside lines and refills of the buffer.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/import/package_fixture.h"

namespace kv::test {
namespace {

// A name of the given length made of the index, so that texts of one length differ only near the end.
std::string Name(int index, size_t length) {
    std::string text = std::to_string(index);
    while (text.size() < length) text.insert(text.begin(), 'n');
    return text;
}

TEST(PackageMemo, CodesAndTextsOverManyBuffers) {
    const std::string folder = FreshFolder();
    std::mt19937 rng(42);
    std::vector<std::string> goods;  // lengths 1 to 70: inline and longer memo texts, short and long compares
    for (int i = 0; i < 400; ++i) goods.push_back(Name(i, 1 + static_cast<size_t>(rng() % 70)));
    const std::vector<std::string> firms = {"", "F", "Фирма", "Фирма 2", std::string(30, 'f')};

    struct Line {
        std::string good, firm, quantity;
    };
    std::vector<Line> lines;
    std::string text = kHeaderLine;
    size_t firm = 0;
    while (text.size() < (size_t{3} << 20)) {  // several refills of the read buffer
        if (rng() % 5 == 0) firm = rng() % firms.size();  // runs of equal firms
        Line line{goods[rng() % (rng() % 4 == 0 ? goods.size() : 20)], firms[firm], ""};
        const int whole = static_cast<int>(rng() % 100000);
        const int cents = static_cast<int>(rng() % 100);
        line.quantity = std::to_string(whole) + "," + std::to_string(cents);
        std::string row = PackageLine({{17, line.firm}, {40, line.good}, {46, line.quantity}});
        if (rng() % 50 == 0) {  // a CR is dropped from the line, wherever it stands
            const size_t middle = row.size() / 2;
            row = row.substr(0, middle) + '\r' + row.substr(middle);
        }
        text += row + "\r\n";
        lines.push_back(line);
    }
    WriteFile(folder + "A.txt", text);

    FakeHost host;
    std::unique_ptr<Store> store;
    DBLoadFromTxtFiles(host, folder, store);
    ASSERT_EQ(store->table.count(), lines.size());
    EXPECT_TRUE(host.messages.empty());

    std::map<std::string, uint32_t> goodCodes, firmCodes;  // first appearance, in line order
    for (size_t m = 0; m < lines.size(); ++m) {
        const Line& line = lines[m];
        const TMovement& rec = store->table[m];
        const uint32_t good = goodCodes.try_emplace(W(line.good), static_cast<uint32_t>(goodCodes.size())).first->second;
        const uint32_t firmCode =
            firmCodes.try_emplace(W(line.firm), static_cast<uint32_t>(firmCodes.size())).first->second;
        ASSERT_EQ(rec.T, good) << "line " << m;
        ASSERT_EQ(rec.F, firmCode) << "line " << m;
        ASSERT_EQ(store->dict.LargeText(5, rec.T), W(line.good)) << "line " << m;
        ASSERT_EQ(rec.KS1, StrToNum(host, line.quantity)) << "line " << m;
    }
    EXPECT_EQ(store->dict.large(5).count(), goodCodes.size());
    EXPECT_EQ(store->dict.small(17).count(), firmCodes.size());
}

TEST(PackageMemo, AlternatingNamesInLinesOfOneLength) {
    // Lines of one length put the same column of a later line where the line before stood once the buffer
    // is refilled; with two alternating names, a text of the line before kept across a refill would give
    // a line the other name's code. Several lengths, so that some refill lands on each phase.
    for (size_t pad = 0; pad < 8; ++pad) {
        SCOPED_TRACE(pad);
        const std::string folder = FreshFolder();
        std::string text = kHeaderLine;
        const size_t lines = 12000;
        for (size_t m = 0; m < lines; ++m)
            text += PackageLine({{3, std::string(pad + 1, 'p')}, {17, m % 2 ? "Фирма Б" : "Фирма А"},
                                 {40, m % 2 ? "Товар Б" : "Товар А"}}) +
                    "\r\n";
        WriteFile(folder + "A.txt", text);
        FakeHost host;
        std::unique_ptr<Store> store;
        DBLoadFromTxtFiles(host, folder, store);
        ASSERT_EQ(store->table.count(), lines);
        for (size_t m = 0; m < lines; ++m) {
            ASSERT_EQ(store->table[m].F, m % 2) << "line " << m;
            ASSERT_EQ(store->table[m].T, m % 2) << "line " << m;
        }
    }
}

}  // namespace
}  // namespace kv::test
