#!/usr/bin/env bash
# kalvera-cli against the DuckDB peer (shared/peers/duck.mjs beside the repository; its README tells what
# it runs) on one folder of packages, whole processes one after the other, REPETITIONS rounds of:
#   - Kalvera's run from a fresh folder (import, save, calculation, fill, totals line), one thread per core;
#   - DuckDB's whole path (read, type, FIFO, ROLLUP pivot) with as many threads;
#   - Kalvera's run from the store files that the first run left;
#   - both Kalvera runs again on two cores (taskset -c 0,1, --threads 2), and with one thread (--threads 1).
# Prints the load, the medians of wall time, CPU time and peak memory, and the ratios to DuckDB.
#   bench/peer.sh DIR [REPETITIONS]    (DIR: packages made by kalvera-gen, e.g. 2,000,000 lines seed 2; 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "${1:?usage: bench/peer.sh DIR [REPETITIONS]}" && pwd)
reps=${2:-5}
cores=$(nproc)
peers=${KALVERA_PEERS:-}
for candidate in "$root/../shared/peers" "$root/../../shared/peers"; do
    [ -z "$peers" ] && [ -f "$candidate/duck.mjs" ] && peers=$(cd "$candidate" && pwd)
done
[ -n "$peers" ] || { echo "the DuckDB peer is not found: set KALVERA_PEERS to its folder" >&2; exit 2; }

build=$root/build-bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKV_BENCH=ON >/dev/null
cmake --build "$build" -j "$cores" --target kalvera-cli >/dev/null
bash "$peers/setup.sh" >&2
cli=$build/cli/kalvera-cli
work=$(mktemp -d "${TMPDIR:-/tmp}/kalvera-peer.XXXXXX")
trap 'rm -rf "$work"' EXIT
times=$work/times.tsv

# One timed process: NAME COMMAND...; wall, user and system seconds and peak KiB go to the times file.
timed() {
    local name=$1
    shift
    /usr/bin/time -f "$name	%e	%U	%S	%M" -a -o "$times" "$@" >/dev/null 2>"$work/last.err" ||
        { echo "$name failed:" >&2; tail -5 "$work/last.err" >&2; exit 1; }
}
# A program folder with the packages linked in and no store.
fresh() {
    rm -rf "$work/folder"
    mkdir "$work/folder"
    for f in "$dir"/*.txt "$dir"/*.TXT; do [ -e "$f" ] && ln "$f" "$work/folder/"; done
    return 0
}
run=(run --folder "$work/folder" --from 01.01.2000 --to 31.12.2099)

echo "load before: $(uptime)" >&2
for rep in $(seq "$reps"); do
    fresh
    timed "kalvera fresh, $cores threads" "$cli" "${run[@]}"
    timed "duckdb, $cores threads" node "$peers/duck.mjs" "$dir" --threads "$cores"
    timed "kalvera from the store, $cores threads" "$cli" "${run[@]}"
    fresh
    timed "kalvera fresh, 2 threads on 2 cores" taskset -c 0,1 "$cli" "${run[@]}" --threads 2
    timed "kalvera from the store, 2 threads on 2 cores" taskset -c 0,1 "$cli" "${run[@]}" --threads 2
    fresh
    timed "kalvera fresh, 1 thread" "$cli" "${run[@]}" --threads 1
    timed "kalvera from the store, 1 thread" "$cli" "${run[@]}" --threads 1
    echo "round $rep of $reps done" >&2
done
echo "load after: $(uptime)" >&2

python3 - "$times" "$reps" "$cores" "$dir" <<'PY'
import statistics, sys
path, reps, cores, folder = sys.argv[1:5]
rows = {}
for line in open(path):
    parts = line.rstrip("\n").split("\t")
    if len(parts) != 5:
        continue
    name, wall, user, system, peak = parts
    rows.setdefault(name, []).append((float(wall), float(user) + float(system), int(peak) / 1024))
print("Whole processes on %s, median of %s rounds, %s cores." % (folder, reps, cores))
print()
print("| run | wall | CPU (user + system) | peak memory |")
print("|---|---:|---:|---:|")
med = {}
for name, values in rows.items():
    wall = statistics.median(v[0] for v in values)
    med[name] = wall
    print("| %s | %.2f s | %.2f s | %.0f MB |" % (name, wall, statistics.median(v[1] for v in values),
                                                 statistics.median(v[2] for v in values)))
duck = med.get("duckdb, %s threads" % cores)
print()
if duck:
    for name in ("kalvera fresh, %s threads" % cores, "kalvera fresh, 2 threads on 2 cores", "kalvera fresh, 1 thread"):
        if name in med:
            print("%s / duckdb, %s threads: %.2f" % (name, cores, med[name] / duck))
PY
