#!/usr/bin/env bash
# Installs the Debian 12 packages the tool needs, in two sets:
#
#   scripts/install-deps.sh --run [PACKAGE...]  what building and running the two programs
#                                               need (scripts/run.sh)
#   scripts/install-deps.sh [PACKAGE...]        that, and what the tests, the benchmarks and
#                                               the checks need (scripts/run-tests.sh)
#
# Callers may name more packages (scripts/run-fuzz.sh adds the fuzzing compiler). Only
# what is missing is installed; apt-get update runs only then. The apt calls wait for
# the dpkg lock, so the script may run while another apt is at work.
set -euo pipefail

# One package a line, so that additions merge cleanly.
# Building and running: the compiler and build tools, the libraries the two programs
# link, and what the window needs at run time (Qt's Chinese texts, a CJK font).
run_packages=(
  build-essential
  cmake
  ninja-build
  pkg-config
  libudev-dev
  libcli11-dev
  nlohmann-json3-dev
  qt6-base-dev
  qt6-base-dev-tools
  qt6-translations-l10n
  libgl-dev
  libxcb1-dev
  fonts-wqy-microhei
  libsqlite3-dev
  libpq-dev
)
# Testing: the test and benchmark libraries, the X server and key sender of the window's
# tests, the PostgreSQL server the record's tests start, the layout check, the shells the
# completion scripts are loaded in, and the manual pages' checker.
test_packages=(
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  xvfb
  xauth
  xdotool
  openssl
  postgresql
  clang-format
  zsh
  fish
  man-db
)

packages=("${run_packages[@]}")
if [ "${1:-}" = "--run" ]; then
  shift
else
  packages+=("${test_packages[@]}")
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root rights, and sudo is not installed. Either run, as root:" >&2
    echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
    echo "or install sudo and give this user the right to use it, then run this script again." >&2
    exit 1
  fi
  sudo=(sudo)
fi
apt=(apt-get -o DPkg::Lock::Timeout=600)
echo "Installing: ${missing[*]}"
"${sudo[@]}" "${apt[@]}" update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
