#!/usr/bin/env bash
# Builds the fuzz targets with clang, optimised, under AddressSanitizer and
# UndefinedBehaviorSanitizer (the fuzz preset, in build-fuzz; only the fuzz targets and
# what they link) and runs each for SECONDS (default 60) from its seed corpus in
# tests/fuzz/corpus and its dictionary. New corpus entries stay in
# build-fuzz/corpus/<target>; a crash stops the run with its input kept in
# build-fuzz/findings/<target>/ and a non-zero exit.
#   scripts/run-fuzz.sh [SECONDS]
# FUZZ_JOBS=N runs N targets at a time (default: one a core); FUZZ_TARGETS="a b" picks
# targets.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
case "$seconds" in '' | *[!0-9]*) echo "usage: scripts/run-fuzz.sh [SECONDS]" >&2; exit 2 ;; esac

scripts/install-deps.sh clang-14 libfuzzer-14-dev
targets=${FUZZ_TARGETS:-"image_intake deviceid_store report_descriptor uevent_text chip_answers cli_arguments
  stdin_image collection_lengths record_report chip_file"}
# Inputs larger than this add nothing but time: a 24C16 image as .hex is 6 KiB; the chip
# answers need room for long transfers; standard input for a 24C16 image written a byte
# a line.
max_len() { case "$1" in chip_answers) echo 65536 ;; image_intake) echo 8192 ;; stdin_image) echo 16384 ;; *) echo 4096 ;; esac; }

build=build-fuzz
scripts/configure-preset.sh fuzz >/dev/null
fuzzers=()
for t in $targets; do fuzzers+=("fuzz_$t"); done
cmake --build --preset fuzz -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${fuzzers[@]}" >/dev/null
bin=$build/fuzz

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local t=$1
  local corpus=$build/corpus/$t findings=$build/findings/$t dict=tests/fuzz/dict/$t.dict
  mkdir -p "$corpus" "$findings"
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")"
              -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$findings/")
  [ -f "$dict" ] && args+=(-dict="$dict")
  if "$bin/fuzz_$t" "${args[@]}" "$corpus" tests/fuzz/corpus/"$t" >"$build/fuzz-$t.log" 2>&1; then
    echo "fuzz $t: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-$t.log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $t: FINDING, see $build/fuzz-$t.log and $findings/" >&2
    tail -n 40 "$build/fuzz-$t.log" >&2
    return 1
  fi
}

status=0
pids=()
for t in $targets; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "${FUZZ_JOBS:-$(nproc)}" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
