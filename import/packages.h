#pragma once
// 1С text packages: every "*.txt" file of the program folder, tab-separated, one movement a line.

#include <memory>
#include <string>
#include <string_view>

#include "store/host.h"
#include "store/store.h"

namespace kv {

// StrToNum: a package number ("1234,50", "-0,5", "1E3"); a text that is no number gives 0 after a
// message box.
float StrToNum(IHost& host, std::string_view text);

// DBLoadFromTxtFiles: parses every package of the folder (ending with a separator) into a new store and,
// when the whole import succeeded, swaps it into `store`. An import that fails (a bad VAT column, more
// than 2,000,000 lines, a full dictionary) throws RunError naming the file, line and column, and leaves
// `store` exactly as it was.
void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store);

}  // namespace kv
