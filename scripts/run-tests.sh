#!/usr/bin/env bash
# Installs what is missing, checks the C++ files' layout, builds with warnings as
# errors, runs every test, then builds the unit tests with AddressSanitizer+UBSan
# and runs them again.
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running need, and what the tests need on top.
# The asan tree is built with clang (half the compile time of gcc there).
scripts/install-deps.sh clang-14
scripts/check-format.sh
jobs=$(nproc)

scripts/configure-preset.sh ci
cmake --build --preset ci -j"$jobs"
QT_QPA_PLATFORM=offscreen ctest --preset ci -j"$jobs"

scripts/configure-preset.sh asan
cmake --build --preset asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --preset asan -j"$jobs"
