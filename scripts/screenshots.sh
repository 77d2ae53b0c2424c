#!/usr/bin/env bash
# Retakes the README's pictures of the window from a finished build:
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]      (defaults: build/ and docs/)
# Builds nothing. Generates the demo company of ./run.sh (200,000 document lines, seed 1) in a temporary
# program folder, starts Kalvera there on Qt's offscreen platform with one 1030x791 screen (the window's
# design size, so the window opens maximised to it) and saves what the window draws:
#   OUT_DIR/screenshot-main.png   the window before the first analysis run
#   OUT_DIR/screenshot-olap.png   after one analysis run, with the chart of some counterparties' sums
# The pictures come from the program itself (KALVERA_SCREENSHOT, see app/main.cpp), so no display, window
# manager or screen grabber is needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out=$(mkdir -p "${2:-$root/docs}" && cd "${2:-$root/docs}" && pwd)

program="$build/app/Kalvera"
generator="$build/tools/kalvera-gen"
for file in "$program" "$generator"; do
    [ -x "$file" ] || { echo "screenshots.sh: $file is not built (build first: scripts/build.sh $build)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvera-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
folder="$work/demo"
mkdir -p "$folder" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
# the program and what the build puts beside it (the skin package, the user guide)
for file in "$build/app"/*; do
    [ -f "$file" ] || continue
    case "$(basename "$file")" in
        *.a | *.cmake | Makefile | CTestTestfile.cmake) ;;
        *) cp "$file" "$folder/" ;;
    esac
done
echo "Generating the demo company in $folder..."
"$generator" "$folder" --lines 200000 --seed 1 >/dev/null

cat >"$work/screen.json" <<'JSON'
{ "windowFrameMargins": false,
  "screens": [ { "name": "screenshot", "x": 0, "y": 0, "width": 1030, "height": 791,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON

# One picture: the program started in the demo folder, with what it must do before the picture.
shoot() {
    local picture=$1
    shift
    rm -f "$picture"
    (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
        QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" KALVERA_SCREENSHOT="$picture" "$@" \
        timeout 300 ./Kalvera) >"$work/log" 2>&1 || { cat "$work/log" >&2; echo "screenshots.sh: Kalvera failed" >&2; exit 1; }
    [ -s "$picture" ] || { cat "$work/log" >&2; echo "screenshots.sh: no picture $picture" >&2; exit 1; }
    echo "Written: $picture"
}

shoot "$out/screenshot-main.png"
shoot "$out/screenshot-olap.png" KALVERA_SCREENSHOT_RUN=1
