#!/usr/bin/env bash
# Runs a Qt Test program of the Windows build under Wine and shows its output, which it writes into a file
# there (its standard output does not reach the caller): qt_test.sh WINE_RUN PROGRAM.exe OUTPUT_FILE [ARGS...]
set -uo pipefail
wine_run=$1 program=$2 output=$3
shift 3
rm -f "$output"
"$wine_run" "$program" -o "Z:${output//\//\\},txt" "$@"
status=$?
[ -f "$output" ] && cat "$output"
exit $status
