#!/usr/bin/env bash
# The Windows stage of ./test.sh: builds the core, its GoogleTest programs, kalvera-gen and kalvera-cli for
# 64-bit Windows with MinGW-w64 into build-win/, runs them under Wine, compares whole runs with the Linux
# build's, and makes the portable program folder build-win/portable/ (checked to run on its own).
#   scripts/test_windows.sh LINUX_BUILD_DIR
# Skipped, with a message, on a machine where the cross compiler or Wine could not be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
linux_build=$(cd "${1:?usage: scripts/test_windows.sh LINUX_BUILD_DIR}" && pwd)

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
{ [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null; } || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
    echo "Windows stage skipped: ${missing[*]} could not be installed (scripts/deps.sh --tests installs them)"
    exit 0
fi

started=$(date +%s)
scripts/build.sh build-win -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DKV_WITH_APP=OFF \
    -DKV_BENCH=OFF -DKV_LINUX_BUILD_DIR="$linux_build"
scripts/wine_run.sh --start build-win
trap 'scripts/wine_run.sh --stop build-win' EXIT
# Now and then, on a loaded machine, Wine fails to start a program at all (no output, a failure within
# a few hundredths of a second); a test that fails is therefore run again, up to three runs in all, and a
# test that fails every time fails the stage.
(cd build-win && ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:3)
scripts/windows_portable.sh build-win/portable build-win >/dev/null
echo "Windows stage: $(($(date +%s) - started)) s"
