#!/usr/bin/env bash
# The writer's full sweep: every writer path under every power cut that the
# crash model allows (up to 4096 states at each cut point) and every system
# call failed in turn with every error it can give, then printed as the table
# of docs/reliability.md. Then the proof that the sweep sees what a flush is
# for: in a copy of the sources, each flush of the writer (each fsync of a
# file, each flush of a folder) is made a no-op in turn, and the fast sweep
# must fail, naming the crash state that lost data.
# usage: scripts/sweep.sh [--no-mutants]
# With QUORVIK_BUILD_DIR=DIR, as for scripts/build.sh, it builds in DIR.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${QUORVIK_BUILD_DIR:-$root/build}
mutants=1
case "${1:-}" in
    '') ;;
    --no-mutants) mutants=0 ;;
    *) echo "usage: $0 [--no-mutants]" >&2; exit 2 ;;
esac

"$root/scripts/setup.sh" build test
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja >&2
fi
cmake --build "$build" --parallel "$(nproc)" --target tst_ini_sweep >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
table=$work/table
status=0
start=$SECONDS
QUORVIK_SWEEP=full QUORVIK_SWEEP_TABLE=$table "$build/tests/ini/tst_ini_sweep" >"$work/log" 2>&1 || status=$?
echo "sweep.sh: the full sweep took $((SECONDS - start)) s"
echo
echo "| sweep | path | calls | cut points / calls failed | states allowed / failures | tried | whole | ms |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
while IFS='|' read -r kind path calls cuts allowed tried whole ms; do
    echo "| $kind | $path | $calls | $cuts | $allowed | $tried | $whole | $ms |"
done <"$table"
if [ "$status" -ne 0 ]; then
    grep -E '^(FAIL|   Loc)|^call|^power' "$work/log" >&2 || cat "$work/log" >&2
    echo "sweep.sh: the full sweep found data lost or a failure mishandled" >&2
    exit 1
fi
echo
echo "sweep.sh: nothing lost"
[ "$mutants" -eq 1 ] || exit 0

# The mutants: a copy of the tracked sources, built apart.
copy=$work/src
mkdir -p "$copy"
(cd "$root" && git ls-files -z | xargs -0 cp --parents -t "$copy")
cmake -S "$copy" -B "$work/build" -G Ninja >/dev/null
source_file=src/ini/AtomicFile.cpp
count=$(python3 "$root/scripts/flush_mutant.py" "$copy/$source_file" count)
survived=0
for ((n = 0; n < count; n++)); do
    cp "$root/$source_file" "$copy/$source_file"
    where=$(python3 "$root/scripts/flush_mutant.py" "$copy/$source_file" "$n")
    cmake --build "$work/build" --target tst_ini_sweep >/dev/null
    if "$work/build/tests/ini/tst_ini_sweep" >"$work/mutant.log" 2>&1; then
        echo "sweep.sh: no test failed with this flush made a no-op: $where" >&2
        survived=$((survived + 1))
    else
        echo "flush $((n + 1))/$count made a no-op, $where: caught"
        grep -m1 -E '^FAIL' "$work/mutant.log" | cut -c1-400 | sed 's/^/    /'
    fi
done
[ "$survived" -eq 0 ] || exit 1
echo "sweep.sh: every flush of the writer is needed by at least one crash state"
