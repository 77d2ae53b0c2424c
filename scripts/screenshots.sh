#!/usr/bin/env bash
# Retakes the README's pictures of the window from a finished build:
#   scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]      (defaults: build/ and docs/)
# or, with --guide first, the user guide's pictures of what an analyst asks of the grid:
#   scripts/screenshots.sh --guide [BUILD_DIR]         (into docs/guide/, then into app/guide/Kalvera.html)
# Builds nothing. Generates the demo company of ./run.sh (200,000 document lines, seed 1) in a temporary
# program folder, starts Kalvera there on Qt's offscreen platform with one 1030x791 screen (the window's
# design size, so the window opens maximised to it) and saves what the window draws:
#   OUT_DIR/screenshot-main.png   the window before the first analysis run
#   OUT_DIR/screenshot-olap.png   after one analysis run, with the chart of some counterparties' sums
# The pictures come from the program itself (KALVERA_SCREENSHOT, see app/main.cpp), so no display, window
# manager or screen grabber is needed. The guide's pictures: a Kalvera.ini of the year 2025 (2024 too for
# the first) and "Сравнить с", one saved view per picture in "Отчеты", one analysis run, the view opened
# and the part of the window that shows it saved; scripts/guide_embed.py then puts them into the guide, so
# that it stays one file beside the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
guide=0
if [ "${1:-}" = "--guide" ]; then
    guide=1
    shift
fi
build=$(cd "${1:-$root/build}" && pwd)
if [ "$guide" = 1 ]; then
    out=$(mkdir -p "$root/docs/guide" && cd "$root/docs/guide" && pwd)
else
    out=$(mkdir -p "${2:-$root/docs}" && cd "${2:-$root/docs}" && pwd)
fi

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

if [ "$guide" = 0 ]; then
    shoot "$out/screenshot-main.png"
    shoot "$out/screenshot-olap.png" KALVERA_SCREENSHOT_RUN=1
    exit 0
fi

# Kalvera.ini: the start of the period and "Сравнить с" (Windows-1251, as the program writes it)
ini() {
    printf '[Установки]\r\nДатаНачала=%s\r\nДатаКонца=31.12.2025\r\nСравнитьС=%s\r\n' "$1" "$2" |
        iconv -f UTF-8 -t WINDOWS-1251 >"$folder/Kalvera.ini"
}
mkdir -p "$folder/Отчеты"
view() { cat >"$folder/Отчеты/$1.kvview"; }
# the default rows and data fields a view does not use, out in the filter area
rest() { for field in "$@"; do printf '[field %s]\narea = filter\n' "$field"; done; }

{ cat <<'VIEW'; rest DBGridKG1 DBGridKG2 DBGridKG3 DBGridK DBGridRentab; } | view "Доли"
kalvera-view 2
filter-header = hidden
chart = hidden
[field DBGridD1]
area = row
group-by = year
[field DBGridD2]
area = row
[field DBGridSR1]
area = data
[field DBGridSR2]
area = data
show-as = parent-row
[field DBGridProfit]
area = data
show-as = difference DBGridD2
[field DBGridField1]
area = data
show-as = running-total DBGridD2
VIEW

{ cat <<'VIEW'; rest DBGridKG1 DBGridKG2 DBGridKG3 DBGridK DBGridSR2 DBGridRentab; } | view "Сравнение"
kalvera-view 2
filter-header = hidden
chart = hidden
[field DBGridTG1]
area = row
[field DBGridSR1]
area = data
compare = value change change-percent
[field DBGridProfit]
area = data
compare = change
VIEW

{ cat <<'VIEW'; rest DBGridKG1 DBGridKG3; } | view "Первые"
kalvera-view 2
filter-header = hidden
chart = hidden
[field DBGridKG2]
area = row
first = 3 DBGridSR1 others
[field DBGridK]
area = row
first = 3 DBGridSR1 others
[field DBGridSR1]
area = data
[field DBGridSR2]
area = data
[field DBGridRentab]
area = data
VIEW

{ cat <<'VIEW'; rest DBGridKG1 DBGridKG2 DBGridKG3 DBGridK DBGridSR2 DBGridRentab; } | view "ABC"
kalvera-view 2
filter-header = hidden
chart = hidden
[field DBGridABCT]
area = row
[field DBGridD2]
area = column
[field DBGridSR1]
area = data
show-as = column-total
[field DBGridProfit]
area = data
VIEW

{ cat <<'VIEW'; rest DBGridKG1 DBGridKG2 DBGridKG3 DBGridK DBGridSR2; } | view "Пороги"
kalvera-view 2
filter-header = hidden
chart = hidden
[field DBGridD3]
area = row
group-by = month
[field DBGridSR1]
area = data
threshold = at-least 29000000 #CCFFCC
threshold = below 26000000 #FF99CC
[field DBGridProfit]
area = data
show-as = difference DBGridD3
[field DBGridRentab]
area = data
threshold = below 22.5 #FFFF99
VIEW

guide_shot() {
    local picture=$1 name=$2 start=$3 compare=$4 rect=$5
    ini "$start" "$compare"
    shoot "$out/$picture" KALVERA_SCREENSHOT_VIEW="$name" KALVERA_SCREENSHOT_RECT="$rect"
}
guide_shot guide-showas.png "Доли" 01.01.2024 нет "0,165,1030,300"
guide_shot guide-compare.png "Сравнение" 01.01.2025 год "0,0,1030,400"
guide_shot guide-topn.png "Первые" 01.01.2025 нет "0,165,1030,410"
guide_shot guide-abc.png "ABC" 01.01.2025 нет "0,165,1030,150"
guide_shot guide-highlight.png "Пороги" 01.01.2025 нет "0,165,1030,330"
python3 "$root/scripts/guide_embed.py" "$root/app/guide/Kalvera.html" "$out"
