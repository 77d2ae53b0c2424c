// The POSIX half of the platform layer (Linux and the other Unix systems).
#include <dirent.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "platform/os.h"
#include "platform/os_internal.h"

namespace kv::os {
namespace {

thread_local int lastError = 0;

// Records errno as the failure of the call and returns false.
bool fail() {
    lastError = errno;
    return false;
}

int descriptor(intptr_t handle) { return static_cast<int>(handle); }

// open() of a path, tried again when a signal interrupts it.
int openPath(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Keeps a descriptor only when it is a regular file; O_NONBLOCK is taken off again for the reads.
int regularOnly(int fd) {
    if (fd < 0) return -1;
    struct stat st {};
    int code = 0;
    if (::fstat(fd, &st) != 0)
        code = errno;
    else if (S_ISDIR(st.st_mode))
        code = EISDIR;
    else if (!S_ISREG(st.st_mode))
        code = ENXIO;  // a pipe, a device, a socket
    if (code != 0) {
        ::close(fd);
        errno = code;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

Kind kindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return Kind::Regular;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    return Kind::Other;
}

const char* folderOrDot(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// The lock lies on one byte far beyond any content of the lock file, so that the lock never keeps anyone
// from reading or writing the file; the Win32 half locks the same byte.
constexpr off_t kLockByte = off_t{1} << 30;

// One attempt at the lock: true when taken, false with errno EAGAIN (or another code) when not.
bool tryLock(int fd, LockMode mode) {
    struct flock lock {};
    lock.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kLockByte;
    lock.l_len = 1;
#ifdef F_OFD_SETLK
    // A lock of the open file description: another object of this process conflicts with it as another
    // process does, and closing some other descriptor of the same file does not drop it.
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
#else
    return ::fcntl(fd, F_SETLK, &lock) == 0;
#endif
}

}  // namespace

void SetFailure(int code) { lastError = code; }

int LastError() { return lastError; }

Failure FailureOf(int code) {
    switch (code) {
        case 0: return Failure::None;
        case ENOENT: return Failure::NotFound;
        case EACCES:
        case EPERM: return Failure::Denied;
        case EROFS: return Failure::ReadOnly;
        case EBUSY:
        case ETXTBSY:
        case EAGAIN: return Failure::InUse;
        case EEXIST: return Failure::Exists;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return Failure::NoSpace;
        default: return Failure::Other;
    }
}

// ---- Paths, kinds, time

Kind KindOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail();
        return Kind::Missing;
    }
    return kindOf(st);
}

std::optional<std::chrono::seconds> AgeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        fail();
        return std::nullopt;
    }
    return std::chrono::seconds(static_cast<int64_t>(std::time(nullptr)) - static_cast<int64_t>(st.st_mtime));
}

std::optional<LocalTime> ToLocalTime(int64_t secondsUtc) {
    const std::time_t t = static_cast<std::time_t>(secondsUtc);
    if (static_cast<int64_t>(t) != secondsUtc) return std::nullopt;
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return std::nullopt;
    // a leap second is shown as the last second of its minute
    return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec > 59 ? 59 : tm.tm_sec};
}

// ---- File

