#!/usr/bin/env bash
# Builds and runs the benchmarks: the device library's cost per report, per EEPROM
# byte and per device search, and a 24C16 read and write+verify on the simulated chip
# against the floor the protocol sets, and the write's and program's fast path against
# the described write+verify, one board and many at once (latency per report:
# VTQ_BENCH_LATENCY_US, default 1000 us; the 24C16 run then takes about two minutes,
# the fast-path one about twelve).
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmark library and the PostgreSQL server come with the tests' packages, and
# the benchmarks are built in the tests' build directory (the default one holds the
# two programs only).
scripts/install-deps.sh
scripts/configure-preset.sh ci >/dev/null
cmake --build --preset ci -j"$(nproc)" --target vtq_bench_devlib vtq_bench_transfer vtq_bench_pg_serials vtq_bench_window_plug vtq_bench_production
bin=build-ci/bin
$bin/vtq_bench_devlib
$bin/vtq_bench_transfer --latency-us "${VTQ_BENCH_LATENCY_US:-1000}"
# write and program: backup read, changed bytes, full read-back, with and without --lean,
# against the described write+verify; 1 to 8 boards at once against 8 one after another.
$bin/vtq_bench_production --latency-us "${VTQ_BENCH_LATENCY_US:-1000}"
# Serial numbers per second from the PostgreSQL record with 1, 4 and 16 stations at once.
$bin/vtq_bench_pg_serials
# The window's resident memory before and after 1,000 plug/unplug cycles of a simulated chip.
QT_QPA_PLATFORM=offscreen $bin/vtq_bench_window_plug
