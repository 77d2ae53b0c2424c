#pragma once
// Replacing a small file as a whole: the new content goes to a temporary file of a name no one else
// uses, in the same folder, which is then renamed over the old one. A reader sees the old file or the
// new one, never a part; a write that fails leaves the old file as it was.

#include <chrono>
#include <string>
#include <string_view>

namespace kv {

// Writes bytes as the new content of path. The new file keeps the permissions of the one it replaces
// (a folder shared by several users). Returns false when the file was not replaced, with the system's
// code of the failure in os::LastError().
bool WriteFileAtomically(const std::string& path, std::string_view bytes);

// Removes the temporary files of writes of path that ended before their rename (a program killed half-way)
// and were last written at least `age` ago, so that a write going on elsewhere keeps its own.
void RemoveDeadTemporaries(const std::string& path, std::chrono::seconds age);

}  // namespace kv
