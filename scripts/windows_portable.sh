#!/usr/bin/env bash
# Makes the portable program folder for Windows: kalvera-cli.exe and kalvera-gen.exe, linked statically
# (no DLL beside them), with a short Russian guide, ready to be copied to a Windows computer or server.
#   scripts/windows_portable.sh [OUT_DIR [BUILD_DIR]]
# OUT_DIR defaults to dist/Kalvera-windows, BUILD_DIR to build-win-release (a Release cross build, made
# when missing). Checks that the programs need only DLLs of Windows itself and that kalvera-cli.exe starts
# from the folder under Wine, where Wine is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist/Kalvera-windows}
build=${2:-build-win-release}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
        -DKV_WITH_APP=OFF -DKV_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target kalvera-cli kalvera-gen
rm -rf "$out"
cmake --install "$build" --prefix "$out" --component portable --strip >/dev/null

# Only the DLLs every Windows has: the C runtime, the kernel and the shell's argument parsing.
for exe in "$out"/kalvera-cli.exe "$out"/kalvera-gen.exe; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
    others=$(grep -vxE 'kernel32\.dll|msvcrt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|ws2_32\.dll|api-ms-win-.*\.dll' \
             <<<"$dlls" || true)
    [ -z "$others" ] || { echo "windows_portable: $exe needs DLLs that Windows lacks: $others" >&2; exit 1; }
done
if [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null; then
    KV_WINEPREFIX=${KV_WINEPREFIX:-"$(cd "$build" && pwd)/wine-prefix"} \
        scripts/wine_run.sh "$out/kalvera-cli.exe" --help | grep -q "Usage: kalvera-cli" ||
        { echo "windows_portable: $out/kalvera-cli.exe does not start" >&2; exit 1; }
fi
echo "windows_portable: $out holds $(cd "$out" && ls | tr '\n' ' ')"
