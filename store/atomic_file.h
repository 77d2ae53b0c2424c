#pragma once
// Replacing a small file as a whole: the new content goes to a temporary file of a name no one else
// uses, in the same folder, which is then renamed over the old one. A reader sees the old file or the
// new one, never a part; a write that fails leaves the old file as it was.

#include <string>
#include <string_view>

namespace kv {

// Writes bytes as the new content of path. The new file keeps the permissions of the one it replaces
// (a folder shared by several users). Returns false when the file was not replaced.
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace kv
