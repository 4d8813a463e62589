#!/usr/bin/env bash
# Builds and runs every benchmark and prints one table: each figure of the
# program beside its reference measured in the same run, their ratio and the
# goal. The writer's figures come from bench/bench_writer (Google Benchmark);
# start, memory, idle wake-ups and the first browser window from
# bench/program_bench.sh, on a private X server and sound server. Every figure
# is a median of RUNS runs (default 5). Benchmarks, not tests: scripts/test.sh
# does not run this.
# usage: scripts/bench.sh [RUNS]
# With QUORVIK_BUILD_DIR=DIR, as for scripts/build.sh, it builds in DIR.
set -euo pipefail

[ $# -le 1 ] || { echo "usage: $0 [RUNS]" >&2; exit 2; }
runs=${1:-5}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVIK_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" build test
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja >&2
fi
cmake --build "$build" --parallel "$(nproc)" --target quorvik quorvik-browser bench_writer \
    bench_bare_window bench_wait_for_map bench_web_view close_window test_http_server >&2

log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "bench.sh: the writer ($runs repetitions)..." >&2
status=0
"$build/bench/bench_writer" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    >"$log" 2>&1 || status=$?
# It fails with 1 when a goal is not met; anything else is a fault.
[ "$status" -le 1 ] || { cat "$log" >&2; echo "bench.sh: bench_writer failed" >&2; exit 1; }
writer_rows=$(grep '^| ' "$log" | grep -v '^| figure |')

echo "bench.sh: the program ($runs runs, about $((runs * 25 + 70)) s)..." >&2
program_rows=$("$root/scripts/with-xvfb.sh" "$root/scripts/with-pulse.sh" \
    bash "$root/bench/program_bench.sh" "$build" "$runs" 2>"$log") \
    || { cat "$log" >&2; echo "bench.sh: the program's benchmark failed" >&2; exit 1; }

echo "Measured $(date -u '+%Y-%m-%d') on $(nproc) cores, $(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo), medians of $runs runs:"
echo
echo "| figure | Quorvik | reference | ratio | goal |"
echo "|---|---|---|---|---|"
echo "$program_rows"
echo "$writer_rows"
