#pragma once
// 1С text packages: every "*.txt" file of the program folder, tab-separated, one movement a line.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.h"
#include "store/host.h"
#include "store/store.h"

namespace kv {

// A package file as the import read it: its path, and the date text of its last write (FileDateText's
// form) taken from the open file before the read.
struct PackageRead {
    std::string path;
    std::string date;
};

// The import ended because a package file was written to while it was read (its size or last-write time
// changed between the open and the end of the read): nothing of it is kept, and a new try may succeed.
class PackageChanged : public RunError {
public:
    using RunError::RunError;
};

// The message of a package file that is there but cannot be read (Windows-1251): the import stops there.
std::string UnreadablePackageText(const std::string& name1251, const std::string& reason1251);

// Lines longer than this are no lines of a 1С package: the import stops at the first.
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

// StrToNum: a package number ("1234,50", "-0,5", "1E3"); a text that is no number gives 0 after a
// message box.
float StrToNum(IHost& host, std::string_view text);

// DBLoadFromTxtFiles: parses every package of the folder (ending with a separator) into a new store and,
// when the whole import succeeded, swaps it into `store`. An import that fails (a bad VAT column, more
// than 2,000,000 lines, a full dictionary, a line longer than kMaxLineBytes) throws RunError naming the
// file, line and column, and leaves `store` exactly as it was; so does a package that is there but cannot
// be read (no access, a folder or a pipe of that name, held by another program, a read error), naming the
// file and the reason. A package that is not there (any more) is skipped after "Файл импорта не найден!".
// A package written to while it is read throws PackageChanged. Uses ThreadCount() threads. The cells that
// are no numbers give the specified box for the first of them and one closing message for all.
void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store);

// How an import is cut up: one thread reads every file line by line; several parse pieces of about
// pieceBytes bytes at once (the lines that start in them), with the same store, texts and messages as
// one thread gives.
inline constexpr size_t kDefaultPieceBytes = size_t{4} << 20;
struct ImportPlan {
    unsigned threads = 1;
    size_t pieceBytes = kDefaultPieceBytes;
};
// `read`, when given, receives the package files read, in their order, with the dates they had.
void DBLoadFromTxtFiles(IHost& host, const std::string& folder, std::unique_ptr<Store>& store,
                        const ImportPlan& plan, std::vector<PackageRead>* read = nullptr);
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
