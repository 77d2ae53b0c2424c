#!/usr/bin/env bash
# The Windows stage of ./test.sh: builds the core, its GoogleTest programs, kalvera-gen, kalvera-cli and
# the window Kalvera.exe with its Qt Test programs for 64-bit Windows with MinGW-w64 into build-win/
# (the Qt for Windows from scripts/qt_mingw.sh's cache, built there the first time), runs them under Wine
# (the window's tests on Qt's offscreen platform), compares whole runs of both programs with the Linux
# build's, runs the window on a virtual X display, and makes the portable program folder
# build-win/portable/ (checked to hold every DLL it needs and to start on its own).
#   scripts/test_windows.sh LINUX_BUILD_DIR
# Skipped, with a message, on a machine where the cross compiler or Wine could not be installed; the
# window's part alone is skipped where what it needs besides could not be.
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
window_missing=()
command -v dpkg-source >/dev/null || window_missing+=(dpkg-dev)
command -v ninja >/dev/null || window_missing+=(ninja-build)
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || window_missing+=(libz-mingw-w64-dev)
[ -f /usr/share/wine/fonts/tahoma.ttf ] || window_missing+=(fonts-wine)
for tool in openbox xdotool:xdotool xwd:x11-apps; do
    command -v "${tool%%:*}" >/dev/null || window_missing+=("${tool#*:}")
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || window_missing+=(python3-pil)
[ -x "$linux_build/app/Kalvera" ] || window_missing+=("the Linux build's window")

started=$(date +%s)
# Without debug information: nothing reads it under Wine, and it takes a quarter of the build's time (and
# most of its disk).
options=(-DKV_BENCH=OFF -DKV_LINUX_BUILD_DIR="$linux_build"
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG")
# libcurl for Windows (Schannel) from Debian's source package, for the programs' server part
if curl_prefix=$(scripts/curl_mingw.sh); then
    options+=(-DKV_CURL_PREFIX:PATH="$curl_prefix" -DKV_SERVER=ON)
else
    echo "Windows stage: the server part skipped: libcurl for Windows could not be built (scripts/curl_mingw.sh)"
    options+=(-DKV_SERVER=OFF)
fi
if [ ${#window_missing[@]} -eq 0 ]; then
    prefix=$(scripts/qt_mingw.sh)
    toolchain="$PWD/cmake/mingw-w64-qt.cmake"
    options+=(-DCMAKE_TOOLCHAIN_FILE:FILEPATH="$toolchain" -DKV_MINGW_PREFIX:PATH="$prefix" -DKV_WITH_APP=ON)
else
    echo "Windows stage: the window's part skipped: ${window_missing[*]} could not be installed (scripts/deps.sh --tests)"
    prefix=""
    toolchain="$PWD/cmake/mingw-w64-x86_64.cmake"
    options+=(-DCMAKE_TOOLCHAIN_FILE:FILEPATH="$toolchain" -DKV_WITH_APP=OFF)
fi
# CMake reads a toolchain file only when a build folder is configured first: another toolchain or Qt
# configures it anew.
if [ -f build-win/CMakeCache.txt ] &&
   { ! grep -qxF "CMAKE_TOOLCHAIN_FILE:FILEPATH=$toolchain" build-win/CMakeCache.txt ||
     { [ -n "$prefix" ] && ! grep -qxF "KV_MINGW_PREFIX:PATH=$prefix" build-win/CMakeCache.txt; }; }; then
    rm -rf build-win/CMakeCache.txt build-win/CMakeFiles
fi
scripts/build.sh build-win "${options[@]}"
scripts/wine_run.sh --start build-win
trap 'scripts/wine_run.sh --stop build-win' EXIT
# Now and then, on a loaded machine, Wine fails to start a program at all (no output, a failure within
# a few hundredths of a second); a test that fails is therefore run again, up to three runs in all, and a
# test that fails every time fails the stage.
# The portable folder first: a test starts the window from it.
scripts/windows_portable.sh build-win/portable build-win
(cd build-win && ctest --output-on-failure -j "$(nproc)" --timeout 900 --repeat until-pass:3)
echo "Windows stage: $(($(date +%s) - started)) s"
