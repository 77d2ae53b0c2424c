/*
 * Writes, reads and compares a small text record of the store's two data files: the movement
 * count, and the size and checksum of each file. The parser consumes a string_view from the front,
 * line by line and word by word, and accepts only the layout that StoreCheckText produces, apart
 * from bare LF line ends and leading zeros in decimal numbers. A record that cannot be read and
 * one that is malformed both end as nullopt. The checksums are only carried and compared here, not
 * computed.
 */
#include "store/storecheck.h"

#include <cinttypes>
#include <cstdio>

#include "platform/os.h"
#include "store/movement.h"
#include "store/text1251.h"

namespace kv {
namespace {

// Compared as a whole line, so a text with a different number at its end is refused.
constexpr std::string_view kHeader = "kalvera-store-check 1";

// Reads a decimal number (digits only, within 64 bits) or 16 hexadecimal digits from the front of text.
bool takeNumber(std::string_view& text, uint64_t& out, bool hex) {
    // Stops at a blank or the end and leaves the blank for the caller to take. On failure neither
    // text nor out is changed.
    size_t i = 0;
    uint64_t value = 0;
    for (; i < text.size() && text[i] != ' '; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        if (hex) {
            value = value << 4 | static_cast<uint64_t>(digit);
        } else {
            // Tests before multiplying whether value * 10 + digit still fits 64 bits, as the
            // product itself would wrap unnoticed.
            if (value > (UINT64_MAX - static_cast<uint64_t>(digit)) / 10) return false;
            value = value * 10 + static_cast<uint64_t>(digit);
        }
    }
    // Hexadecimal needs exactly 16 digits, as %016 writes them, which also refuses input whose top
    // bits were shifted out. 20 is the length of the largest 64-bit decimal, so longer runs of
    // leading zeros fail.
    if (i == 0 || (hex ? i != 16 : i > 20)) return false;
    text.remove_prefix(i);
    out = value;
    return true;
}

bool takeWord(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

bool parseFileLine(std::string_view line, std::string_view name, uint64_t& bytes, uint64_t& sum) {
    // The order matters: each step removes what it matched, and && stops at the first mismatch.
    // The line is a copy of the view, so the caller's text is not affected.
    return takeWord(line, name) && takeWord(line, " ") && takeNumber(line, bytes, false) && takeWord(line, " ") &&
           takeNumber(line, sum, true) && line.empty();
}

std::string number(uint64_t value) { return std::to_string(value); }

}  // namespace

std::string_view NextLine(std::string_view& text) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // Without a line feed the rest of the text is the line; lf + 1 would wrap to 0 there and
    // consume nothing. At the end of the text the result is an empty line, which makes a cut-off
    // record fail in the parser.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string StoreCheckText(const StoreCheck& c) {
    char line[160];
    std::string text(kHeader);
    text += "\r\n";
    std::snprintf(line, sizeof line, "records %" PRIu64 "\r\n", c.records);
    text += line;
    std::snprintf(line, sizeof line, "KvDB.wbz %" PRIu64 " %016" PRIx64 "\r\n", c.movementBytes, c.movementSum);
    text += line;
    std::snprintf(line, sizeof line, "KvDI.wbz %" PRIu64 " %016" PRIx64 "\r\n", c.dictionaryBytes, c.dictionarySum);
    text += line;
    return text;
}

// The four lines must come in the written order with nothing after them, not even an empty line.
// Dividing the size by the record size, rather than multiplying the count, keeps a huge count from
// overflowing.
std::optional<StoreCheck> ParseStoreCheck(std::string_view text) {
    StoreCheck c;
    if (NextLine(text) != kHeader) return std::nullopt;
    std::string_view records = NextLine(text);
    if (!takeWord(records, "records ") || !takeNumber(records, c.records, false) || !records.empty())
        return std::nullopt;
    if (!parseFileLine(NextLine(text), "KvDB.wbz", c.movementBytes, c.movementSum)) return std::nullopt;
    if (!parseFileLine(NextLine(text), "KvDI.wbz", c.dictionaryBytes, c.dictionarySum)) return std::nullopt;
    if (!text.empty()) return std::nullopt;
    // the count and the size of the movement file say the same, or the check is no check
    if (c.movementBytes / sizeof(TMovement) != c.records || c.movementBytes % sizeof(TMovement) != 0) return std::nullopt;
    return c;
}

std::string StoreCheckDifference(const StoreCheck& expected, const StoreCheck& found) {
    std::string out;
    auto add = [&](const std::string& part) {
        if (!out.empty()) out += "; ";
        out += part;
    };
    // The size goes first, and a checksum is mentioned only when the sizes agree, so each file
    // adds at most one part. The result is empty when sizes and checksums all match.
    if (found.movementBytes != expected.movementBytes) {
        std::string part = W("в файле \"KvDB.wbz\" ") + number(found.movementBytes / sizeof(TMovement)) + W(" движений");
        // A remainder means that the file ends inside a record, so the whole count alone would not
        // explain the difference.
        if (found.movementBytes % sizeof(TMovement) != 0) part += W(" и часть движения");
        add(part + W(" вместо ") + number(expected.records));
    } else if (found.movementSum != expected.movementSum) {
        add(W("содержимое файла \"KvDB.wbz\" изменено"));
    }
    if (found.dictionaryBytes != expected.dictionaryBytes) {
        add(found.dictionaryBytes == 0 ? W("файл \"KvDI.wbz\" пуст")
                                       : W("в файле \"KvDI.wbz\" ") + number(found.dictionaryBytes) +
                                             W(" байт вместо ") + number(expected.dictionaryBytes));
    } else if (found.dictionarySum != expected.dictionarySum) {
        add(W("содержимое файла \"KvDI.wbz\" изменено"));
    }
    return out;
}

std::optional<StoreCheck> ReadStoreCheck(const std::string& folder) {
    std::string text;
    // The folder and the file name are joined as they are, with no separator added between them.
    if (!os::ReadWholeFile(folder + kCheckFile, text)) return std::nullopt;
    return ParseStoreCheck(text);
}

// One line that stands for a store state: the count and both checksums, without the file sizes.
// The longest text is 20 + 1 + 16 + 1 + 16 = 54 characters, which fits the buffer.
std::string StoreCheckIdentity(const StoreCheck& c) {
    char text[80];
    std::snprintf(text, sizeof text, "%" PRIu64 " %016" PRIx64 " %016" PRIx64, c.records, c.movementSum, c.dictionarySum);
    return text;
}

std::string StoreMismatchMessage(const std::string& difference) {
    return W("Файлы базы данных не согласованы: ") + difference + W("; выполните \"Импорт всех пакетов\"");
}

}  // namespace kv
