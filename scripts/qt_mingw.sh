#!/usr/bin/env bash
# Builds Qt 6 (qtbase and qtcharts) and libxlsxwriter for 64-bit Windows with MinGW-w64, once per machine,
# from Debian's own source packages of the versions installed for Linux, and installs them into a cache
# folder outside every build folder:
#   scripts/qt_mingw.sh            builds what is missing and prints the installed prefix on standard output
#   scripts/qt_mingw.sh --prefix   prints the prefix the current sources and versions give, builds nothing
# The prefix is $KV_MINGW_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/kalvera/mingw), a folder named by the
# versions and this script's own hash, so that a changed script or another version builds anew while a
# second run with a built prefix takes a moment; "current" there links to the last one built. The sources
# come through a source list of the script's own (apt-get with -o options; the system's lists stay as they
# are). Progress goes to standard error, the build's output into a log that is shown on a failure.
# The host tools (moc, rcc, uic) are the installed Linux Qt's; its qtbase_ru.qm serves Windows too and is
# put into the prefix's translations/ after the build, under a stamp of its own: the prefix's name and its
# build stamp take the hash of this script only down to the line "# ---- after the build", so that what
# follows that line can change without building Qt again.
# KV_JOBS sets the parallel jobs (default: the cores this process may run on).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/qt_mingw.sh"
jobs=${KV_JOBS:-$(nproc)}
cache=${KV_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kalvera/mingw}
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
say() { echo "qt_mingw: $*" >&2; }

# The source versions are those of the Linux packages installed: the host tools must be the same Qt.
source_version() {
    dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null ||
        { say "$1 is not installed (scripts/deps.sh --tests installs it)"; exit 1; }
}
qt_version=$(source_version qt6-base-dev)
charts_version=$(source_version qt6-charts-dev)
xlsx_version=$(source_version libxlsxwriter-dev)
gcc_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion 2>/dev/null) ||
    { say "the MinGW-w64 cross compiler is not installed"; exit 1; }
script_hash=$( (sed '/^# ---- after the build/q' "$self"; echo "$qt_version $charts_version $xlsx_version $gcc_version") |
    sha256sum | cut -c1-12)
upstream=${qt_version%%+*}
upstream=${upstream%%-*}
prefix="$cache/qt-$upstream-mingw-$gcc_version-$script_hash"
stamp="$prefix/kalvera-mingw.stamp"
stamp_text="qt6-base $qt_version
qt6-charts $charts_version
libxlsxwriter $xlsx_version
gcc-mingw-w64 $gcc_version
script $script_hash"

if [ "${1:-}" = --prefix ]; then
    echo "$prefix"
    exit 0
fi
extras_version=$(source_version qt6-translations-l10n)
extras_stamp="$prefix/kalvera-extras.stamp"
extras_text="qt6-translations-l10n $extras_version
script $( (sed -n '/^# ---- after the build/,$p' "$self") | sha256sum | cut -c1-12)"
built() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; }
finished() { built && [ -f "$extras_stamp" ] && [ "$(cat "$extras_stamp")" = "$extras_text" ]; }
if finished; then
    ln -sfn "$(basename "$prefix")" "$cache/current"
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9  # one build at a time per machine; a second caller waits and then finds it built
if ! built; then

work="$cache/work-$script_hash"
log="$cache/build-$script_hash.log"
rm -rf "$work" "$prefix"
mkdir -p "$work"
: >"$log"
started=$(date +%s)
failed() {
    say "failed: $1 (the last lines of $log follow)"
    tail -n 40 "$log" >&2
    exit 1
}

# The source packages, through a source list of our own.
say "fetching the sources of qt6-base $qt_version, qt6-charts $charts_version, libxlsxwriter $xlsx_version"
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat >"$apt_dir/sources.list" <<'EOF'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
EOF
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update >>"$log" 2>&1 || failed "apt-get update of the source list $apt_dir/sources.list"
fetch() {  # package version folder
    local package=$1 version=$2 folder=$3
    (cd "$work" && { apt-get "${apt_options[@]}" source --download-only "$package=$version" ||
                     apt-get "${apt_options[@]}" source --download-only "$package"; }) >>"$log" 2>&1 ||
        failed "apt-get source $package"
    local dsc
    dsc=$(ls -t "$work/${package}_"*.dsc | head -n 1)
    dpkg-source -x "$dsc" "$work/$folder" >>"$log" 2>&1 || failed "dpkg-source -x $dsc"
}
fetch qt6-base "$qt_version" qtbase
fetch qt6-charts "$charts_version" qtcharts
fetch libxlsxwriter "$xlsx_version" xlsxwriter
# Qt's Direct2D platform plugin (a second build of the windows platform's sources) is not used: only
# Direct2D's part of Qt Gui, for the DirectWrite font engine.
platforms="$work/qtbase/src/plugins/platforms/CMakeLists.txt"
grep -qE '^\s*add_subdirectory\(direct2d\)\s*$' "$platforms" ||
    failed "$platforms no longer adds the Direct2D platform as this script expects"
