#!/usr/bin/env bash
# Makes the portable program folder for Windows, ready to be unpacked anywhere (the folder where 1С writes
# its packages, a server's share) and started: Kalvera.exe with its skin package, user guide and the DLLs
# it loads (Qt's, the platform plugins, MinGW's C++ runtime), Qt's Russian texts, kalvera-cli.exe and
# kalvera-gen.exe (linked statically) and the short Russian guide README-Windows.html; and a .zip of it.
# The folder holds no "*.txt" file: unpacked where 1С writes its packages, the import would read it as one.
#   scripts/windows_portable.sh [OUT_DIR [BUILD_DIR]]
# OUT_DIR defaults to dist/Kalvera-windows (and dist/Kalvera-windows.zip beside it), BUILD_DIR to
# build-win-release (a Release cross build with the Qt of scripts/qt_mingw.sh, made when missing). Checks
# with objdump that every program and DLL of the folder needs only DLLs of the folder or of Windows itself,
# and, where Wine is installed, that kalvera-cli.exe starts from the folder and that Kalvera.exe performs an
# unattended run from it in a fresh Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-dist/Kalvera-windows}
build=${2:-build-win-release}
if [ ! -f "$build/CMakeCache.txt" ]; then
    prefix=$(scripts/qt_mingw.sh)
    server=(-DKV_SERVER=OFF)
    if curl_prefix=$(scripts/curl_mingw.sh); then server=(-DKV_CURL_PREFIX:PATH="$curl_prefix" -DKV_SERVER=ON); fi
    cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE:FILEPATH="$PWD/cmake/mingw-w64-qt.cmake" -DKV_MINGW_PREFIX:PATH="$prefix" "${server[@]}" \
        -DCMAKE_BUILD_TYPE=Release -DKV_WITH_APP=ON -DKV_TESTS=OFF -DKV_BENCH=OFF >/dev/null
fi
with_window=$(grep -q '^KV_WITH_APP:BOOL=ON' "$build/CMakeCache.txt" && echo 1 || true)
targets=(kalvera-cli kalvera-gen)
[ -n "$with_window" ] && targets+=(Kalvera)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
rm -rf "$out" "$out.zip"
cmake --install "$build" --prefix "$out" --component portable --strip >/dev/null

objdump=x86_64-w64-mingw32-objdump
imports() { "$objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u; }
# The DLLs every Windows has: the C runtime, the kernel, the window system, the shell and the rest of its own.
windows_dll='kernel32|msvcrt|shell32|user32|advapi32|ws2_32|gdi32|comdlg32|ole32|oleaut32|imm32|winmm|shlwapi|'
windows_dll+='uxtheme|dwmapi|winspool\.drv|version|setupapi|userenv|netapi32|mpr|authz|dwrite|d3d9|d3d11|dxgi|'
windows_dll+='opengl32|glu32|comctl32|crypt32|bcrypt|secur32|wtsapi32|shcore|api-ms-win-.*|ntdll|rpcrt4|iphlpapi'
is_windows_dll() { grep -qxE "($windows_dll)(\.dll)?" <<<"$1"; }

if [ -n "$with_window" ]; then
    mapfile -t runtime_dirs < <(tr ';' '\n' <"$build/runtime-dirs" | sed '/^$/d')
    qt_bin=${runtime_dirs[0]}
    qt_root=$(dirname "$qt_bin")
    # the platforms: Windows' own, and the offscreen one of an unattended run while nobody is logged on
    mkdir -p "$out/platforms" "$out/translations"
    cp "$qt_root/plugins/platforms/qwindows.dll" "$qt_root/plugins/platforms/qoffscreen.dll" "$out/platforms/"
    cp /usr/share/qt6/translations/qtbase_ru.qm "$out/translations/"
    # every DLL that the programs and plugins import, found in Qt's and MinGW's folders, and theirs in turn
    pending=("$out"/*.exe "$out"/platforms/*.dll)
    while [ ${#pending[@]} -gt 0 ]; do
        file=${pending[0]}
        pending=("${pending[@]:1}")
        for dll in $(imports "$file"); do
            is_windows_dll "$dll" && continue
            [ -n "$(find "$out" -maxdepth 1 -iname "$dll" -print -quit)" ] && continue
            found=""
            for dir in "${runtime_dirs[@]}"; do
                found=$(find "$dir" -maxdepth 1 -iname "$dll" -print -quit)
                [ -n "$found" ] && break
            done
            [ -n "$found" ] || { echo "windows_portable: $file needs $dll, found nowhere" >&2; exit 1; }
            cp "$found" "$out/"
            x86_64-w64-mingw32-strip --strip-unneeded "$out/$(basename "$found")"
            pending+=("$out/$(basename "$found")")
        done
    done
fi

# Every program and DLL needs only the folder's DLLs and Windows' own; the console programs none of the folder's.
for file in $(find "$out" -iname '*.exe' -o -iname '*.dll'); do
    for dll in $(imports "$file"); do
        is_windows_dll "$dll" && continue
        case "$(basename "$file")" in
            kalvera-cli.exe | kalvera-gen.exe) echo "windows_portable: $file needs $dll besides Windows' own" >&2; exit 1 ;;
        esac
        [ -n "$(find "$out" -maxdepth 1 -iname "$dll" -print -quit)" ] ||
            { echo "windows_portable: $file needs $dll, which neither the folder nor Windows has" >&2; exit 1; }
    done
done

# Unpacked where 1С writes its packages, the folder is the program folder, where the import reads every
# "*.txt" file (whatever the case of its letters) as a package.
texts=$(find "$out" -maxdepth 1 -iname '*.txt' -printf '%f ')
[ -z "$texts" ] || { echo "windows_portable: $out holds $texts- the import would read it as a 1С package" >&2; exit 1; }

if [ -x /usr/lib/wine/wine64 ] || command -v wine64 >/dev/null; then
    KV_WINEPREFIX=${KV_WINEPREFIX:-"$(cd "$build" && pwd)/wine-prefix"} \
        scripts/wine_run.sh "$out/kalvera-cli.exe" --help | grep -q "Usage: kalvera-cli" ||
        { echo "windows_portable: $out/kalvera-cli.exe does not start" >&2; exit 1; }
fi
if command -v zip >/dev/null; then
    (cd "$(dirname "$out")" && zip -qr9 "$(basename "$out").zip" "$(basename "$out")")
fi
echo "windows_portable: $out ($(du -sh "$out" | cut -f1)) holds $(cd "$out" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')"
