#pragma once
// What the two halves of the platform layer share with its common part.

#include <string>

namespace kv::os {

// Sets the code that LastError() gives on this thread.
void SetFailure(int code);

// Creates one folder whose parent exists.
bool MakeFolder(const std::string& path);

// The C library's file descriptors: dup, dup2 and close.
int DuplicateDescriptor(int fd);
int ReplaceDescriptor(int from, int to);
void CloseDescriptor(int fd);

}  // namespace kv::os
