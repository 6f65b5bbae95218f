#!/usr/bin/env bash
# Builds the Debian package (or packs the tested ci build, see below) and tries it as a
# user of a fresh Debian 12 machine would: a clean minimal root made from this machine's
# apt sources, the package installed there with apt, then --version, a round trip on a
# simulated bench as a user without root rights, the completion scripts in their
# places, and the window's screenshot in English and Chinese under Xvfb. Fails on any
# error, on any lintian error or warning, and on any warning of man about the manual
# pages. Needs root (the new root is made with chroot).
#
#   scripts/check-package.sh [OUT_DIR]   the package and screenshots land in OUT_DIR
#                                        (default build-package/check)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "check-package.sh makes a Debian root with chroot: run it as root" >&2
  exit 1
fi

# What the check needs beyond the build's own packages.
scripts/install-deps.sh --run
tools=(
  mmdebstrap
  lintian
  dpkg-dev
  file
  man-db
)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

step() { printf '\n== %s\n' "$*"; }

# The ci preset's tree (scripts/run-tests.sh) is a release build for /usr with the
# window: when it is there the package is packed from it, so that the package holds the
# binaries the tests ran and CI compiles the tree once. Otherwise the package preset
# is built (programs only).
cache=build-ci/CMakeCache.txt
if [ -f "$cache" ] && grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$cache" &&
  grep -qx 'CMAKE_INSTALL_PREFIX:PATH=/usr' "$cache" && grep -qx 'VTQ_BUILD_GUI:BOOL=ON' "$cache"; then
  build=build-ci
  step "build the package (Release): the tested build in $build"
else
  build=build-package
  step "build the package (Release) in $build"
  scripts/configure-preset.sh package >/dev/null
fi
cmake --build "$build" -j"${VTQ_JOBS:-$(nproc)}"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
deb=$(ls "$build"/vtq4620_*.deb)
dpkg-deb -I "$deb" control

step "lintian $deb"
# Errors and warnings fail the check.
lintian --fail-on error,warning --tag-display-limit 0 "$deb"

step "the manual pages as man reads them"
pages=$(mktemp -d /tmp/vtq4620-man-XXXXXX)
dpkg-deb -x "$deb" "$pages"
for page in "$pages"/usr/share/man/man1/*.1.gz; do
  # Any warning of groff or man (a bad macro, a line too long to break) fails.
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf '%s: %s\n' "$(basename "$page")" "$warnings" >&2
    rm -rf "$pages"
    exit 1
  fi
  echo "$(basename "$page"): no warning"
done
rm -rf "$pages"

out=${1:-build-package/check}
mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d /tmp/vtq4620-check-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$deb" "$work/"
debname=$(basename "$deb")

# The test inside the new root, as the user "tester".
cat > "$work/inside.sh" <<'INSIDE'
#!/bin/sh
set -eu
cd /home/tester
echo "vtq4620 --version: $(vtq4620 --version)"
echo "vtq4620-config --version: $(vtq4620-config --version)"
b=vtq4620
$b new -o default.bin
$b set default.bin -o mine.bin --product "Bench Headset" --play-volume -6
$b --simulate sim add --name bench-chip
$b --simulate write mine.bin --size 24C02 --backup before.bin
$b --simulate read --size 24C02 -o back.bin
$b diff mine.bin back.bin
echo "round trip: the EEPROM holds mine.bin"
for f in /usr/share/bash-completion/completions/vtq4620 /usr/share/zsh/vendor-completions/_vtq4620 \
         /usr/share/fish/vendor_completions.d/vtq4620.fish /usr/share/man/man1/vtq4620.1.gz; do
  [ -s "$f" ] || { echo "missing: $f" >&2; exit 1; }
done
echo "completion for bash, zsh and fish and the manual pages are in their places"
$b --json --simulate verify mine.bin > verify.json
grep -q '"result": "equal"' verify.json
for lang in english chinese; do
  flag=""
  [ "$lang" = chinese ] && flag="--chinese"
  xvfb-run -a -s "-screen 0 1280x1024x24" vtq4620-config --simulate --screenshot "window-$lang.png" $flag --load mine.bin
  [ -s "window-$lang.png" ]
  echo "screenshot in $lang: $(wc -c < "window-$lang.png") bytes"
done
INSIDE
chmod 755 "$work/inside.sh"

step "a clean Debian 12 root, the package installed with apt"
# The machine's own apt sources, so the check reaches the same archive. Recommends are
# installed as apt does on a normal system (the CJK font for the Chinese captions).
sources=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -v '^[[:space:]]*#' || true)
printf '%s\n' "$sources" | mmdebstrap --variant=minbase --mode=root --format=directory \
  --aptopt='DPkg::Lock::Timeout "600"' \
  --customize-hook='copy-in '"$work/$debname"' /tmp' \
  --customize-hook='copy-in '"$work/inside.sh"' /usr/local/bin' \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o APT::Install-Recommends=true /tmp/'"$debname" \
  --customize-hook='chroot "$1" dpkg -s fonts-wqy-microhei >/dev/null' \
  --customize-hook='chroot "$1" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth' \
  --customize-hook='chroot "$1" useradd --create-home tester' \
  --customize-hook='chroot "$1" dpkg -s vtq4620 | grep -E "^(Version|Depends|Recommends):"' \
  --customize-hook='chroot --userspec=tester:tester "$1" env HOME=/home/tester LANG=C.UTF-8 /usr/local/bin/inside.sh' \
  --customize-hook='copy-out /home/tester/window-english.png /home/tester/window-chinese.png '"$out" \
  bookworm "$work/root" -

step "done: $deb installs and works on a clean Debian 12 root; screenshots in $out"
