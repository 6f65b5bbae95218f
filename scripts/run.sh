#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tool's main job: read the EEPROM
# of the first chip found and show its configuration. With no chip on the USB bus
# it uses the simulated bench (a per-user directory; an empty bench gets one chip
# holding the built-in default image).
#
#   scripts/run.sh            read the EEPROM with the CLI and show it
#   scripts/run.sh --window   start the window instead
set -euo pipefail
cd "$(dirname "$0")/.."

# What building and running need; the tests' packages are scripts/run-tests.sh's.
scripts/install-deps.sh --run
# Only the two programs: the tests and benchmarks are scripts/run-tests.sh's, in
# build directories of their own.
scripts/configure-preset.sh default >/dev/null
cmake --build --preset default -j"$(nproc)" --target vtq4620 vtq4620-config

cli=build/bin/vtq4620
bench="${VTQ4620_BENCH:-${XDG_DATA_HOME:-$HOME/.local/share}/vtq4620/bench}"
source=()
if ! "$cli" list >/dev/null 2>&1; then
  echo "No chip on the USB bus: using the simulated bench in $bench"
  source=(--simulate "$bench")
  # The tools never make a bench themselves: a missing or empty one gets the chip
  # a new board carries, a 24C02 with the built-in default image.
  if [ ! -d "$bench" ] || [ -z "$("$cli" "${source[@]}" sim list 2>/dev/null)" ]; then
    image="$(mktemp -d)/default.bin"
    "$cli" new --size 24C02 -o "$image"
    "$cli" "${source[@]}" sim add --eeprom 24C02 --from "$image"
  fi
fi

if [ "${1:-}" = "--window" ]; then
  exec build/bin/vtq4620-config "${source[@]}"
fi

out="$(mktemp -d)/eeprom.bin"
"$cli" "${source[@]}" read --size 24C02 -o "$out"
"$cli" show "$out"
echo "The EEPROM content is in $out"
