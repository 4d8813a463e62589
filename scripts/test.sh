#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest, with the X server and the
# sound server the tests need started here and stopped afterwards. Then the
# same tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
# (scripts/test-sanitizers.sh), and the profile writer's fuzzer for a bounded
# time (scripts/fuzz.sh). Each part runs even when an earlier one failed; the
# script fails if any did.
# usage: scripts/test.sh [ctest options]...   (the options go to both ctest runs)
# QUORVIK_SANITIZERS=0 leaves out the sanitizer build, QUORVIK_FUZZ_SECONDS=0
# the fuzzing (default: 60 seconds). With QUORVIK_BUILD_DIR=DIR, the other two
# build in DIR-asan and DIR-fuzz.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ -n "${QUORVIK_BUILD_DIR:-}" ]; then
    export QUORVIK_ASAN_BUILD_DIR=${QUORVIK_ASAN_BUILD_DIR:-$QUORVIK_BUILD_DIR-asan}
    export QUORVIK_FUZZ_BUILD_DIR=${QUORVIK_FUZZ_BUILD_DIR:-$QUORVIK_BUILD_DIR-fuzz}
fi
fuzz_seconds=${QUORVIK_FUZZ_SECONDS:-60}

failed=()
timings=()
run_part() {
    local name=$1 start=$SECONDS status=0
    shift
    "$@" || status=$?
    timings+=("$name $((SECONDS - start)) s")
    [ "$status" -eq 0 ] || failed+=("$name")
}

# set -e does not act inside a function called from run_part: hence the &&.
tests() {
    "$root/scripts/setup.sh" build test && "$root/scripts/build.sh" && (
        cd "${QUORVIK_BUILD_DIR:-$root/build}"
        "$root/scripts/with-xvfb.sh" "$root/scripts/with-pulse.sh" \
            ctest --output-on-failure --timeout 600 "$@"
    )
}

run_part tests tests "$@"
if [ "${QUORVIK_SANITIZERS:-1}" != 0 ]; then
    run_part sanitizers "$root/scripts/test-sanitizers.sh" "$@"
fi
if [ "$fuzz_seconds" != 0 ]; then
    run_part fuzzing "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi

echo "test.sh: $(IFS=,; echo "${timings[*]}")"
if [ ${#failed[@]} -gt 0 ]; then
    echo "test.sh: failed: ${failed[*]}" >&2
    exit 1
fi
