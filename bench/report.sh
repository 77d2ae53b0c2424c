#!/usr/bin/env bash
# The benchmark report of the whole data path at 2,000,000 movements: builds the benchmarks in Release
# (build-bench beside this script's repository), runs bench_pipeline with repetitions, and prints one
# Markdown table of the medians.
#   bench/report.sh [REPETITIONS]      (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
reps=${1:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_WITH_APP=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target bench_pipeline >/dev/null

out=$build/bench-pipeline.json
# The first run also generates the cached package set and store files under build-bench/bench-data/.
"$build/bench/bench_pipeline" --benchmark_repetitions="$reps" --benchmark_report_aggregates_only=true \
    --benchmark_format=console --benchmark_out="$out" --benchmark_out_format=json >&2

python3 - "$out" "$reps" "$(nproc)" <<'PY'
import json, sys
path, reps, cores = sys.argv[1], sys.argv[2], sys.argv[3]
data = json.load(open(path))
stages = {
    "BM_01_Generate": "package generation (A.txt + B.txt)",
    "BM_02_Import": "import (DBLoadFromTxtFiles)",
    "BM_03_Save": "save (DBSaveToWBZ)",
    "BM_04_Reload": "reload (load stage of DBCalculate)",
    "BM_05_Preparation": "preparation",
    "BM_06_Allocation": "allocation of additional expenses",
    "BM_07_Fifo": "FIFO cost",
    "BM_08_Fill": "fill of MD",
    "BM_09_GridRebuild": "grid rebuild, default layout",
    "BM_10_FieldToColumns": "re-layout: a field to the column area",
    "BM_11_FilterChange": "re-layout: a filter change",
    "BM_12_ExpandAll": "re-layout: expand all",
    "BM_13_Export": "export to .xls",
}
medians = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    medians[b["run_name"].split("/")[0]] = b
ctx = data.get("context", {})
print(f"Data path at 2,000,000 movements: median of {reps} runs, {cores} cores, "
      f"{ctx.get('mhz_per_cpu', '?')} MHz, Release build.")
print()
print("| stage | median time | MB/s (10^6 bytes) | peak memory (ru_maxrss) |")
print("|---|---:|---:|---:|")
for key, label in stages.items():
    b = medians.get(key)
    if b is None:
        print(f"| {label} | not run | | |")
        continue
    unit = b.get("time_unit", "ms")
    t = b["real_time"]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[unit]
    ms = t * scale
    time_text = f"{ms / 1000:.2f} s" if ms >= 1000 else f"{ms:.1f} ms" if ms >= 1 else f"{ms * 1000:.0f} µs"
    rate = b.get("bytes_per_second")
    rate_text = f"{rate / 1e6:.0f}" if rate else ""
    peak = b.get("peak_MB")
    peak_text = f"{peak:,.0f} MB" if peak else ""
    print(f"| {label} | {time_text} | {rate_text} | {peak_text} |")
print()
print("Peak memory is the high-water mark of the one benchmark process at the end of each stage, in the "
      "order above.")
PY
