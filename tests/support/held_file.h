#pragma once
// A file held open by "another program" on Windows, as 1С writing a package or a second user's Kalvera
// reading a store file holds it: without sharing (nobody else may open, replace or remove it), or shared
// for reading, writing and removal as Kalvera's own readers share it.
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace kv::test {

class HeldFile {
public:
    enum class Sharing { None, All };
    HeldFile(const std::string& utf8Path, Sharing sharing) {
        std::wstring path(static_cast<size_t>(::MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, nullptr, 0)), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, utf8Path.c_str(), -1, path.data(), static_cast<int>(path.size()));
        const DWORD share = sharing == Sharing::All ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : 0;
        handle_ = ::CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kv::test

#endif  // _WIN32
