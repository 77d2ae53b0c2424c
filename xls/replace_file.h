#pragma once
// Replacing a file in one step: the new content goes into a fresh temporary file in the target's folder,
// which is renamed over the target only once it is complete. A failed write leaves no partial file behind
// and an existing target as it was. File names are UTF-8; the reasons are Russian (UTF-8).

#include <filesystem>
#include <functional>
#include <string>

namespace kv::xls {

// Puts the whole content into the file `temporary` (which does not exist yet); false with the complete
// message in error when it could not.
using ContentWriter = std::function<bool(const std::filesystem::path& temporary, std::string& error)>;

// Checks that path can take a new file (not a folder, not read-only or locked, in an existing folder), has
// write fill a temporary file beside it, and renames that over path. False with the reason in error when
// nothing was written; the temporary file is then gone.
bool ReplaceFile(const std::string& path, const ContentWriter& write, std::string& error);

// The messages of a content writer whose temporary file could not be created, or not written whole;
// code is the system's error code (0 when unknown).
std::string CreateFailedText(const std::string& path, int code);
std::string WriteFailedText(const std::string& path, int code);

// A UTF-8 file name as a path, and back.
std::filesystem::path PathOf(const std::string& utf8);
std::string Utf8Of(const std::filesystem::path& path);
// A short Russian reason for a system error code (UTF-8), said as it reads when a file is written.
std::string Reason(int code);

}  // namespace kv::xls
