#pragma once
// The TabSeparated format of the servers' answers and of the rows sent.

#include <string>
#include <string_view>
#include <vector>

namespace kv::server {

// A text as a TabSeparated field: UTF-8 of Windows-1251 with the tab, the line breaks and the backslash escaped.
std::string TsvText(std::string_view text1251);
// One TabSeparated field, unescaped.
std::string TsvUnescape(std::string_view text);

// Calls f with the fields of each line of a TabSeparated answer (views into the text).
template <class F>
void ForEachTsvLine(std::string_view text, F&& f) {
    std::vector<std::string_view> fields;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        fields.clear();
        size_t from = 0;
        for (;;) {
            const size_t tab = line.find('\t', from);
            fields.push_back(line.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from));
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        f(fields);
        at = end + 1;
    }
}

}  // namespace kv::server
