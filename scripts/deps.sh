#!/usr/bin/env bash
# Installs, from Debian's packages, whatever the build and the tests need and the machine lacks.
#   scripts/deps.sh          what the program needs to build and run (./run.sh)
#   scripts/deps.sh --tests  that and what the tests need besides (./test.sh)
#   scripts/deps.sh --list   prints every package named here, one per line, and installs nothing
# Every Debian package whose files the build uses must be named here or be pulled in by one named here:
# scripts/check_deps.sh (run by ./test.sh) fails otherwise.
set -euo pipefail

# Building and running the program and the console tools.
build_packages=(
    cmake make g++ pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev qt6-qpa-plugins qt6-translations-l10n
    libxlsxwriter-dev zlib1g-dev
    libcurl4-openssl-dev  # the HTTP client of the analysis on a ClickHouse server
    xvfb xauth fonts-dejavu-core
)

# The tests besides: workbook readers, the PDF reader, the sanitizer and fuzz build.
test_packages=(
    python3 python3-xlrd python3-openpyxl poppler-utils
    x11-utils  # xwininfo: the window titles on a virtual display
    locales    # the Russian locale's sources, made with localedef for the test of numbers under a decimal comma
    clang libclang-rt-14-dev
)

# The Windows stage of the tests: the MinGW-w64 cross compiler, GoogleTest's sources to build for it,
# and Wine to run what it builds; for the window besides, what scripts/qt_mingw.sh builds Qt and
# libxlsxwriter for Windows with from Debian's source packages (dpkg-source, Ninja, MinGW's zlib), Wine's
# own fonts, and the window on a virtual display: a window manager, a mouse click, a screen dump read with
# Python's imaging library; zip for the portable folder's archive. A machine that cannot install them skips
# that stage, or its window's part (./test.sh says so).
windows_packages=(
    googletest g++-mingw-w64-x86-64-posix wine64
    dpkg-dev ninja-build libz-mingw-w64-dev fonts-wine
    openbox xdotool x11-apps python3-pil zip
)

# The server stage: Debian's ClickHouse server (18.16 on Debian 12), of which scripts/clickhouse.sh starts
# two processes of its own on free loopback ports. The package's own service (ports 8123 and 9000) is never
# used nor touched. A machine that cannot install it skips that stage (./test.sh says so).
server_packages=(
    clickhouse-server clickhouse-client curl openssl
)

case "${1:-}" in
    --list) printf '%s\n' "${build_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}" "${server_packages[@]}"; exit 0 ;;
    --tests | "") ;;
    *) echo "usage: scripts/deps.sh [--tests|--list]" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
updated=""

# Installs the packages of the list that are missing; returns apt-get's status.
install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    if [ -z "$updated" ]; then
        $sudo apt-get update -qq
        updated=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

install_missing "${build_packages[@]}"
if [ "${1:-}" = "--tests" ]; then
    install_missing "${test_packages[@]}"
    install_missing "${server_packages[@]}" ||
        echo "clickhouse-server could not be installed: the server stage of the tests will be skipped." >&2
    install_missing "${windows_packages[@]}" ||
        echo "The Windows cross compiler or Wine could not be installed: the Windows stage of the tests will be skipped." >&2
fi
exit 0
