// StrToNum against a reference reading: the first comma becomes a point, the text must be blanks, a sign,
// digits with an optional point and fraction, an optional exponent, and the value is the correctly rounded
// double of std::from_chars, rounded to a float. The parser reads the common forms on a shorter path; every
// text must give the same bits and the same message either way.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>

#include "import/packages.h"
#include "tests/support/fake_host.h"

namespace {

using kv::test::FakeHost;

std::optional<float> referenceNumber(std::string text) {
    if (auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t start = i;
    size_t digits = 0;
    auto isDigit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
    while (isDigit(i)) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (isDigit(i)) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!isDigit(i)) return std::nullopt;
        while (isDigit(i)) ++i;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (value > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(negative ? -value : value);
}

void expectSameAsReference(const std::string& text) {
    FakeHost host;
    const float got = kv::StrToNum(host, text);
    const std::optional<float> want = text.empty() ? std::optional<float>(0.0f) : referenceNumber(text);
    const float expected = want.value_or(0.0f);
    ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << '"' << text << "\" gave " << got << ", not " << expected;
    ASSERT_EQ(host.messages.size(), want ? 0u : 1u) << '"' << text << '"';
}

std::string digits(std::mt19937_64& rng, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

TEST(PackageNumbers, ShapedTextsMatchTheReference) {
    // Texts shaped like package numbers: sign, whole digits, a comma or point, fraction digits, exponent;
    // lengths around the 15 digits that the short path takes and beyond.
    std::mt19937_64 rng(20261221);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        if (rng() % 8 == 0) text += ' ';
        switch (rng() % 6) {
            case 0: text += '-'; break;
            case 1: text += '+'; break;
            default: break;
        }
        text += digits(rng, static_cast<int>(rng() % 19));
        switch (rng() % 5) {
            case 0: break;
            case 1: text += '.'; break;
            default: text += ','; break;
        }
        text += digits(rng, static_cast<int>(rng() % 19));
        if (rng() % 10 == 0) text += (rng() % 2 ? "e" : "E-") + digits(rng, static_cast<int>(rng() % 3));
        if (rng() % 40 == 0) text += rng() % 2 ? "," : " ";
        ASSERT_NO_FATAL_FAILURE(expectSameAsReference(text));
    }
}

TEST(PackageNumbers, RandomTextsMatchTheReference) {
    // Any short text over the characters that a number may hold, valid or not.
    static const char kAlphabet[] = "0123456789,,,--.+eE ";
    std::mt19937_64 rng(7);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        for (size_t n = rng() % 10; n > 0; --n) text += kAlphabet[rng() % (sizeof kAlphabet - 1)];
        ASSERT_NO_FATAL_FAILURE(expectSameAsReference(text));
    }
}

TEST(PackageNumbers, EdgeTexts) {
    for (const char* text : {"0", "-0", "-0,0", ",5", "5,", "-,5", "-5,", "000000000000000,1", "999999999999999",
                             "9999999999999999", "999999999999999,", "0,000000000000001", "1234567,89",
                             "16777217", "-16777217", "0,1", "0,3", "2,675", "100000000000000000000",
                             "340282356779733661637539395458142568448", "1,7976931348623157", "-", ",", "",
                             "1,2,3", "- 1", "1-"}) {
        SCOPED_TRACE(text);
        ASSERT_NO_FATAL_FAILURE(expectSameAsReference(text));
    }
}

}  // namespace
