/*
 * Converts text between UTF-8 and Windows-1251, one character at a time by way of Unicode code
 * points. W decodes and checks a UTF-8 sequence, then looks its code point up in reverse; U and
 * AppendU map bytes forward and encode them through AppendUtf8. Both directions share one table
 * for the irregular bytes, while ASCII and the main Cyrillic block are computed. Input that cannot
 * be decoded or has no byte in the code page becomes a question mark, so no caller is told of a
 * loss.
 */
#include "store/text1251.h"

#include <array>
#include <cstdint>

namespace kv {
namespace {

// Unicode code points of the bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F.
constexpr std::array<char16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98 (0x98 is unassigned)
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

char32_t toUnicode(unsigned char c) {
    if (c < 0x80) return c;
    if (c >= 0xC0) return 0x0410 + (c - 0xC0);
    return kHigh[c - 0x80];
}

// The reverse of toUnicode, with -1 for a character that has no byte. The two computed ranges come
// first, so the scan serves the table's characters and the misses: U+0416 gives 0xC6 at once,
// U+20AC is found at index 8 and gives 0x88.
int fromUnicode(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + (cp - 0x0410));
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == cp) return 0x80 + i;
    return -1;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string W(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp, least;
        size_t len;
        if (c < 0x80) {
            cp = c, len = 1, least = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, len = 2, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, len = 3, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, len = 4, least = 0x10000;
        } else {
            out += '?';
            ++i;
            continue;
        }
        // A sequence cut short, a byte that does not continue it, or an overlong form (which would hide an
        // ASCII character such as a blank or a quote) is one '?', and reading goes on after its first byte.
        size_t k = 1;
        while (k < len && i + k < utf8.size() && (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80) {
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
            ++k;
        }
        // The bytes C0 A0 would decode to 0x20, below the least value 0x80 of a two-byte form, so
        // C0 becomes '?'; A0 is then read alone and gives a second '?'.
        if (k < len || cp < least) {
            out += '?';
            ++i;
            continue;
        }
        i += len;
        int b = fromUnicode(cp);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

std::string U(std::string_view cp1251) {
    std::string out;
    // Two bytes per character suffice for Cyrillic; texts with many three-byte signs, such as
    // dashes, may still make the string grow.
    out.reserve(cp1251.size() * 2);
    AppendU(out, cp1251);
    return out;
}

void AppendU(std::string& out, std::string_view cp1251) {
    for (char ch : cp1251) AppendUtf8(out, toUnicode(static_cast<unsigned char>(ch)));
}

}  // namespace kv
