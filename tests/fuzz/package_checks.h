#pragma once
// What every import must leave behind, checked after each fuzz input: a store whose records and codes
// fit their dictionaries, or a refusal with a message.

#include <string>
#include <vector>

#include "import/packages.h"
#include "store/error.h"
#include "store/store.h"
#include "tests/fuzz/fuzz_support.h"

namespace kv::fuzz {

// Imports the packages from memory into the store, which is cleared in place for every input; returns
// false when the import was refused with a RunError.
inline bool ImportChecked(QuietHost& host, const std::vector<PackageText>& packages, Store& store) {
    try {
        LoadPackageTexts(host, packages, store);
    } catch (const RunError& e) {
        KV_FUZZ_CHECK(!e.text.empty());
        return false;
    }
    const MovementTable& table = store.table;
    const Dictionaries& dict = store.dict;
    for (int n = 1; n <= Dictionaries::kSmallCount; ++n) KV_FUZZ_CHECK(dict.small(n).count() <= 256);
    for (int n = 1; n <= Dictionaries::kLargeCount; ++n) KV_FUZZ_CHECK(dict.large(n).count() <= 65536);
    for (size_t i = 0; i < table.count(); ++i) {
        const TMovement& r = table[i];
        // A line is read or left all zero; a read line carries its index.
        KV_FUZZ_CHECK(r.RecNo == 0 || r.RecNo == static_cast<int32_t>(i));
        KV_FUZZ_CHECK(r.NN.len <= 12 && r.InNo.len <= 12 && r.BaseNo.len <= 12);
        KV_FUZZ_CHECK(r.DocKey.len <= 11 && r.BaseDocKey.len <= 11);
        KV_FUZZ_CHECK(r.Reserved[0] == 0 && r.Reserved[1] == 0 && r.Reserved[2] == 0 && r.Reserved[3] == 0);
        KV_FUZZ_CHECK(r.OKS == 0 && r.OSS == 0 && r.SR2 == 0 && r.SR3 == 0);
        // The dates of a read line are dates, 01.01.1900 where the text was none.
        KV_FUZZ_CHECK(r.RecNo == 0 || (IsDateValue(r.DT) && IsDateValue(r.DD)));
        // Every code finds its text.
        KV_FUZZ_CHECK(r.T < dict.large(5).count() || (r.T == 0 && dict.large(5).count() == 0));
        KV_FUZZ_CHECK(r.K < dict.large(4).count() || (r.K == 0 && dict.large(4).count() == 0));
        KV_FUZZ_CHECK(r.R1 < dict.small(9).count() || (r.R1 == 0 && dict.small(9).count() == 0));
    }
    return true;
}

}  // namespace kv::fuzz