sed -i -E 's/^(\s*)add_subdirectory\(direct2d\)\s*$/\1# the Direct2D platform is not built/' "$platforms"

# Runs a configure, build and install, showing the build's progress every tenth.
build() {  # name source-dir build-dir cmake-options...
    local name=$1 src=$2 dir=$3
    shift 3
    local t0
    t0=$(date +%s)
    say "$name: configuring"
    cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
        >>"$log" 2>&1 || failed "$name: configure"
    say "$name: building with $jobs jobs"
    set +e
    cmake --build "$dir" -j "$jobs" 2>&1 | tee -a "$log" | awk -v name="$name" '
        match($0, /^\[[0-9]+\/[0-9]+\]/) {
            split(substr($0, 2, RLENGTH - 2), n, "/")
            tenth = int(10 * n[1] / n[2])
            if (tenth > shown) { shown = tenth; printf "qt_mingw: %s: %d%% (%d of %d)\n", name, 10 * tenth, n[1], n[2] > "/dev/stderr"; fflush("/dev/stderr") }
        }'
    local status=${PIPESTATUS[0]}
    set -e
    [ "$status" -eq 0 ] || failed "$name: build"
    cmake --install "$dir" --strip >>"$log" 2>&1 || failed "$name: install"
    say "$name: done in $(($(date +%s) - t0)) s"
}

# qtbase: what the window and its tests use (Core, Gui, Widgets, PrintSupport, OpenGL for Qt Charts, Test,
# the windows and offscreen platforms), without SQL, network, D-Bus, XML, Concurrent, Vulkan, the tools,
# examples and tests. Debian's tarball has no wintab (the tablet events), and Debian has no MinGW zstd.
# DirectWrite draws the text on a screen scaled above 100 %, as in Qt's own builds for Windows (GDI's
# glyphs drawn through a scaling transform lose their left column of pixels under Wine); Qt builds its
# DirectWrite font engine only together with Direct2D.
build qtbase "$work/qtbase" "$work/build-qtbase" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQT_QMAKE_TARGET_MKSPEC=win32-g++ -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF \
    -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF -DQT_GENERATE_SBOM=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_direct2d=ON -DFEATURE_directwrite=ON -DFEATURE_sessionmanager=OFF -DFEATURE_tabletevent=OFF \
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_system_zlib=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF \
    -DFEATURE_style_windowsvista=OFF -DFEATURE_androiddeployqt=OFF \
    -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_printsupport=ON -DFEATURE_testlib=ON \
    -DFEATURE_opengl=ON -DINPUT_opengl=desktop -DFEATURE_freetype=ON -DFEATURE_harfbuzz=ON
# qtcharts: the window's diagrams (bars, lines, areas, pie) with their value and category axes; no splines,
# scatter, box plot, candlestick or date axis.
build qtcharts "$work/qtcharts" "$work/build-qtcharts" \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
    -DFEATURE_charts_spline_chart=OFF -DFEATURE_charts_scatter_chart=OFF -DFEATURE_charts_boxplot_chart=OFF \
    -DFEATURE_charts_candlestick_chart=OFF -DFEATURE_charts_datetime_axis=OFF
# libxlsxwriter with its own minizip over Debian's MinGW zlib, and the wide file functions of Windows for
# its UTF-8 file names (its sources keep MinGW on the narrow ones, which take the ANSI code page).
sed -i 's/^#undef _WIN32$/\/* the wide file functions of Windows, under MinGW too *\//' \
    "$work/xlsxwriter/src/packager.c" "$work/xlsxwriter/src/utility.c"
sed -i 's/^    if(MSVC)$/    if(WIN32)/' "$work/xlsxwriter/CMakeLists.txt"
build libxlsxwriter "$work/xlsxwriter" "$work/build-xlsxwriter" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_SHARED_LIBS=OFF -DUSE_SYSTEM_MINIZIP=OFF \
    -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a \
    -DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include

echo "$stamp_text" >"$stamp"
rm -rf "$work"
say "built and installed in $(($(date +%s) - started)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
fi
# ---- after the build: files added to the built prefix, under the stamp kalvera-extras.stamp
# Qt's Russian texts, where the Windows Qt looks for its translations (QLibraryInfo::TranslationsPath).
mkdir -p "$prefix/translations"
cp /usr/share/qt6/translations/qtbase_ru.qm "$prefix/translations/"
echo "$extras_text" >"$extras_stamp"
ln -sfn "$(basename "$prefix")" "$cache/current"
echo "$prefix"
