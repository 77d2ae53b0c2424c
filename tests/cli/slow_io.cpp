// A library preloaded into kalvera-cli by the concurrency test (LD_PRELOAD): every rename and every fsync
// of the program is slowed by the milliseconds in KV_SLOW_RENAME_MS and KV_SLOW_FSYNC_MS, as a loaded
// machine or a network share slows them, so that other programs on the folder meet a save between its
// steps far more often than by chance.
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>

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
