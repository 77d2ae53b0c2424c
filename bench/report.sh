#!/usr/bin/env bash
# The benchmark report of the whole data path at 2,000,000 movements, one column per thread count: builds
# the benchmarks in Release (build-bench beside this script's repository), then runs bench_pipeline and
# bench_window REPETITIONS times each for one thread and for two threads, both on the same two cores
# (taskset -c 0,1), and for one thread per core, the three in turn, so that they share the machine's load;
# prints the load and one Markdown table of the medians.
#   bench/report.sh [REPETITIONS]      (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
reps=${1:-5}
cores=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_WITH_APP=ON >/dev/null
cmake --build "$build" -j "$cores" --target bench_pipeline bench_window >/dev/null

out=$build/bench-report
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen
echo "load before: $(uptime)" >&2
# The package generation is single-threaded and taken once; its first run also makes the cached package set
# and store files under build-bench/bench-data/.
KV_THREADS=1 "$build/bench/bench_pipeline" --benchmark_filter=BM_01 --benchmark_out="$out/generate.json" \
    --benchmark_out_format=json >&2
for rep in $(seq "$reps"); do
    for threads in 1 2 "$cores"; do
        pin=()
        [ "$threads" != "$cores" ] && pin=(taskset -c 0,1)
        KV_THREADS=$threads "${pin[@]}" "$build/bench/bench_pipeline" --benchmark_filter='BM_(0[2-9]|1)' \
            --benchmark_out="$out/pipeline-$threads-$rep.json" --benchmark_out_format=json >/dev/null
        KV_THREADS=$threads "${pin[@]}" "$build/bench/bench_window" \
            --benchmark_out="$out/window-$threads-$rep.json" --benchmark_out_format=json >/dev/null
        echo "repetition $rep, $threads threads: done" >&2
    done
done
echo "load after: $(uptime)" >&2

python3 - "$out" "$reps" "$cores" <<'PY'
import glob, json, os, statistics, sys
out, reps, cores = sys.argv[1], sys.argv[2], sys.argv[3]
stages = [
    ("BM_01_Generate", "package generation (A.txt + B.txt)"),
    ("BM_02_Import", "import (DBLoadFromTxtFiles)"),
    ("BM_03_Save", "save (DBSaveToWBZ)"),
    ("BM_04_Reload", "reload (load stage of DBCalculate)"),
    ("BM_05_Preparation", "preparation"),
    ("BM_06_Allocation", "allocation of additional expenses"),
    ("BM_07_Fifo", "FIFO cost"),
    ("BM_08_Fill", "fill of MD"),
    ("BM_09_GridRebuild", "grid rebuild, default layout"),
    ("BM_10_FieldToColumns", "re-layout: a field to the column area"),
    ("BM_11_FilterChange", "re-layout: a filter change"),
    ("BM_12_ExpandAll", "re-layout: expand all"),
    ("BM_13_Export", "export to .xls"),
    ("BM_14_FillYear", "fill of MD, the year 2025"),
    ("BM_15_FillYearCompared", "fill of MD, 2025 with 2024 beside it (\"Сравнить с\")"),
    ("BM_16_MonthToColumns", "re-layout: the month to the column area"),
    ("BM_17_MonthToColumnsShown", "the same with % of the column's total and a difference from the previous month"),
    ("BM_WindowRunFromStore", "the window's run from the store files to the grid shown"),
]
from_store = ["BM_04_Reload", "BM_05_Preparation", "BM_06_Allocation", "BM_07_Fifo", "BM_08_Fill", "BM_09_GridRebuild"]
columns = ["1", "2", cores]

def ms(b):
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ms")]

runs = {}  # (stage, threads) -> list of benchmark entries
def take(path, threads):
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        runs.setdefault((b["run_name"].split("/")[0], threads), []).append(b)
for threads in columns:
    for path in glob.glob(os.path.join(out, "pipeline-%s-*.json" % threads)) + \
                glob.glob(os.path.join(out, "window-%s-*.json" % threads)):
        take(path, threads)
for threads in columns:
    take(os.path.join(out, "generate.json"), threads)
context = json.load(open(os.path.join(out, "generate.json"))).get("context", {})

def median(stage, threads):
    entries = runs.get((stage, threads))
    return statistics.median(ms(b) for b in entries) if entries else None

def text(value):
    if value is None:
        return "not run"
    return "%.2f s" % (value / 1000) if value >= 1000 else "%.1f ms" % value if value >= 1 else "%.0f µs" % (value * 1000)

print("Data path at 2,000,000 movements: median of %s runs, %s cores, %s MHz, Release build; the three columns "
      "run in turn." % (reps, cores, context.get("mhz_per_cpu", "?")))
print()
print("| stage | 1 thread | 2 threads | %s threads | MB/s at %s threads | peak memory at %s threads |"
      % (cores, cores, cores))
print("|---|---:|---:|---:|---:|---:|")
for key, label in stages:
    cells = [text(median(key, t)) if key != "BM_01_Generate" or t == "1" else "" for t in columns]
    entries = runs.get((key, cores), [])
    rates = [b["bytes_per_second"] for b in entries if b.get("bytes_per_second")]
    peaks = [b["peak_MB"] for b in entries if b.get("peak_MB")]
    rate = "%.0f" % (statistics.median(rates) / 1e6) if rates and key != "BM_01_Generate" else ""
    peak = "{:,.0f} MB".format(max(peaks)) if peaks else ""
    print("| %s | %s | %s |" % (label, " | ".join(cells), " | ".join([rate, peak])))
sums = []
for t in columns:
    parts = [median(s, t) for s in from_store]
    sums.append(text(sum(parts)) if all(p is not None for p in parts) else "")
print("| analysis run from the store files (reload to grid rebuild) | %s | | |" % " | ".join(sums))
print()
print("The columns of 1 and 2 threads run on the same two cores (taskset -c 0,1). Peak memory is the high-water "
      "mark of the benchmark process at the end of each stage, in the order above (the window's: of its own "
      "process); the process holds more than an analysis run does.")
PY