File::~File() {
    if (handle_ >= 0) ::close(descriptor(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (handle_ >= 0) ::close(descriptor(handle_));
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

File File::OpenRead(const std::string& path) {
    File file;
    // O_NONBLOCK: a pipe standing in the file's place must not wait for a writer.
    const int fd = regularOnly(openPath(path.c_str(), O_RDONLY | O_NONBLOCK));
    if (fd < 0) fail();
    file.handle_ = fd;
    return file;
}

File File::OpenWrite(const std::string& path) {
    File file;
    const int fd = regularOnly(openPath(path.c_str(), O_RDWR | O_NONBLOCK));
    if (fd < 0) fail();
    file.handle_ = fd;
    return file;
}

File File::Create(const std::string& path) {
    File file;
    const int fd = openPath(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) fail();
    file.handle_ = fd;
    return file;
}

File File::CreateNew(const std::string& path) {
    File file;
    const int fd = openPath(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) fail();
    file.handle_ = fd;
    return file;
}

bool File::isOpen() const { return handle_ >= 0; }

uint64_t File::size() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(descriptor(handle_), &st) != 0) {
        fail();
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

std::optional<LocalTime> File::lastWriteTime() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(descriptor(handle_), &st) != 0) {
        fail();
        return std::nullopt;
    }
    return ToLocalTime(static_cast<int64_t>(st.st_mtime));
}

std::optional<FileStamp> File::stamp() const {
    struct stat st {};
    if (handle_ < 0 || ::fstat(descriptor(handle_), &st) != 0) {
        fail();
        return std::nullopt;
    }
    return FileStamp{static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

namespace {
// One system call moves at most this much, so that a count always fits its signed result.
constexpr size_t kMaxPart = size_t{1} << 30;
}

namespace {

// Reads up to size bytes in parts through read(buffer, part, offset of the part): the count read,
// short only at the end of the file; -1 on an error.
template <typename Read>
int64_t readParts(void* into, size_t size, Read read) {
    char* p = static_cast<char*>(into);
    size_t done = 0;
    while (done < size) {
        const size_t part = size - done < kMaxPart ? size - done : kMaxPart;
        const ssize_t n = read(p + done, part, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail();
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Writes the whole block in parts through write(data, part, offset of the part).
template <typename Write>
bool writeParts(const void* data, size_t size, Write write) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const size_t part = size - done < kMaxPart ? size - done : kMaxPart;
        const ssize_t n = write(p + done, part, done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail();
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int64_t File::read(void* into, size_t size) {
    const int fd = descriptor(handle_);
    return readParts(into, size, [fd](char* p, size_t part, size_t) { return ::read(fd, p, part); });
}

int64_t File::readAt(uint64_t offset, void* into, size_t size) const {
    const int fd = descriptor(handle_);
    return readParts(into, size, [fd, offset](char* p, size_t part, size_t done) {
        return ::pread(fd, p, part, static_cast<off_t>(offset + done));
    });
}

bool File::write(const void* data, size_t size) {
    const int fd = descriptor(handle_);
    return writeParts(data, size, [fd](const char* p, size_t part, size_t) { return ::write(fd, p, part); });
}

bool File::writeAt(uint64_t offset, const void* data, size_t size) const {
    const int fd = descriptor(handle_);
    return writeParts(data, size, [fd, offset](const char* p, size_t part, size_t done) {
        return ::pwrite(fd, p, part, static_cast<off_t>(offset + done));
    });
}

bool File::resize(uint64_t size) const {
    if (::ftruncate(descriptor(handle_), static_cast<off_t>(size)) != 0) return fail();
    return true;
}

bool File::flush() const {
    if (::fsync(descriptor(handle_)) != 0) return fail();
    return true;
}

bool File::close() {
    if (handle_ < 0) return true;
    const int fd = descriptor(handle_);
    handle_ = -1;
    // the descriptor is gone even when close reports an error, and is never closed twice
    if (::close(fd) != 0 && errno != EINTR) return fail();
    return true;
}

// ---- Names in folders

bool RenameOver(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail();
    return true;
}

bool HardLink(const std::string& target, const std::string& link) {
    if (::link(target.c_str(), link.c_str()) != 0) return fail();
    return true;
}

bool RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return fail();
    return true;
}

bool FlushFolder(const std::string& folder) {
    const int fd = openPath(folderOrDot(folder), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return fail();
    const bool ok = ::fsync(fd) == 0 || fail();
    ::close(fd);
    return ok;
}

bool MakeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) != 0) return fail();
    return true;
}

void KeepAccessRights(const std::string& model, const std::string& file) {
    struct stat st {};
    if (::stat(model.c_str(), &st) == 0) ::chmod(file.c_str(), st.st_mode & 07777);
}

std::optional<FolderEntry> FindEntry(const std::string& folder, const std::string& name) {
    struct stat st {};
    if (::stat((folder + name).c_str(), &st) != 0) {
        const int code = errno;
        // a link whose end cannot be reached is still an entry of that name
        if (::lstat((folder + name).c_str(), &st) == 0) return FolderEntry{name, Kind::Missing, code};
        lastError = code;
        return std::nullopt;
    }
    return FolderEntry{name, kindOf(st), 0};
}

bool ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) {
    entries.clear();
    DIR* dir = ::opendir(folderOrDot(folder));
    if (!dir) return fail();
    const int dirFd = ::dirfd(dir);
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // the kind of what a link leads to, as a search by attributes sees it
        const bool known = ::fstatat(dirFd, entry->d_name, &st, 0) == 0;
        entries.push_back({std::string(name), known ? kindOf(st) : Kind::Missing, known ? 0 : errno});
        errno = 0;
    }
    const int code = errno;
    ::closedir(dir);
    if (code != 0) {
        lastError = code;
        return false;
    }
    return true;
}

// ---- Memory

void* MapZeroed(size_t bytes, bool hugePages) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        fail();
        return nullptr;
    }
#ifdef MADV_HUGEPAGE
    // huge pages spare the TLB the misses of the reads in goods order over a large table
    if (hugePages) ::madvise(p, bytes, MADV_HUGEPAGE);
#else
    (void)hugePages;
#endif
    return p;
}

void Unmap(void* block, size_t bytes) {
    if (block) ::munmap(block, bytes);
}

void ReleasePages(void* block, size_t bytes) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
    // the pages go under the shared lock of the address space, unlike an unmapping
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

void TrimHeaps() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

// ---- Processors

unsigned UsableCores() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

// ---- Locks

namespace {

// Whether the open file is the file that the path names now. A name the system cannot look up for another
// reason than its absence counts as that file.
bool namesFile(const std::string& path, int fd) {
    struct stat open {}, named {};
    if (::fstat(fd, &open) != 0) return true;
    if (::stat(path.c_str(), &named) != 0) return errno != ENOENT && errno != ENOTDIR;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace

LockResult FileLock::lock(const std::string& path, LockMode mode, std::chrono::milliseconds wait) {
    unlock();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // A shared lock needs the file open for reading, an exclusive one for writing.
        int fd = openPath(path.c_str(), O_RDWR | O_CREAT, 0666);
        if (fd < 0 && mode == LockMode::Shared && (errno == EACCES || errno == EROFS))
            fd = openPath(path.c_str(), O_RDONLY);
        if (fd < 0) {
            fail();
            return LockResult::Failed;
        }
        // Waits on this file as long as it is the lock file of that name: one deleted or replaced meanwhile
        // (by hand, or by a program that knows nothing of the lock) is no lock of the folder any more, and
        // a new file of that name may be locked by another program already.
        for (;;) {
            if (tryLock(fd, mode)) {
                if (namesFile(path, fd)) {
                    handle_ = fd;
                    mode_ = mode;
                    path_ = path;
                    return LockResult::Locked;
                }
                break;
            }
            if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
                fail();
                ::close(fd);
                return LockResult::Failed;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                ::close(fd);
                lastError = EAGAIN;
                return LockResult::Busy;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            std::this_thread::sleep_for(left < std::chrono::milliseconds(20) ? left : std::chrono::milliseconds(20));
            if (!namesFile(path, fd)) break;
        }
        ::close(fd);
        if (std::chrono::steady_clock::now() >= deadline) {
            lastError = EAGAIN;
            return LockResult::Busy;
        }
    }
}

bool FileLock::intact() const { return handle_ >= 0 && namesFile(path_, descriptor(handle_)); }

void FileLock::unlock() {
    if (handle_ < 0) return;
    // closing the descriptor releases the lock of its open file description
    ::close(descriptor(handle_));
    handle_ = -1;
}

// ---- Process and console

int64_t ProcessId() { return static_cast<int64_t>(::getpid()); }

bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value) return true;
    }
    return false;
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void UseUtf8Console() {}

namespace {
int streamDescriptor(Stream stream) { return stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

bool IsConsole(Stream stream) { return ::isatty(streamDescriptor(stream)) == 1; }

int ConsoleColumns(Stream stream) {
    struct winsize size {};
    if (!IsConsole(stream) || ::ioctl(streamDescriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

void WriteText(Stream stream, std::string_view utf8) {
    std::fflush(stream == Stream::Output ? stdout : stderr);
    const int fd = streamDescriptor(stream);
    // a stream that takes nothing (closed, or a pipe nobody reads) loses the text, as the C library's would
    writeParts(utf8.data(), utf8.size(), [fd](const char* p, size_t part, size_t) { return ::write(fd, p, part); });
}

void FailWritesPastTheSizeLimit() { ::signal(SIGXFSZ, SIG_IGN); }

int DuplicateDescriptor(int fd) { return ::dup(fd); }
int ReplaceDescriptor(int from, int to) { return ::dup2(from, to); }
void CloseDescriptor(int fd) { ::close(fd); }

}  // namespace kv::os
