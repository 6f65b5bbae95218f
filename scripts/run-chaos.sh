#!/usr/bin/env bash
# scripts/run-chaos.sh [RUNS] [SEED]: RUNS chaos runs (default 1000) with the seeds
# SEED, SEED+1, ... (default 1): the real CLI's read, write, verify and program over
# simulated boards with seeded faults, each run checked against the chip's true
# content. Prints the faults injected by kind, the outcomes by exit code and every
# violation with its seed; exits 1 when there is one. One run again:
# scripts/run-chaos.sh 1 SEED. CHAOS_JOBS sets the runs at once (default: the cores
# this process may use), CHAOS_KEEP=1 keeps every run's directory.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000}
seed=${2:-1}

if [ ! -f build-ci/CMakeCache.txt ]; then
    cmake --preset ci >/dev/null
fi
cmake --build build-ci -j"$(nproc)" --target vtq4620 vtq_chaos >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/vtq-chaos.XXXXXX")
trap 'rm -rf "$work"' EXIT
args=("$runs" "$seed" --work "$work")
[ -n "${CHAOS_JOBS:-}" ] && args+=(--jobs "$CHAOS_JOBS")
if [ -n "${CHAOS_KEEP:-}" ]; then
    args+=(--keep)
    trap - EXIT
    echo "run directories kept in $work"
fi
build-ci/bin/vtq_chaos "${args[@]}"
