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
        m.DT = 40000 + version;
        m.T = static_cast<uint16_t>(i % names);
        m.SR1 = static_cast<float>(version);
    }
    s->dict.SmallDictCode(9, W("Реализация"));
    s->table.CutToCount(n);
    return s;
}

}  // namespace kv::test
