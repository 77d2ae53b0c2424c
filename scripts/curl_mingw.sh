#!/usr/bin/env bash
# Builds libcurl for 64-bit Windows with MinGW-w64 (HTTP and HTTPS only, TLS through Windows' own Schannel,
# a static library), once per machine, from Debian's source package of the version installed for Linux,
# into the cache folder of scripts/qt_mingw.sh beside its Qt, under a prefix of its own:
#   scripts/curl_mingw.sh            builds what is missing and prints the installed prefix on standard output
#   scripts/curl_mingw.sh --prefix   prints the prefix the current sources and versions give, builds nothing
# The prefix is $KV_MINGW_CACHE (default ${XDG_CACHE_HOME:-~/.cache}/kalvera/mingw)/curl-VERSION-HASH, named
# by the versions and this script's own hash; "curl-current" there links to the last one built. Progress goes
# to standard error, the build's output into a log that is shown on a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
self="$root/scripts/curl_mingw.sh"
jobs=${KV_JOBS:-$(nproc)}
cache=${KV_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kalvera/mingw}
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
say() { echo "curl_mingw: $*" >&2; }

curl_version=$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev 2>/dev/null) ||
    { say "libcurl4-openssl-dev is not installed (scripts/deps.sh installs it)"; exit 1; }
gcc_version=$(x86_64-w64-mingw32-gcc-posix -dumpfullversion 2>/dev/null) ||
    { say "the MinGW-w64 cross compiler is not installed"; exit 1; }
script_hash=$( (cat "$self"; echo "$curl_version $gcc_version") | sha256sum | cut -c1-12)
upstream=${curl_version%%-*}
prefix="$cache/curl-$upstream-mingw-$gcc_version-$script_hash"
stamp="$prefix/kalvera-curl.stamp"
stamp_text="curl $curl_version
gcc-mingw-w64 $gcc_version
script $script_hash"

if [ "${1:-}" = --prefix ]; then
    echo "$prefix"
    exit 0
fi
built() { [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_text" ]; }
if built; then
    ln -sfn "$(basename "$prefix")" "$cache/curl-current"
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.curl-lock"
flock 9  # one build at a time per machine; a second caller waits and then finds it built
if built; then
    ln -sfn "$(basename "$prefix")" "$cache/curl-current"
    echo "$prefix"
    exit 0
fi

work="$cache/curl-work-$script_hash"
log="$cache/curl-build-$script_hash.log"
rm -rf "$work" "$prefix"
mkdir -p "$work"
: >"$log"
started=$(date +%s)
failed() {
    say "failed: $1 (the last lines of $log follow)"
    tail -n 40 "$log" >&2
    exit 1
}

# The source package, through a source list of our own (the system's lists stay as they are).
say "fetching the sources of curl $curl_version"
apt_dir="$cache/curl-apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial"
cat >"$apt_dir/sources.list" <<'LIST'
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm-updates main
deb-src http://deb.debian.org/debian-security bookworm-security main
LIST
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o APT::Sandbox::User=root)
apt-get "${apt_options[@]}" update >>"$log" 2>&1 || failed "apt-get update of the source list $apt_dir/sources.list"
(cd "$work" && { apt-get "${apt_options[@]}" source --download-only "curl=$curl_version" ||
                 apt-get "${apt_options[@]}" source --download-only curl; }) >>"$log" 2>&1 ||
    failed "apt-get source curl"
dsc=$(ls -t "$work"/curl_*.dsc | head -n 1)
dpkg-source -x "$dsc" "$work/curl" >>"$log" 2>&1 || failed "dpkg-source -x $dsc"

# HTTP and HTTPS only, through Schannel, no other library: what the analysis on a server needs.
say "curl: configuring"
cmake -S "$work/curl" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF -DENABLE_UNIX_SOCKETS=OFF \
    >>"$log" 2>&1 || failed "curl: configure"
say "curl: building with $jobs jobs"
cmake --build "$work/build" -j "$jobs" >>"$log" 2>&1 || failed "curl: build"
cmake --install "$work/build" --strip >>"$log" 2>&1 || failed "curl: install"

echo "$stamp_text" >"$stamp"
rm -rf "$work"
ln -sfn "$(basename "$prefix")" "$cache/curl-current"
say "built and installed in $(($(date +%s) - started)) s: $prefix ($(du -sh "$prefix" | cut -f1))"
echo "$prefix"
