#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "store/dict.h"
#include "store/text1251.h"

namespace kv {
namespace {

std::vector<std::string> viewTexts(const Dictionary& d) {
    std::vector<std::string> out;
    for (uint32_t c : d.view()) out.push_back(d.text(c));
    return out;
}

TEST(Dictionary, CodesFollowFirstAppearanceAndViewIsSorted) {
    Dictionaries dicts;
    EXPECT_EQ(dicts.SmallDictCode(9, "B"), 0);
    EXPECT_EQ(dicts.SmallDictCode(9, "A"), 1);
    EXPECT_EQ(dicts.SmallDictCode(9, "C"), 2);
    EXPECT_EQ(dicts.SmallDictCode(9, "A"), 1);
    EXPECT_EQ(dicts.small(9).count(), 3u);
    EXPECT_EQ(viewTexts(dicts.small(9)), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(dicts.SmallText(9, 2), "C");
}

// A full large dictionary filled in random order, the view asked for now and then on the way (as the
// import's lookups never do): codes stay those of first appearance and the view is always in text order.
TEST(Dictionary, ViewStaysSortedWhileAFullDictionaryGrows) {
    Dictionaries dicts;
    Dictionary& d = dicts.large(5);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < d.capacity(); ++i) texts.push_back("name " + std::to_string((i * 40503u) % 65536u));
    for (uint32_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(d.code(texts[i]), i);
        if (i % 9973 == 0 || i + 1 == texts.size()) {
            std::vector<std::string> want(texts.begin(), texts.begin() + i + 1);
            std::sort(want.begin(), want.end(), [](const std::string& a, const std::string& b) {
                return CompareText(a, b) < 0;
            });
            ASSERT_EQ(viewTexts(d), want) << i;
        }
    }
    EXPECT_EQ(d.code(texts[123]), 123u);
    EXPECT_THROW(d.code("one more"), DictionaryFull);
}

TEST(Dictionary, DistinctTextsAreDistinctEntries) {
    // empty text, case and trailing blanks, Cyrillic byte order
    Dictionaries dicts;
    const std::vector<std::string> texts = {"", "abc", "ABC", "abc ", W("Яблоко"), W("арбуз"), W("Ёж")};
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(dicts.LargeDictCode(5, texts[i]), i) << i;
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(dicts.LargeDictCode(5, texts[i]), i) << i;
    auto sorted = viewTexts(dicts.large(5));
    ASSERT_EQ(sorted.size(), texts.size());
    EXPECT_EQ(sorted.front(), "");
    for (size_t i = 1; i < sorted.size(); ++i) EXPECT_LT(CompareText(sorted[i - 1], sorted[i]), 0);
    // byte order: 'Ё' (0xA8) < 'Я' (0xDF) < 'а' (0xE0)
    EXPECT_LT(CompareText(W("Ёж"), W("Яблоко")), 0);
    EXPECT_LT(CompareText(W("Яблоко"), W("арбуз")), 0);
}

TEST(Dictionary, CompareTextCases) {
    struct Case {
        std::string a, b;
        int expected;
    } cases[] = {
        {"", "", 0}, {"", "a", -1}, {"a", "", 1}, {"ab", "abc", -1}, {"abd", "abc", 1},
        {"a", "A", 1}, {"\xFF", "\x01", 1}, {"same", "same", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CompareText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
}

TEST(Dictionary, CapacityEdgeAndRefusal) {
    Dictionaries dicts;
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dicts.SmallDictCode(17, "firm" + std::to_string(i)), i);
    EXPECT_EQ(dicts.SmallDictCode(17, "firm255"), 255);
    try {
        dicts.SmallDictCode(17, "one too many");
        FAIL() << "no refusal";
    } catch (const DictionaryFull& e) {
        EXPECT_EQ(e.kind, DictKind::Small);
        EXPECT_EQ(e.number, 17);
        EXPECT_NE(U(DictionaryFullText(e)).find("17"), std::string::npos);
    }
    // nothing stored was lost or changed
    EXPECT_EQ(dicts.small(17).count(), 256u);
    EXPECT_EQ(dicts.SmallDictCode(17, "firm0"), 0);

    for (int i = 0; i < 65536; ++i) ASSERT_EQ(dicts.LargeDictCode(4, "k" + std::to_string(i)), i);
    EXPECT_EQ(dicts.LargeDictCode(4, "k65535"), 65535);
    EXPECT_THROW(dicts.LargeDictCode(4, "k65536"), DictionaryFull);
    EXPECT_EQ(dicts.large(4).count(), 65536u);
}

TEST(Dictionary, ClearAndRefillGivesSameCodes) {
    Dictionaries dicts;
    const char* texts[] = {"z", "y", "x", "y", "w"};
    std::vector<int> first, second;
    for (auto t : texts) first.push_back(dicts.SmallDictCode(35, t));
    dicts.ClearAll();
    EXPECT_EQ(dicts.small(35).count(), 0u);
    EXPECT_EQ(dicts.SmallText(35, 0), "");
    for (auto t : texts) second.push_back(dicts.SmallDictCode(35, t));
    EXPECT_EQ(first, second);
}

// A dictionary cleared after a few codes (its used slots freed one by one) or after many (the whole table
// at once), filled by lookups or by a bulk load with a text given twice: it finds none of the old texts
// afterwards, and the next filling gives the same codes as a new dictionary.
TEST(Dictionary, ClearAfterFewOrManyTextsLeavesNoneBehind) {
    struct Case {
        uint32_t texts;
        bool bulk;
    } cases[] = {{1, false}, {100, false}, {3000, true}, {20000, false}, {60000, true}};
    Dictionaries dicts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts);
        Dictionary& d = dicts.large(2);
        auto text = [](uint32_t i) { return "t" + std::to_string(i * 7919 % 100003); };
        for (int round = 0; round < 2; ++round) {
            for (uint32_t i = 0; i < c.texts; ++i) {
                if (c.bulk)
                    ASSERT_TRUE(d.setEntry(i, i == 1 ? text(0) : text(i)));
                else
                    ASSERT_EQ(d.code(text(i)), i);
            }
            if (c.bulk) d.sort();
            for (uint32_t i = 0; i < c.texts; ++i) ASSERT_EQ(d.find(text(i)), c.bulk && i == 1 ? -1 : int64_t{i});  // 1 holds the text of 0
            d.clear();
            for (uint32_t i = 0; i < c.texts; ++i) ASSERT_EQ(d.find(text(i)), -1) << i;
        }
        EXPECT_EQ(d.code("new"), 0u);
        d.clear();
    }
}

TEST(Dictionary, BulkLoadThenSortFindsEveryText) {
    Dictionaries dicts;
    const char* texts[] = {"delta", "alpha", "", "charlie"};
    for (uint32_t i = 0; i < 4; ++i) ASSERT_TRUE(dicts.large(9).setEntry(i, texts[i]));
    dicts.SortAll();
    EXPECT_EQ(viewTexts(dicts.large(9)), (std::vector<std::string>{"", "alpha", "charlie", "delta"}));
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(dicts.LargeDictCode(9, texts[i]), i);
    EXPECT_EQ(dicts.LargeDictCode(9, "bravo"), 4);
    EXPECT_FALSE(dicts.small(1).setEntry(256, "x"));
    // a code beyond the count reads as the empty text
    EXPECT_EQ(dicts.LargeText(9, 40000), "");
}

TEST(Dictionary, ByKindRejectsNumbersOutOfRange) {
    Dictionaries dicts;
    EXPECT_NE(dicts.byKind(DictKind::Small, 87), nullptr);
    EXPECT_EQ(dicts.byKind(DictKind::Small, 88), nullptr);
    EXPECT_EQ(dicts.byKind(DictKind::Large, 0), nullptr);
    EXPECT_NE(dicts.byKind(DictKind::Reserved, 2), nullptr);
    EXPECT_EQ(dicts.byKind(DictKind::Reserved, 3), nullptr);
}

}  // namespace
}  // namespace kv
