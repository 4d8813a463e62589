#!/usr/bin/env bash
# Builds the profile writer's libFuzzer program with clang, AddressSanitizer
# and UndefinedBehaviorSanitizer in a build folder of its own, and fuzzes it
# for a bounded time, starting from the corpus in tests/fuzz/corpus/.
# usage: scripts/fuzz.sh [SECONDS]   (default: 60)
# The build folder is build-fuzz/ unless QUORVIK_FUZZ_BUILD_DIR names another.
# A failing input is left in BUILD/fuzz-run/artifacts/; once the fault is
# mended, add it to tests/fuzz/corpus/ so the normal test replays it.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac
build=${QUORVIK_FUZZ_BUILD_DIR:-$root/build-fuzz}
"$root/scripts/setup.sh" build test

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -g"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_CXX_FLAGS="$flags" -DQUORVIK_FUZZ=ON >/dev/null
fi
cmake --build "$build" --target fuzz_profile --parallel "$(nproc)"

# libFuzzer adds the inputs it finds to its first folder: a scratch copy, so
# that a run never changes the repository's corpus.
work=$build/fuzz-run
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$root/tests/fuzz/corpus/"* "$work/corpus/"

# The files the target writes: on tmpfs when there is one, removed afterwards.
scratch=$(mktemp -d /dev/shm/quorvik-fuzz.XXXXXX 2>/dev/null || mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export QUORVIK_FUZZ_WORK=$scratch

status=0
"$build/tests/fuzz/fuzz_profile" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -dict="$root/tests/fuzz/profile.dict" -artifact_prefix="$work/artifacts/" \
    -print_final_stats=1 "$work/corpus" >"$work/fuzz.log" 2>&1 || status=$?
tail -n 25 "$work/fuzz.log"
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log")
if [ "$status" -ne 0 ]; then
    echo "fuzz.sh: a property broke after ${executions:-?} executions; input in $work/artifacts/" >&2
    exit 1
fi
echo "fuzz.sh: ${executions:-?} executions in ${seconds} s, no property broken"
