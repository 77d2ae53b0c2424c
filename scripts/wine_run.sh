#!/usr/bin/env bash
# Runs the Windows programs of the cross build under Debian's wine64.
#   scripts/wine_run.sh PROGRAM.exe [ARGS...]   runs it and passes its exit code on
#   scripts/wine_run.sh --start BUILD_DIR       makes the build's Wine prefix when it is missing and starts
#                                               a Wine server that stays, with Wine's own services, apart
#                                               from the caller's output: the programs then start at once
#   scripts/wine_run.sh --stop BUILD_DIR        ends that server and every program of the prefix
# The prefix is $KV_WINEPREFIX, or wine-prefix/ in the build folder (for a program: the first folder above
# it holding CMakeCache.txt). Its first use creates it (wineboot, some seconds) while the others wait.
# Wine's own messages are off (WINEDEBUG=-all). Wine's own fonts (Tahoma, MS Sans Serif) are copied into a
# new prefix's C:\windows\Fonts, as Windows has them there.
set -euo pipefail
wine=${KV_WINE:-/usr/lib/wine/wine64}
[ -x "$wine" ] || wine=$(command -v wine64 || true)
[ -n "$wine" ] || { echo "wine_run: wine64 is not installed (apt-get install wine64)" >&2; exit 127; }
server="${wine%/*}/wineserver64"
[ -x "$server" ] || server=$(command -v wineserver64 || command -v wineserver || true)

mode=run
case "${1:-}" in
    --start | --stop) mode=${1#--}; build=${2:?usage: scripts/wine_run.sh --start|--stop BUILD_DIR} ;;
    "") echo "usage: scripts/wine_run.sh PROGRAM.exe [ARGS...]" >&2; exit 2 ;;
    *) program=$1; shift
       build=$(cd "$(dirname "$program")" && pwd)
       while [ "$build" != / ] && [ ! -f "$build/CMakeCache.txt" ]; do build=$(dirname "$build"); done
       [ "$build" != / ] || build=$(cd "$(dirname "$program")" && pwd) ;;
esac
prefix=${KV_WINEPREFIX:-"$(cd "$build" && pwd)/wine-prefix"}
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# A build with the window names in wine-path the folders of the DLLs its programs load (Qt's, MinGW's).
if [ -z "${WINEPATH:-}" ] && [ -f "$build/wine-path" ]; then
    WINEPATH=$(cat "$build/wine-path")
    export WINEPATH
fi

if [ "$mode" = stop ]; then
    [ -n "$server" ] && "$server" -k >/dev/null 2>&1 || true
    exit 0
fi

# Wine's services (started with the first program of a server) keep the output of the program that
# started them open: they are started here with none, so that nobody waits for their end. Nor do the
# server and the services keep the lock (9>&-).
if [ ! -f "$prefix/system.reg" ] || [ "$mode" = start ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            "$wine" wineboot --init </dev/null >/dev/null 2>&1 9>&- || true
            [ -n "$server" ] && "$server" -w >/dev/null 2>&1 9>&- || true
            for font in /usr/share/wine/fonts/*.ttf; do
                [ -f "$font" ] && cp -n "$font" "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
            done
        fi
        if [ "$mode" = start ]; then
            [ -n "$server" ] && "$server" -p </dev/null >/dev/null 2>&1 9>&- || true
            "$wine" wineboot </dev/null >/dev/null 2>&1 9>&- || true
        fi
    ) 9>"$prefix.lock"
fi
[ "$mode" = start ] && exit 0

# Wine does not pass the QT_* variables of the environment on to a program: the ones set here are written
# into the prefix's HKCU\Environment instead (once, while they stay the same), which every program of the
# prefix then has; a program started without any leaves those of the prefix as they are.
qt_environment=$(env | grep -E '^QT_[A-Z0-9_]*=' | sort || true)
if [ -n "$qt_environment" ] && [ "$qt_environment" != "$(cat "$prefix/qt-environment" 2>/dev/null)" ]; then
    (
        flock 9
        if [ "$qt_environment" != "$(cat "$prefix/qt-environment" 2>/dev/null)" ]; then
            while IFS= read -r line; do
                name=${line%%=*}
                grep -q "^$name=" <<<"$qt_environment" ||
                    "$wine" reg delete 'HKCU\Environment' /v "$name" /f </dev/null >/dev/null 2>&1 9>&- || true
            done < <(cat "$prefix/qt-environment" 2>/dev/null || true)
            while IFS= read -r line; do
                "$wine" reg add 'HKCU\Environment' /v "${line%%=*}" /d "${line#*=}" /f </dev/null >/dev/null 2>&1 9>&-
            done <<<"$qt_environment"
            echo "$qt_environment" >"$prefix/qt-environment"
        fi
    ) 9>"$prefix.lock"
fi
exec "$wine" "$program" "$@"
