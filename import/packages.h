#pragma once
// 1С text packages: every "*.txt" file of the program folder, tab-separated, one movement a line.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/host.h"
#include "store/store.h"

namespace kv {

// StrToNum: a package number ("1234,50", "-0,5", "1E3"); a text that is no number gives 0 after a
// message box.
float StrToNum(IHost& host, std::string_view text);

// DBLoadFromTxtFiles: parses every package of the folder (ending with a separator) into a new store and,
// when the whole import succeeded, swaps it into `store`. An import that fails (a bad VAT column, more
// than 2,000,000 lines, a full dictionary) throws RunError naming the file, line and column, and leaves
// `store` exactly as it was. Uses ThreadCount() threads.
void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store);

// How an import is cut up: one thread reads every file line by line; several parse pieces of about
// pieceBytes bytes at once (the lines that start in them), with the same store, texts and messages as
// one thread gives.
inline constexpr size_t kDefaultPieceBytes = size_t{4} << 20;
struct ImportPlan {
    unsigned threads = 1;
    size_t pieceBytes = kDefaultPieceBytes;
};
void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store,
                        const ImportPlan& plan);
// A package file given as its bytes.
struct PackageText {
    std::string name1251;    // the file's name as messages show it; its first character is the package letter
    std::string_view bytes;  // the whole file, header line included
};

// The import of DBLoadFromTxtFiles on packages in memory, in their order, for callers that hold them so
// (the fuzz targets): into `into`, cleared in place first (the dictionaries cleared, the table sized to
// capacity, only the records an earlier import wrote zeroed again). Throws RunError as the import does,
// and `into` then holds a part of the import.
void LoadPackageTexts(IHost& host, const std::vector<PackageText>& packages, Store& into);

}  // namespace kv
