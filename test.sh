#!/usr/bin/env bash
# Sets up what is missing, builds, and runs every test: first the normal build and its tests, then the
# server stage (scripts/test_server.sh: the analysis on two clickhouse-server processes of its own), then the
# Windows build under Wine (scripts/test_windows.sh), then the core's tests under ThreadSanitizer (clang),
# then the sanitizer build (clang, AddressSanitizer + UndefinedBehaviorSanitizer) with the core's tests and
# every fuzz target for a bounded time on its seed corpus. Fails when any test run fails; the last lines are
# the summary of the last test run.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
scripts/deps.sh --tests
scripts/build.sh build
# A fresh machine has only what the set-up installs: every package the build uses must come from it.
scripts/check_deps.sh build
# Only the platform layer includes the headers of the operating system.
scripts/check_platform.sh
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE server)

# The server stage: two clickhouse-server processes of their own on loopback ports, always stopped.
scripts/test_server.sh build

# The Windows stage: the cross build's core tests and programs under Wine, compared with the Linux build.
scripts/test_windows.sh build

# The sanitizer and fuzz stage needs clang and its fuzzer runtime (both in scripts/deps.sh).
command -v clang++ >/dev/null || scripts/deps.sh --tests

# The core's tests under ThreadSanitizer, for the threads of the data path.
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DKV_TSAN=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
    -DKV_WITH_APP=OFF -DKV_BENCH=OFF -DKV_SERVER=OFF >/dev/null
cmake --build "$root/build-tsan" -j "$(nproc)" --target test_store test_import test_calc test_olap
(cd "$root/build-tsan" && TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1} \
    ctest --output-on-failure -j "$(nproc)" --timeout 900 -R '^[A-Z]' -LE cli)

fuzz_seconds=${KV_FUZZ_SECONDS:-15}
scripts/build.sh "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON -DKV_SANITIZE=ON \
    -DKV_WITH_APP=OFF -DKV_BENCH=OFF -DKV_SERVER=OFF -DKV_FUZZ_SECONDS="$fuzz_seconds"
cd build-fuzz
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
    ctest --output-on-failure -j "$(nproc)" --timeout 600
