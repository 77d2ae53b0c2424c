#pragma once
// Stores whose files tell apart which save wrote them, for the tests of saves cut off, killed or refused.

#include <memory>
#include <string>

#include "store/store.h"
#include "store/text1251.h"

namespace kv::test {

// A store of n movements whose bytes tell the version apart, and dictionaries of `names` entries.
inline std::unique_ptr<Store> VersionStore(size_t n, int version, size_t names = 4) {
    auto s = std::make_unique<Store>();
    s->table.SizeToCapacity();
    for (size_t j = 0; j < names; ++j)
        s->dict.LargeDictCode(5, "goods " + std::to_string(version) + "/" + std::to_string(j));
    for (size_t i = 0; i < n; ++i) {
        TMovement& m = s->table[i];
        m.RecNo = static_cast<int32_t>(i);
        m.DT = m.DD = 40000 + version;
        m.T = static_cast<uint16_t>(i % names);
        m.SR1 = static_cast<float>(version);
    }
    s->dict.SmallDictCode(9, W("Реализация"));
    s->table.CutToCount(n);
    return s;
}

// The version of a store loaded from such files, from its movements and its dictionary together; 0 for
// the movements of one version with the names of another, -1 for an empty store.
inline int VersionOf(const Store& s) {
    if (s.table.empty()) return -1;
    const int byMovements = static_cast<int>(s.table[0].DD) - 40000;
    const std::string goods = s.dict.LargeText(5, 0);
    const int byNames = goods.size() > 6 ? std::stoi(goods.substr(6)) : -2;
    return byMovements == byNames ? byMovements : 0;
}

}  // namespace kv::test
