#!/usr/bin/env bash
# The analysis on a ClickHouse cluster at full size: builds in Release into build-bench/, starts the two
# servers of scripts/clickhouse.sh there (stopped again at the end, whatever happens), publishes three
# generated companies (2,000,000, 500,000 and 300,000 package lines), and prints one Markdown table: the
# publication of the 2,000,000-line company (from its store files: the two calculations, the two fills and
# the rows sent; median of REPETITIONS publishes, rows per second), and, over all three companies, the
# default layout, group × month and the re-layout from the server (bench_server, median of REPETITIONS),
# and the window's re-layout shown (bench_server_window).
#   bench/server.sh [REPETITIONS]      (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
reps=${1:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON -DKV_WITH_APP=ON >/dev/null
cmake --build "$build" -j "$(( $(nproc) < 8 ? $(nproc) : 8 ))" --target kalvera-cli kalvera-gen bench_server \
    bench_server_window >/dev/null

trap '"$root/scripts/clickhouse.sh" down "$build"' EXIT
"$root/scripts/clickhouse.sh" up "$build" >/dev/null
set -a
# shellcheck disable=SC1091
. "$build/clickhouse/env"
set +a
export KV_BENCH_DATABASE=kv_bench
cli=$build/cli/kalvera-cli
data=$build/server-data
mkdir -p "$data"
for company in "Компания-А:2000000:2" "Компания-Б:500000:3" "Компания-В:300000:4"; do
    IFS=: read -r name lines seed <<<"$company"
    if [ ! -f "$data/$name/A.txt" ]; then
        "$build/tools/kalvera-gen" "$data/$name" --lines "$lines" --seed "$seed" >/dev/null
    fi
    "$cli" import --folder "$data/$name" >/dev/null 2>&1 || true
done
echo "load before: $(uptime)" >&2
out=$build/server-report
rm -rf "$out"
mkdir -p "$out"
for rep in $(seq "$reps"); do
    start=$(date +%s.%N)
    "$cli" publish --folder "$data/Компания-А" --server "$KV_CH_URLS" --database "$KV_BENCH_DATABASE" \
        2>"$out/publish-$rep.log"
    end=$(date +%s.%N)
    echo "$start $end $(sed -n 's/.*записей \([0-9]*\),.*/\1/p' "$out/publish-$rep.log")" >"$out/publish-$rep.time"
done
for name in Компания-Б Компания-В; do
    "$cli" publish --folder "$data/$name" --server "$KV_CH_URLS" --database "$KV_BENCH_DATABASE" >/dev/null 2>&1
done
# the layouts are measured once the servers have merged what the publishes wrote
for _ in $(seq 1 600); do
    busy=0
    for url in ${KV_CH_URLS//,/ }; do
        busy=$((busy + $(curl -s "$url/" --data-binary "SELECT count() FROM system.merges")))
    done
    [ "$busy" -eq 0 ] && break
    sleep 0.5
done
"$build/bench/bench_server" --benchmark_repetitions="$reps" --benchmark_out="$out/layouts.json" \
    --benchmark_out_format=json >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/bench_server_window" --benchmark_repetitions="$reps" \
    --benchmark_out="$out/window.json" --benchmark_out_format=json >/dev/null
echo "load after: $(uptime)" >&2

python3 - "$out" "$reps" "$KV_CH_VERSION" <<'PY'
import glob, json, statistics, sys
out, reps, version = sys.argv[1], int(sys.argv[2]), sys.argv[3]
times, rows = [], 0
for path in sorted(glob.glob(out + "/publish-*.time")):
    start, end, count = open(path).read().split()
    times.append(float(end) - float(start))
    rows = int(count)
publish = statistics.median(times)
runs = json.load(open(out + "/layouts.json"))["benchmarks"] + json.load(open(out + "/window.json"))["benchmarks"]
def median(name):
    values = [b["real_time"] for b in runs if b.get("run_name", "").split("/")[0] == name and b.get("run_type") == "iteration"]
    return statistics.median(values)
print("Analysis on ClickHouse %s, two shards on loopback: median of %d runs." % (version, reps))
print()
print("| what | median | target |")
print("|---|---:|---:|")
print("| publish of the 2,000,000-line company (%s records, from its store files) | %.2f s, %s rows/s | ≥ 300,000 rows/s |"
      % (format(rows, ","), publish, format(int(rows / publish), ",")))
print("| default layout, all three companies | %.1f ms | ≤ 100 ms |" % median("BM_DefaultLayoutAllCompanies"))
print("| group × month, all three companies | %.1f ms | |" % median("BM_GroupByMonthAllCompanies"))
print("| re-layout from the server (\"Месяц\" to the columns and back): query, MD and pivot | %.1f ms | |" % median("BM_ReLayoutFromServer"))
print("| the window's re-layout from the server, shown (the grid painted) | %.1f ms | ≤ 500 ms |" % median("BM_WindowReLayoutFromServer"))
PY
