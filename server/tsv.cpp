/*
 * Escapes and unescapes single TabSeparated fields; since escaped text holds no raw tab or line
 * feed, ForEachTsvLine can split first and leave unescaping to its callback.
 */
#include "server/tsv.h"

#include "store/text1251.h"

namespace kv::server {

std::string TsvText(std::string_view text1251) {
    std::string out;
    for (const char c : U(text1251)) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out += c;
        }
    }
    return out;
}

std::string TsvUnescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash that ends the text has nothing to escape and is kept.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // Any other escaped character stands for itself, which also covers the doubled backslash.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == '0' ? '\0' : c == 'b' ? '\b' : c == 'f' ? '\f' : c;
    }
    return out;
}

}  // namespace kv::server
