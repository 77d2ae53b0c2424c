// The Win32 half of the platform layer. Every path is converted from UTF-8 to UTF-16 and given to the
// wide functions, so that Cyrillic names, blanks and network folders need nothing of the code page.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L  // not in every SDK's winerror.h
#endif

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os.h"
#include "platform/os_internal.h"

namespace kv::os {
namespace {

thread_local int lastError = 0;

// Records GetLastError() as the failure of the call and returns false.
bool fail() {
    lastError = static_cast<int>(::GetLastError());
    return false;
}

HANDLE handleOf(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t valueOf(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

std::wstring wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text, size_t size) {
    if (size == 0) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), out.data(), n, nullptr, nullptr);
    return out;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Another program holds the file and may let go of it in a moment. A rename onto a file or a removal of
// one meets a file held open as "access denied" too, which a read-only file or a folder at that name
// also gives: those are not waited for.
bool heldByAnother(DWORD code, const std::wstring* renamedOrRemoved) {
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION) return true;
    if (code != ERROR_ACCESS_DENIED || !renamedOrRemoved) return false;
    const DWORD attributes = ::GetFileAttributesW(renamedOrRemoved->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
}

// Runs the attempt until it succeeds, fails for another reason, or the sharing wait is over.
template <typename Attempt>
bool retrying(const std::wstring* renamedOrRemoved, Attempt attempt) {
    const auto deadline = std::chrono::steady_clock::now() + SharingWait();
    for (;;) {
        if (attempt()) return true;
        const DWORD code = ::GetLastError();
        if (!heldByAnother(code, renamedOrRemoved) || std::chrono::steady_clock::now() >= deadline) {
            lastError = static_cast<int>(code);
            return false;
        }
        ::Sleep(50);
    }
}

// CreateFileW, tried again while another program holds the file.
HANDLE openRetrying(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL) {
    const std::wstring name = wide(path);
    HANDLE h = INVALID_HANDLE_VALUE;
    retrying(nullptr, [&] {
        h = ::CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
        return h != INVALID_HANDLE_VALUE;
    });
    return h;
}

// Keeps a handle only when it is a file on a disk (not a pipe, a console or another device).
HANDLE regularOnly(HANDLE h) {
    if (h == INVALID_HANDLE_VALUE) return h;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(h);
        lastError = ERROR_BAD_FILE_TYPE;
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

constexpr int64_t kEpochDifference = 11644473600;  // seconds from 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;      // FILETIME counts 100 ns

std::optional<LocalTime> localOf(const FILETIME& utc) {
    SYSTEMTIME universal{}, local{};
    if (!::FileTimeToSystemTime(&utc, &universal)) return std::nullopt;
    // the time zone's rule for that date, so the text of a file's date stays the same all year
    if (!::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local)) return std::nullopt;
    return LocalTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

Kind kindOfAttributes(DWORD attributes) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return Kind::Other;
    return Kind::Regular;
}

// The kind of what a link (a reparse point) leads to; Missing when it leads nowhere, with the reason in
// *code when asked.
Kind kindBehindLink(const std::wstring& path, int* code = nullptr) {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (code) *code = static_cast<int>(::GetLastError());
        return Kind::Missing;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const Kind kind = ::GetFileInformationByHandle(h, &info) ? kindOfAttributes(info.dwFileAttributes) : Kind::Missing;
    ::CloseHandle(h);
    return kind;
}

// The lock lies on one byte far beyond any content of the lock file: a locked byte range cannot be
// read or written by others on Windows, and the lock must not keep anyone from the file's contents.
constexpr DWORD kLockByteLow = DWORD{1} << 30;

UINT consoleCodePage = 0;
void restoreConsole() {
    if (consoleCodePage != 0) ::SetConsoleOutputCP(consoleCodePage);
}

}  // namespace

void SetFailure(int code) { lastError = code; }

int LastError() { return lastError; }

Failure FailureOf(int code) {
    switch (static_cast<DWORD>(code)) {
        case 0: return Failure::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME: return Failure::NotFound;
        case ERROR_ACCESS_DENIED: return Failure::Denied;
        case ERROR_WRITE_PROTECT: return Failure::ReadOnly;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY: return Failure::InUse;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return Failure::Exists;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
        case ERROR_DISK_QUOTA_EXCEEDED:
        case ERROR_FILE_TOO_LARGE: return Failure::NoSpace;
        default: return Failure::Other;
    }
}

// ---- Paths, kinds, time

Kind KindOf(const std::string& path) {
    const std::wstring name = wide(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        fail();
        return Kind::Missing;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kindBehindLink(name);
    return kindOfAttributes(attributes);
}

std::optional<std::chrono::seconds> AgeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        fail();
        return std::nullopt;
    }
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    auto ticks = [](const FILETIME& t) {
        return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return std::chrono::seconds((ticks(now) - ticks(data.ftLastWriteTime)) / kTicksPerSecond);
}

std::optional<LocalTime> ToLocalTime(int64_t secondsUtc) {
    if (secondsUtc < -kEpochDifference || secondsUtc > INT64_MAX / kTicksPerSecond - kEpochDifference)
        return std::nullopt;
    const uint64_t ticks = static_cast<uint64_t>(secondsUtc + kEpochDifference) * kTicksPerSecond;
    FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    return localOf(utc);
}

// ---- File

File::~File() {
    if (handle_ != -1) ::CloseHandle(handleOf(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) ::CloseHandle(handleOf(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

File File::OpenRead(const std::string& path) {
    File file;
    file.handle_ = valueOf(regularOnly(openRetrying(path, GENERIC_READ, OPEN_EXISTING)));
    return file;
}

File File::OpenWrite(const std::string& path) {
    File file;
    file.handle_ = valueOf(regularOnly(openRetrying(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING)));
    return file;
}

File File::Create(const std::string& path) {
    File file;
    file.handle_ = valueOf(openRetrying(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS));
    return file;
}

File File::CreateNew(const std::string& path) {
    File file;
    file.handle_ = valueOf(openRetrying(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW));
    return file;
}

bool File::isOpen() const { return handle_ != -1; }

uint64_t File::size() const {
    LARGE_INTEGER size{};
    if (handle_ == -1 || !::GetFileSizeEx(handleOf(handle_), &size)) {
        fail();
        return 0;
    }
    return static_cast<uint64_t>(size.QuadPart);
}

std::optional<LocalTime> File::lastWriteTime() const {
    FILETIME written{};
    if (handle_ == -1 || !::GetFileTime(handleOf(handle_), nullptr, nullptr, &written)) {
        fail();
        return std::nullopt;
    }
    return localOf(written);
}

std::optional<FileStamp> File::stamp() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ == -1 || !::GetFileInformationByHandle(handleOf(handle_), &info)) {
        fail();
        return std::nullopt;
    }
    return FileStamp{(static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                          info.ftLastWriteTime.dwLowDateTime)};
}

namespace {
// One call moves at most this much (the counts of ReadFile and WriteFile are 32 bits).
constexpr size_t kMaxPart = size_t{1} << 30;

OVERLAPPED at(uint64_t offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}
}  // namespace

int64_t File::read(void* into, size_t size) {
    char* p = static_cast<char*>(into);
    size_t done = 0;
    while (done < size) {
        const DWORD part = static_cast<DWORD>(size - done < kMaxPart ? size - done : kMaxPart);
        DWORD got = 0;
        if (!::ReadFile(handleOf(handle_), p + done, part, &got, nullptr)) {
            fail();
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

int64_t File::readAt(uint64_t offset, void* into, size_t size) const {
    char* p = static_cast<char*>(into);
    size_t done = 0;
    while (done < size) {
        const DWORD part = static_cast<DWORD>(size - done < kMaxPart ? size - done : kMaxPart);
        OVERLAPPED position = at(offset + done);
        DWORD got = 0;
        if (!::ReadFile(handleOf(handle_), p + done, part, &got, &position)) {
            if (::GetLastError() == ERROR_HANDLE_EOF) break;
            fail();
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<int64_t>(done);
}

bool File::write(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD part = static_cast<DWORD>(size < kMaxPart ? size : kMaxPart);
        DWORD put = 0;
        if (!::WriteFile(handleOf(handle_), p, part, &put, nullptr)) return fail();
        p += put;
        size -= put;
    }
    return true;
}

bool File::writeAt(uint64_t offset, const void* data, size_t size) const {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD part = static_cast<DWORD>(size < kMaxPart ? size : kMaxPart);
        OVERLAPPED position = at(offset);
        DWORD put = 0;
        if (!::WriteFile(handleOf(handle_), p, part, &put, &position)) return fail();
        p += put;
        offset += put;
        size -= put;
    }
    return true;
}

bool File::resize(uint64_t size) const {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &end, sizeof end)) return fail();
    return true;
}

bool File::flush() const {
    if (!::FlushFileBuffers(handleOf(handle_))) return fail();
    return true;
}

bool File::close() {
    if (handle_ == -1) return true;
    HANDLE h = handleOf(handle_);
    handle_ = -1;
    if (!::CloseHandle(h)) return fail();
    return true;
}

// ---- Names in folders

bool RenameOver(const std::string& from, const std::string& to) {
    const std::wstring source = wide(from), target = wide(to);
    if (source != target &&
        ::CompareStringOrdinal(source.c_str(), -1, target.c_str(), -1, TRUE) == CSTR_EQUAL) {
        // A new spelling of the same name: a rename onto itself keeps the old spelling on some file
        // systems (and under Wine), so the file passes through a name of its own first.
        const std::wstring passing = source + L".~" + std::to_wstring(::GetCurrentProcessId());
        if (!::MoveFileExW(source.c_str(), passing.c_str(), MOVEFILE_WRITE_THROUGH)) return fail();
        if (::MoveFileExW(passing.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
        fail();
        ::MoveFileExW(passing.c_str(), source.c_str(), MOVEFILE_WRITE_THROUGH);
        return false;
    }
    return retrying(&target, [&] {
        return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

bool HardLink(const std::string& target, const std::string& link) {
    const std::wstring existing = wide(target), name = wide(link);
    return retrying(nullptr, [&] { return ::CreateHardLinkW(name.c_str(), existing.c_str(), nullptr) != 0; });
}

bool RemoveFile(const std::string& path) {
    const std::wstring name = wide(path);
    return retrying(&name, [&] { return ::DeleteFileW(name.c_str()) != 0; });
}

bool FlushFolder(const std::string&) {
    // The entries of a folder are written through by the file system itself: a rename asks for it with
    // MOVEFILE_WRITE_THROUGH, and FlushFileBuffers of a new file commits its creation too.
    return true;
}

bool MakeFolder(const std::string& path) {
    const std::wstring name = wide(path);
    if (!::CreateDirectoryW(name.c_str(), nullptr)) return fail();
    return true;
}

void KeepAccessRights(const std::string&, const std::string&) {
    // A new file takes the rights its folder passes on, as the file it replaces took them.
}

std::optional<FolderEntry> FindEntry(const std::string& folder, const std::string& name) {
    const std::wstring path = wide(folder + name);
    WIN32_FIND_DATAW data{};
    HANDLE search = ::FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        fail();
        return std::nullopt;
    }
    ::FindClose(search);
    int code = 0;
    const Kind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? kindBehindLink(path, &code)
                                                                             : kindOfAttributes(data.dwFileAttributes);
    return FolderEntry{utf8(data.cFileName, wcslen(data.cFileName)), kind, code};
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    std::wstring base = wide(folder);
    if (!base.empty() && base.back() != L'\\' && base.back() != L'/') base += L'\\';
    const std::wstring pattern = base + L"*";
    WIN32_FIND_DATAW data{};
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // a folder without any entry (the root of an empty drive) lists as empty
        if (::GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        return fail();
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        int code = 0;
        const Kind kind = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                              ? kindBehindLink(base + data.cFileName, &code)
                              : kindOfAttributes(data.dwFileAttributes);
        entries.push_back({utf8(name.data(), name.size()), kind, code});
    } while (::FindNextFileW(search, &data));
    const DWORD code = ::GetLastError();
    ::FindClose(search);
    if (code != ERROR_NO_MORE_FILES) {
        lastError = static_cast<int>(code);
        return false;
    }
    return true;
}

// ---- Memory

void* MapZeroed(size_t bytes, bool) {
    void* p = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!p) fail();
    return p;
}

void Unmap(void* block, size_t) {
    if (block) ::VirtualFree(block, 0, MEM_RELEASE);
}

// Windows frees a block's pages when it is freed; the heap's blocks are not the program's to decommit.
void ReleasePages(void*, size_t) {}

void TrimHeaps() {}

// ---- Processors

unsigned UsableCores() {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
        unsigned count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// ---- Locks

namespace {

// Whether the open file is the file that the path names now. A name that cannot be opened for another
// reason than its absence (a file being deleted, which nobody can open or create until its last handle
// goes) counts as that file.
bool namesFile(const std::wstring& path, HANDLE open) {
    BY_HANDLE_FILE_INFORMATION held{}, named{};
    if (!::GetFileInformationByHandle(open, &held)) return true;
    HANDLE h = ::CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
    }
    const bool known = ::GetFileInformationByHandle(h, &named) != 0;
    ::CloseHandle(h);
    return !known || (held.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == named.nFileIndexHigh && held.nFileIndexLow == named.nFileIndexLow);
}

}  // namespace

LockResult FileLock::lock(const std::string& path, LockMode mode, std::chrono::milliseconds wait) {
    unlock();
    const std::wstring name = wide(path);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        // a shared lock is had with reading alone, in a folder the user may not write to
        if (h == INVALID_HANDLE_VALUE && mode == LockMode::Shared && ::GetLastError() == ERROR_ACCESS_DENIED)
            h = ::CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            fail();
            return LockResult::Failed;
        }
        // Waits on this file as long as it is the lock file of that name: one deleted or replaced meanwhile
        // is no lock of the folder any more, and a new file of that name may be locked by another program.
        for (;;) {
            OVERLAPPED position{};
            position.Offset = kLockByteLow;
            if (::LockFileEx(h, flags, 0, 1, 0, &position)) {
                if (namesFile(name, h)) {
                    handle_ = reinterpret_cast<intptr_t>(h);
                    mode_ = mode;
                    path_ = path;
                    return LockResult::Locked;
                }
                break;
            }
            const DWORD code = ::GetLastError();
            if (code != ERROR_LOCK_VIOLATION && code != ERROR_IO_PENDING) {
                lastError = static_cast<int>(code);
                ::CloseHandle(h);
                return LockResult::Failed;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                ::CloseHandle(h);
                lastError = ERROR_LOCK_VIOLATION;
                return LockResult::Busy;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            ::Sleep(static_cast<DWORD>(left.count() < 20 ? left.count() : 20));
            if (!namesFile(name, h)) break;
        }
        ::CloseHandle(h);  // the lock of the file no longer of that name goes with it
        if (std::chrono::steady_clock::now() >= deadline) {
            lastError = ERROR_LOCK_VIOLATION;
            return LockResult::Busy;
        }
    }
}

bool FileLock::intact() const { return handle_ != -1 && namesFile(wide(path_), handleOf(handle_)); }

void FileLock::unlock() {
    if (handle_ == -1) return;
    HANDLE h = handleOf(handle_);
    OVERLAPPED position{};
    position.Offset = kLockByteLow;
    ::UnlockFileEx(h, 0, 1, 0, &position);
    ::CloseHandle(h);
    handle_ = -1;
}

// ---- Process and console

int64_t ProcessId() { return static_cast<int64_t>(::GetCurrentProcessId()); }

bool HasDisplay() {
    USEROBJECTFLAGS flags{};
    HWINSTA station = ::GetProcessWindowStation();
    if (!station || !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!args) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> out;
    out.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) out.push_back(utf8(args[i], wcslen(args[i])));
    ::LocalFree(args);
    return out;
}

void UseUtf8Console() {
    if (consoleCodePage != 0) return;
    const UINT current = ::GetConsoleOutputCP();
    if (current == 0 || current == CP_UTF8) return;  // no console, or one that shows UTF-8 already
    consoleCodePage = current;
    ::SetConsoleOutputCP(CP_UTF8);
    std::atexit(restoreConsole);  // the console goes on after the program
}

namespace {
HANDLE streamHandle(Stream stream) {
    return ::GetStdHandle(stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
bool isConsoleHandle(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}
}  // namespace

bool IsConsole(Stream stream) { return isConsoleHandle(streamHandle(stream)); }

int ConsoleColumns(Stream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE h = streamHandle(stream);
    if (!isConsoleHandle(h) || !::GetConsoleScreenBufferInfo(h, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

void WriteText(Stream stream, std::string_view text) {
    std::fflush(stream == Stream::Output ? stdout : stderr);
    const HANDLE h = streamHandle(stream);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
    if (isConsoleHandle(h)) {
        // the console shows UTF-16 whatever its code page
        const std::wstring wideText = wide(text);
        for (size_t done = 0; done < wideText.size();) {
            const DWORD part = static_cast<DWORD>(std::min<size_t>(wideText.size() - done, 8192));
            DWORD written = 0;
            if (!::WriteConsoleW(h, wideText.data() + done, part, &written, nullptr) || written == 0) return;
            done += written;
        }
        return;
    }
    for (size_t done = 0; done < text.size();) {
        const DWORD part = static_cast<DWORD>(std::min<size_t>(text.size() - done, size_t{1} << 20));
        DWORD written = 0;
        if (!::WriteFile(h, text.data() + done, part, &written, nullptr) || written == 0) return;
        done += written;
    }
}

// Windows has no signal for a file past a limit: such a write fails by itself.
void FailWritesPastTheSizeLimit() {}

int DuplicateDescriptor(int fd) { return ::_dup(fd); }
int ReplaceDescriptor(int from, int to) { return ::_dup2(from, to); }
void CloseDescriptor(int fd) { ::_close(fd); }

}  // namespace kv::os
