#pragma once
// Small stores for the calculation tests: movements appended with their names given as texts, which go
// through the dictionaries as an import would put them.

#include <cstring>
#include <string>
#include <vector>

#include "store/regional.h"
#include "store/store.h"
#include "store/text1251.h"

namespace kv::test {

// One movement; texts in UTF-8. A zero date means "one day after the line before".
struct Line {
    const char* type = "Реализация";  // small 9
    const char* good = "A1";          // goods code, large 9
    const char* goodsType = "Прочее";  // small 85
    float ks1 = 0, ks2 = 0, ss1 = 0, ss2 = 0;
    int nds = 0;
    float ev = 0, eo = 0;
    const char* doc = "";   // DocKey
    const char* base = "";  // BaseDocKey
    double dt = 0;
    const char* storage = "Склад";  // small 35
    const char* author = "Петров";  // small 74
};

class MovementBuilder {
public:
    explicit MovementBuilder(Store& store) : store_(store) {}

    // Appends the movement; returns its index in the table.
    size_t add(const Line& line) {
        TMovement m;
        std::memset(&m, 0, sizeof m);
        m.RecNo = static_cast<int32_t>(rows_.size());
        lastDate_ = line.dt != 0 ? line.dt : lastDate_ + 1;
        m.DT = lastDate_;
        m.DD = static_cast<double>(static_cast<long long>(lastDate_));
        m.R1 = store_.dict.SmallDictCode(9, W(line.type));
        m.IDT = store_.dict.LargeDictCode(9, W(line.good));
        m.IDT2 = store_.dict.SmallDictCode(85, W(line.goodsType));
        m.H = store_.dict.SmallDictCode(35, W(line.storage));
        m.MGR1 = store_.dict.SmallDictCode(74, W(line.author));
        m.KS1 = line.ks1;
        m.KS2 = line.ks2;
        m.SS1 = line.ss1;
        m.SS2 = line.ss2;
        m.NDS = static_cast<uint8_t>(line.nds);
        m.EV = line.ev;
        m.EO = line.eo;
        m.DocKey.assign(W(line.doc));
        m.BaseDocKey.assign(W(line.base));
        rows_.push_back(m);
        return rows_.size() - 1;
    }

    // Puts the movements into the table of the store.
    void build() {
        store_.table.SizeToCapacity();
        if (!rows_.empty()) std::memcpy(store_.table.data(), rows_.data(), rows_.size() * sizeof(TMovement));
        store_.table.CutToCount(rows_.size());
    }

private:
    Store& store_;
    std::vector<TMovement> rows_;
    double lastDate_ = *EncodeDate(2023, 1, 1);
};

// The movement table as bytes, for comparing two states of it.
inline std::vector<unsigned char> TableBytes(const Store& store) {
    const auto* p = reinterpret_cast<const unsigned char*>(store.table.data());
    return {p, p + store.table.count() * sizeof(TMovement)};
}

}  // namespace kv::test
