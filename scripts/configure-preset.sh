#!/usr/bin/env bash
# Configures a build directory from its preset (CMakePresets.json):
#   scripts/configure-preset.sh PRESET [CMAKE ARGS...]
# A build directory made by another generator (the presets used Make before they used
# Ninja) is configured afresh instead of stopping with CMake's generator mismatch, and so
# is one made with another compiler (the asan preset used gcc before clang): CMake would
# drop its cache then and configure again without the preset's other settings.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=$1
shift
if ! log=$(cmake --preset "$preset" "$@" 2>&1); then
  if grep -q 'Does not match the generator used previously' <<<"$log"; then
    echo "The $preset build directory was made by another generator: configuring it afresh"
    exec cmake --preset "$preset" --fresh "$@"
  fi
  printf '%s\n' "$log" >&2
  exit 1
fi
if grep -q 'You have changed variables that require your cache to be deleted' <<<"$log"; then
  echo "The $preset build directory was made with another compiler: configuring it afresh"
  exec cmake --preset "$preset" --fresh "$@"
fi
printf '%s\n' "$log"
