#pragma once
// The check file "KvDB.wbz.sum" beside the store pair: the movement count and both files' sizes and
// checksums, written by every save in the same step as the pair and compared at every load, so that a
// file cut short, emptied, damaged or taken from another save is found. A short ASCII text:
//
//   kalvera-store-check 1
//   records 500000
//   KvDB.wbz 109000000 0123456789abcdef
//   KvDI.wbz 1234567 fedcba9876543210

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

inline constexpr const char* kCheckFile = "KvDB.wbz.sum";

struct StoreCheck {
    uint64_t records = 0;
    uint64_t movementBytes = 0, movementSum = 0;
    uint64_t dictionaryBytes = 0, dictionarySum = 0;
    bool operator==(const StoreCheck&) const = default;
};

// The check file's text.
std::string StoreCheckText(const StoreCheck& check);
// The check of a check file's text; nullopt for a text that is none (damaged, or of another format).
std::optional<StoreCheck> ParseStoreCheck(std::string_view text);
// How the files found differ from the check (Windows-1251, the differences joined by "; "); empty when
// they agree.
std::string StoreCheckDifference(const StoreCheck& expected, const StoreCheck& found);
// The check file of the pair in the folder (ending with a separator) as it is now; nullopt when there is
// none or it is no check file.
std::optional<StoreCheck> ReadStoreCheck(const std::string& folder);
// A short text that tells one pair from another: the movement count and both files' checksums.
std::string StoreCheckIdentity(const StoreCheck& check);

// The message of a load whose files do not agree with their check file (Windows-1251).
std::string StoreMismatchMessage(const std::string& difference);

// The next line of a short text of records such as this one, taken off its front: without its LF and a CR
// before it.
std::string_view NextLine(std::string_view& text);

}  // namespace kv
