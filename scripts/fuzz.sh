#!/usr/bin/env bash
# Runs every fuzz target at once for a given time and prints, per target, the inputs it executed, their
# rate, the coverage it reached and what it found: scripts/fuzz.sh SECONDS [OUT]
#
# The targets are those of the sanitizer build (build-fuzz/, built here as ./test.sh builds it). Each
# starts from its seed corpus in tests/fuzz/corpus/ (only read) and from the units it found in earlier
# runs, kept in OUT/<target>/corpus/ (OUT: build-fuzz/fuzz-runs unless given), so a later run goes on
# where the last stopped. A crash, a leak, a time-out or an exhausted memory limit leaves its input in
# OUT/<target>/ and its report in OUT/<target>/log; the script then exits 1.
# KV_FUZZ_FORK=N runs N processes per target (libFuzzer's -fork) where cores are to spare; KV_FUZZ_RUNS=N
# ends a target after N inputs even when its time is not up (without -fork).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [OUT]}
out=${2:-$root/build-fuzz/fuzz-runs}
build=$root/build-fuzz

command -v clang++ >/dev/null || scripts/deps.sh --tests
scripts/build.sh "$build" -DCMAKE_CXX_COMPILER=clang++ -DKV_FUZZ=ON -DKV_SANITIZE=ON -DKV_WITH_APP=OFF \
    -DKV_BENCH=OFF >/dev/null
manifest=$build/tests/fuzz/targets.tsv

# The programs run from a copy, so that the build folder can be rebuilt while a long run goes on.
mkdir -p "$out/bin"
while IFS=$'\t' read -r name _; do cp "$build/tests/fuzz/$name" "$out/bin/$name"; done <"$manifest"

fork=()
[ -n "${KV_FUZZ_FORK:-}" ] && fork=(-fork="$KV_FUZZ_FORK" -ignore_crashes=1)
[ -n "${KV_FUZZ_RUNS:-}" ] && fork+=(-runs="$KV_FUZZ_RUNS")
pids=()
names=()
while IFS=$'\t' read -r name corpus dict; do
    dir=$out/$name
    mkdir -p "$dir/corpus"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
          -artifact_prefix="$dir/" "${fork[@]}")
    [ -n "$dict" ] && args+=(-dict="$dict")
    ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
        "$out/bin/$name" "${args[@]}" "$dir/corpus" "$corpus" >"$dir/log" 2>&1 &
    pids+=($!)
    names+=("$name")
done <"$manifest"
echo "fuzzing ${#names[@]} targets for $seconds s each, in parallel; logs in $out/<target>/log"
for pid in "${pids[@]}"; do wait "$pid" || true; done

# One line per target: what its log and its folder say.
status=0
printf '%-22s %14s %10s %8s %8s %9s %s\n' target executions exec/s cov ft corpus findings
for name in "${names[@]}"; do
    dir=$out/$name
    log=$dir/log
    runs=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    rate=$(grep -ao 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    # with -fork the children's totals stand on the lines of the parent ("#N: cov: ... exec/s: ...")
    if [ -z "$runs" ]; then
        runs=$(grep -ao '^#[0-9]*' "$log" | tr -d '#' | tail -1 || true)
        rate=$(grep -ao 'exec/s: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    fi
    cov=$(grep -ao 'cov: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    ft=$(grep -ao 'ft: [0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
    units=$(find "$dir/corpus" -type f | wc -l)
    findings=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' -o -name 'slow-unit-*' \) | wc -l)
    note=$findings
    if [ "$findings" -gt 0 ]; then
        note="$findings: $(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
            -o -name 'oom-*' \) -printf '%f ' | head -c 200)"
        status=1
    fi
    printf '%-22s %14s %10s %8s %8s %9s %s\n' "$name" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$units" "$note"
done
exit $status
