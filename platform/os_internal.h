#pragma once
// What the two halves of the platform layer share with its common part.

#include <string>

namespace kv::os {

// Sets the code that LastError() gives on this thread.
void SetFailure(int code);

// Creates one folder whose parent exists.
bool MakeFolder(const std::string& path);

}  // namespace kv::os
