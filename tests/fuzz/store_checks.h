#pragma once
// The store files of a scratch folder: loading them, and comparing two stores' dictionaries.

#include <memory>
#include <string>
#include <string_view>

#include "store/dict.h"
#include "store/error.h"
#include "store/storefiles.h"
#include "tests/fuzz/fuzz_support.h"

namespace kv::fuzz {

// The small dictionary file beside a movement file of any bytes: the operation types that the
// calculation looks for, and one goods name.
inline constexpr std::string_view kSmallDictionaryFile =
    "B9\tРеализация\r\nB9\tB\r\nB85\tПрочее\r\nW5\tgoods\r\n";

// Every live entry of every dictionary has the same text in both.
inline bool SameDictionaries(const Dictionaries& a, const Dictionaries& b) {
    auto same = [](const Dictionary& x, const Dictionary& y) {
        if (x.count() != y.count()) return false;
        for (uint32_t c = 0; c < x.count(); ++c)
            if (x.entry(c).Text != y.entry(c).Text) return false;
        return true;
    };
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n)
        if (!same(a.small(n), b.small(n))) return false;
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n)
        if (!same(a.large(n), b.large(n))) return false;
    for (int n = 1; n <= Dictionaries::kReservedCount; ++n)
        if (!same(a.reserved(n), b.reserved(n))) return false;
    return true;
}

// The sorted view of a dictionary holds each live code once, in text order.
inline bool ViewSorted(const Dictionary& d) {
    const auto& view = d.view();
    if (view.size() != d.count()) return false;
    for (size_t i = 0; i < view.size(); ++i) {
        if (view[i] >= d.count()) return false;
        if (i > 0 && CompareText(d.entry(view[i - 1]).Text, d.entry(view[i]).Text) > 0) return false;
    }
    return true;
}

}  // namespace kv::fuzz
