#!/usr/bin/env bash
# Runs the Windows build (scripts/build-windows.sh) under wine, headless, in a wine
# prefix of its own (build-windows/wine): every googletest suite through ctest, then
# the release as a user takes it: the zip unpacked and run, the installer installed
# silently into Program Files and the tool run from there through PATH, and Ctrl-C in
# the middle of a write.
#   --release-only   the release's checks alone, without the test suites
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-windows
jobs=${JOBS:-$(nproc)}
suites=1
for arg in "$@"; do
  case "$arg" in
    --release-only) suites=0 ;;
    *) echo "usage: $0 [--release-only]" >&2; exit 2 ;;
  esac
done
[ -x "$build/bin/vtq4620.exe" ] || { echo "no $build/bin/vtq4620.exe: run scripts/build-windows.sh first" >&2; exit 2; }

export WINEPREFIX=$build/wine
export WINEDEBUG=-all
# No Mono or Gecko to offer, no display to open.
export WINEDLLOVERRIDES="mscoree=;mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The first wine process starts wine's own services, which would keep ctest's pipes
# open: start them here with their descriptors on /dev/null, and keep the server up
# until the end.
wineserver -p </dev/null >/dev/null 2>&1 || true  # 2: one runs already, which serves as well
wineboot -i </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT

if [ "$suites" -eq 1 ]; then
  ctest --test-dir "$build" -j"$jobs" --output-on-failure --timeout 300
fi

# The release, as a Windows user takes it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=vtq4620-$version-win64
dist=$build/dist
work=$(mktemp -d)
trap 'rm -rf "$work"; wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
fails=0
check() { # what, command...
  local what=$1
  shift
  if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; fails=$((fails + 1)); fi
}

(cd "$work" && unzip -q "$dist/$name.zip")
zipped() { [ -f "$work/$name/README.md" ] && [ -f "$work/$name/LICENSE.txt" ] &&
  wine "$work/$name/vtq4620.exe" --version </dev/null | grep -qx "vtq4620 $version"; }
check "the zip holds the exe, README and LICENSE, and the exe runs" zipped

# Ctrl-C in the middle of a write: wine turns SIGINT into the console's Ctrl-C event.
interrupted() {
  local exe=$build/bin/vtq4620.exe bench=$work/bench
  wine "$exe" --simulate="$bench" sim add --name c </dev/null >/dev/null 2>&1 || return 1
  wine "$exe" new -o "$work/img.bin" </dev/null >/dev/null 2>&1 || return 1
  wine "$exe" set "$work/img.bin" -o "$work/mine.bin" --product "Interrupted" </dev/null >/dev/null 2>&1 || return 1
  wine "$exe" --simulate="$bench" --write-pause 20 write "$work/mine.bin" --size 24C02 --all-bytes \
    --backup "$work/old.bin" </dev/null >"$work/int.out" 2>"$work/int.err" &
  local pid=$!
  for _ in $(seq 1 200); do grep -q '^backup:' "$work/int.out" 2>/dev/null && break; sleep 0.05; done
  sleep 0.5
  # wine runs the exe in the process it was started as.
  kill -INT "$pid"
  local code=0
  wait "$pid" || code=$?
  if [ "$code" -ne 0 ] && grep -q "interrupted in the middle of the write: the EEPROM may be partly written" "$work/int.err" &&
    grep -q "the backup above holds its old content" "$work/int.err" && ! grep -q "OK" "$work/int.out"; then
    return 0
  fi
  echo "exit $code; stdout:" && cat "$work/int.out" && echo "stderr:" && cat "$work/int.err"
  return 1
}
check "Ctrl-C in the middle of a write says the EEPROM may be partly written" interrupted

# Last: it restarts wine's session, whose new console would take Ctrl-C itself.
installed() {
  wine "$dist/$name-setup.exe" /S </dev/null >/dev/null 2>&1 || return 1
  local dir
  dir=$(winepath -u 'C:\Program Files\vtq4620' 2>/dev/null)
  [ -f "$dir/vtq4620.exe" ] && [ -f "$dir/README.md" ] || return 1
  # A new wine session reads PATH from the registry, as a new console window would.
  wineserver -k </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c "vtq4620 --version" </dev/null 2>/dev/null | tr -d '\r' | grep -qx "vtq4620 $version"
}
check "the installer puts the tool into Program Files and on PATH" installed

echo "release: $((3 - fails)) passed, $fails failed"
[ "$fails" -eq 0 ]
