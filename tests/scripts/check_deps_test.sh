#!/usr/bin/env bash
# The set-up check must catch a package the build uses that the set-up script no longer installs:
# with a set-up list that lacks one used package, scripts/check_deps.sh fails and names it.
#   tests/scripts/check_deps_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for package in libqt6opengl6-dev qt6-charts-dev; do
    cat >"$work/deps.sh" <<STUB
#!/usr/bin/env bash
"$src/scripts/deps.sh" --list | grep -vx '$package'
STUB
    chmod +x "$work/deps.sh"
    if "$src/scripts/check_deps.sh" "$build" "$work/deps.sh" 2>"$work/err"; then
        echo "FAIL: the check passed with $package left out of the set-up"; exit 1
    fi
    grep -q -- "$package" "$work/err" || { echo "FAIL: the check did not name $package:"; cat "$work/err"; exit 1; }
done
"$src/scripts/check_deps.sh" "$build" >/dev/null
echo "ok"
