#!/usr/bin/env bash
# The .xlsx export of the expanded goods-by-month report of the 2,000,000-line generated company (seed 2):
# builds bench_xlsx in Release (build-bench beside this script's repository), runs it with repetitions,
# prints the medians, then reads the written workbook back whole with Debian's python3-openpyxl and checks
# every cell against the report table.
#   bench/xlsx_report.sh [REPETITIONS]      (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
reps=${1:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_WITH_APP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_xlsx >/dev/null

out=$build/bench-xlsx.json
# The first run also generates the cached package set under build-bench/bench-data/.
"$build/bench/bench_xlsx" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_format=console --benchmark_out="$out" --benchmark_out_format=json >&2

/usr/bin/python3 - "$out" "$reps" "$build/bench-data/xlsx" <<'PY'
import json, os, sys, time
import openpyxl
path, reps, folder = sys.argv[1], sys.argv[2], sys.argv[3]
labels = {"BM_BuildReport": "report table (BuildReport, expanded)",
          "BM_WriteXlsx": "writing the table as .xlsx",
          "BM_ExportXlsx": "the whole export (table and workbook)"}
layouts = {"0": "months", "1": "years and months"}
rows = {}
for b in json.load(open(path))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        name = b["run_name"].split("/")
        rows[(name[0], name[1])] = b
print(f"Goods-by-month report, expanded, 2,000,000 generated lines (seed 2): median of {reps} runs.")
print()
print("| columns | step | median time | report size |")
print("|---|---|---:|---:|")
for arg, layout in layouts.items():
    for key, label in labels.items():
        b = rows.get((key, arg))
        if b:
            print(f"| {layout} | {label} | {b['real_time'] / 1000:.2f} s | "
                  f"{int(b['rows']):,} rows x {int(b['columns'])} columns |")

# Read back whole: every cell of the table, and nothing else.
failed = False
for stem in ("goods-by-month", "goods-by-year-and-month"):
    started = time.monotonic()
    expected = {}
    with open(os.path.join(folder, stem + ".cells.tsv"), encoding="utf-8") as f:
        for line in f:
            r, c, kind, value = line.rstrip("\n").split("\t", 3)
            expected[(int(r), int(c))] = float(value) if kind == "n" else value
    sheet = openpyxl.load_workbook(os.path.join(folder, stem + ".xlsx"), read_only=True).worksheets[0]
    found, bad = 0, []
    for r, row in enumerate(sheet.iter_rows(values_only=True)):
        for c, value in enumerate(row):
            if value is None:
                continue
            found += 1
            want = expected.get((r, c))
            same = value == want or (isinstance(want, float) and isinstance(value, (int, float)) and
                                     abs(value - want) <= 1e-15 * abs(want))
            if not same and len(bad) < 5:
                bad.append(f"cell {r},{c}: {value!r}, the table has {want!r}")
    print()
    print(f"{stem}.xlsx read back with openpyxl in {time.monotonic() - started:.1f} s: {found:,} cells with a "
          f"value, the table has {len(expected):,}.")
    if bad or found != len(expected):
        print("MISMATCH:", *bad, sep="\n  ")
        failed = True
    else:
        print("Every cell matches the report table.")
sys.exit(1 if failed else 0)
PY
