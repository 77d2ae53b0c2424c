// A library preloaded into kalvera-cli by the concurrency test (LD_PRELOAD): every rename and every fsync
// of the program is slowed by the milliseconds in KV_SLOW_RENAME_MS and KV_SLOW_FSYNC_MS, as a loaded
// machine or a network share slows them, so that other programs on the folder meet a save between its
// steps far more often than by chance; every open of a package file ("*.txt") by KV_SLOW_OPEN_MS, so
// that a package replaced while the program looks at its date and parses it is met as often.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void pause(const char* variable) {
    const char* text = std::getenv(variable);
    const long ms = text ? std::atol(text) : 0;
    if (ms <= 0) return;
    timespec t{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0) {
    }
}

template <class F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    static const auto real = next<int (*)(const char*, const char*)>("rename");
    pause("KV_SLOW_RENAME_MS");
    const int result = real(from, to);
    pause("KV_SLOW_RENAME_MS");
    return result;
}

extern "C" int fsync(int fd) {
    static const auto real = next<int (*)(int)>("fsync");
    pause("KV_SLOW_FSYNC_MS");
    return real(fd);
}

namespace {

void pauseForPackage(const char* path) {
    const size_t n = path ? std::strlen(path) : 0;
    if (n >= 4 && std::strcmp(path + n - 4, ".txt") == 0) pause("KV_SLOW_OPEN_MS");
}

// open and open64 (the same call where files are 64-bit anyway), the mode taken when a file is created.
template <class Open>
int openSlowly(Open real, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(args, int)) : 0;
    pauseForPackage(path);
    return real(path, flags, mode);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open");
    va_list args;
    va_start(args, flags);
    const int fd = openSlowly(real, path, flags, args);
    va_end(args);
    return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
    static const auto real = next<int (*)(const char*, int, ...)>("open64");
    va_list args;
    va_start(args, flags);
    const int fd = openSlowly(real, path, flags, args);
    va_end(args);
    return fd;
}
