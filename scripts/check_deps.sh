#!/usr/bin/env bash
# Checks that a fresh machine gets everything the build uses from the set-up script:
#   scripts/check_deps.sh BUILD_DIR [DEPS_SCRIPT]
# Takes every CMake package configuration the configured build in BUILD_DIR found and every shared library
# that the programs (Kalvera, kalvera-cli, kalvera-gen) link, finds the Debian package that owns each file,
# and fails, naming the packages, unless each is named by DEPS_SCRIPT (default scripts/deps.sh, asked with
# --list) or pulled in by those through Depends. Exit 0 when all are covered, 1 when some are not, 2 when
# it cannot check.
set -euo pipefail
build=${1:?usage: scripts/check_deps.sh BUILD_DIR [DEPS_SCRIPT]}
deps_script=${2:-"$(dirname "$0")/deps.sh"}

cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "check_deps: no configured build in $build" >&2; exit 2; }
for tool in dpkg apt-cache ldd; do
    command -v "$tool" >/dev/null || { echo "check_deps: $tool is missing, cannot check" >&2; exit 2; }
done

# The packages the set-up names, and everything they pull in through Depends and PreDepends.
mapfile -t named < <("$deps_script" --list | sort -u)
[ ${#named[@]} -gt 0 ] || { echo "check_deps: $deps_script names no package" >&2; exit 2; }
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
              --no-replaces --no-enhances "${named[@]}" 2>/dev/null |
          sed -n 's/^  *\(Pre\)\{0,1\}Depends: //p; /^[^ ]/p' | sed 's/^<//; s/>$//; s/:.*//' | sort -u)

# The files the build uses: the configuration file of every CMake package found under /usr, and every
# shared library of the programs.
used_files() {
    sed -n 's/^[A-Za-z0-9_]*_DIR:PATH=\(\/usr\/.*\)$/\1/p' "$cache" | while read -r dir; do
        find "$dir" -maxdepth 1 \( -name '*Config.cmake' -o -name '*-config.cmake' \) 2>/dev/null | head -n 1
    done
    find "$build" -type f -perm -u+x \( -name Kalvera -o -name kalvera-cli -o -name kalvera-gen \) |
        while read -r program; do ldd "$program" | awk '$2 == "=>" && $3 ~ /^\// {print $3}'; done
}

# The package that owns a file; dpkg knows a file by the path it was installed under, which with the merged
# /usr may be the /lib form of a /usr/lib path or the other way round, or the target of a link.
owner_of() {
    local file=$1 real candidates=()
    real=$(readlink -f "$file")
    candidates=("$file" "$real")
    for f in "$file" "$real"; do
        case "$f" in
            /usr/lib/* | /usr/bin/* | /usr/sbin/*) candidates+=("${f#/usr}") ;;
            /lib/* | /bin/* | /sbin/*) candidates+=("/usr$f") ;;
        esac
    done
    for f in "${candidates[@]}"; do
        if out=$(dpkg -S "$f" 2>/dev/null); then
            echo "$out" | head -n 1 | sed 's/: .*//; s/, /\n/g' | sed 's/:.*//'
            return 0
        fi
    done
    echo "check_deps: no Debian package owns $file" >&2
    return 1
}

mapfile -t files < <(used_files | sort -u)
[ ${#files[@]} -gt 0 ] || { echo "check_deps: the build in $build uses no file to check" >&2; exit 2; }
owners=$(for f in "${files[@]}"; do owner_of "$f" || true; done | sort -u)
missing=$(comm -23 <(echo "$owners") <(echo "$closure"))
if [ -n "$missing" ]; then
    echo "check_deps: used by the build but not installed by $deps_script:" $missing >&2
    exit 1
fi
echo "check_deps: all $(echo "$owners" | wc -l) packages the build uses (${#files[@]} files) come from the ${#named[@]} packages of $deps_script"
