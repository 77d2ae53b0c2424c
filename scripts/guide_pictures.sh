#!/usr/bin/env bash
# Retakes the user guide's pictures of what an analyst asks of the grid, from a finished build:
#   scripts/guide_pictures.sh [BUILD_DIR]      (default: build/)
# Generates the demo company of ./run.sh (200,000 document lines, seed 1) in a temporary program folder
# with a Kalvera.ini of the period 2025 and a saved view per picture in "Отчеты", starts Kalvera there on
# Qt's offscreen platform (1030x791, as scripts/screenshots.sh does), performs one analysis run, opens the
# view and saves the part of the window that shows it into docs/guide/. Then scripts/guide_embed.py puts
# the pictures into app/guide/Kalvera.html, so that the guide stays one file beside the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
out="$root/docs/guide"
mkdir -p "$out"

program="$build/app/Kalvera"
generator="$build/tools/kalvera-gen"
for file in "$program" "$generator"; do
    [ -x "$file" ] || { echo "guide_pictures.sh: $file is not built (build first: scripts/build.sh $build)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kalvera-guide.XXXXXX")
trap 'rm -rf "$work"' EXIT
folder="$work/demo"
mkdir -p "$folder/Отчеты" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
cp "$program" "$build/app/Skin.skinres" "$folder/"
echo "Generating the demo company in $folder..."
"$generator" "$folder" --lines 200000 --seed 1 >/dev/null

cat >"$work/screen.json" <<'JSON'
{ "windowFrameMargins": false,
  "screens": [ { "name": "screenshot", "x": 0, "y": 0, "width": 1030, "height": 791,
                 "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] }
JSON

# Kalvera.ini: the period and "Сравнить с" (Windows-1251, as the program writes it)
ini() {
    printf '[Установки]\r\nДатаНачала=%s\r\nДатаКонца=31.12.2025\r\nСравнитьС=%s\r\n' "$2" "$1" |
        iconv -f UTF-8 -t WINDOWS-1251 >"$folder/Kalvera.ini"
}

# One picture: the view, the comparison, the part of the window.
shoot() {
    local picture=$1 view=$2 compare=$3 start=$4 rect=$5
    ini "$compare" "$start"
    rm -f "$out/$picture"
    (cd "$folder" && env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
        QT_QPA_PLATFORM="offscreen:configfile=$work/screen.json" KALVERA_SCREENSHOT="$out/$picture" \
        KALVERA_SCREENSHOT_VIEW="$view" KALVERA_SCREENSHOT_RECT="$rect" timeout 300 ./Kalvera) >"$work/log" 2>&1 ||
        { cat "$work/log" >&2; echo "guide_pictures.sh: Kalvera failed" >&2; exit 1; }
    [ -s "$out/$picture" ] || { cat "$work/log" >&2; echo "guide_pictures.sh: no picture $picture" >&2; exit 1; }
    echo "Written: $out/$picture"
}

view() { cat >"$folder/Отчеты/$1.kvview"; }

view "Доли" <<'VIEW'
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
[field DBGridKG1]
area = filter
[field DBGridKG2]
area = filter
[field DBGridKG3]
area = filter
[field DBGridK]
area = filter
[field DBGridRentab]
area = filter
VIEW

view "Сравнение" <<'VIEW'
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
[field DBGridKG1]
area = filter
[field DBGridKG2]
area = filter
[field DBGridKG3]
area = filter
[field DBGridK]
area = filter
[field DBGridSR2]
area = filter
[field DBGridRentab]
area = filter
VIEW

view "Первые" <<'VIEW'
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
[field DBGridKG1]
area = filter
[field DBGridKG3]
area = filter
VIEW

view "ABC" <<'VIEW'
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
[field DBGridKG1]
area = filter
[field DBGridKG2]
area = filter
[field DBGridKG3]
area = filter
[field DBGridK]
area = filter
[field DBGridSR2]
area = filter
[field DBGridRentab]
area = filter
VIEW

view "Пороги" <<'VIEW'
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
[field DBGridKG1]
area = filter
[field DBGridKG2]
area = filter
[field DBGridKG3]
area = filter
[field DBGridK]
area = filter
[field DBGridSR2]
area = filter
VIEW

shoot guide-showas.png "Доли" нет 01.01.2024 "0,165,1030,300"
shoot guide-compare.png "Сравнение" год 01.01.2025 "0,0,1030,400"
shoot guide-topn.png "Первые" нет 01.01.2025 "0,165,1030,410"
shoot guide-abc.png "ABC" нет 01.01.2025 "0,165,1030,150"
shoot guide-highlight.png "Пороги" нет 01.01.2025 "0,165,1030,330"
[ -n "${KV_NO_EMBED:-}" ] || python3 "$root/scripts/guide_embed.py" "$root/app/guide/Kalvera.html" "$out"
