#!/usr/bin/env bash
# Screenshots of the window for reviewing its layout: English and Chinese, with the
# default image and with a loaded image, and with the hidden engineering row shown.
# Builds what is missing first; runs the window under a virtual X server.
#
# usage: scripts/screenshots.sh [OUTDIR]      (default: $BUILD_DIR/screenshots)
#   BUILD_DIR   the build directory to use (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build}
out=${1:-$build/screenshots}

for tool in xvfb-run xauth; do
    command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (apt-get install xvfb xauth)" >&2; exit 1; }
done

if [ "$build" = build ]; then
    scripts/configure-preset.sh default >/dev/null
elif [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTQ_BUILD_TESTS=OFF -DVTQ_BUILD_BENCH=OFF
fi
cmake --build "$build" --target vtq4620-config vtq4620 -j"$(nproc)"

mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 24C04 image that differs from the default in what the editor shows.
"$build/bin/vtq4620" new -o "$work/base.bin" --size 24C04
"$build/bin/vtq4620" set "$work/base.bin" -o "$work/sample.bin" \
    --vid 1D6B --pid 4620 --serial 00A1B2C3D4E5 --serial-enable 1 \
    --product "Bench Headset 7.1" --manufacturer "Vantor Quell Audio Co.,Ltd." --manufacturer-enable 1 \
    --play-device headset --record-device headset --record-gain 6.8 --play-volume -3

shot() {
    local name=$1
    shift
    xvfb-run -a -s "-screen 0 1280x1024x24" \
        "$build/bin/vtq4620-config" --screenshot "$out/$name.png" "$@" 2> "$work/$name.log" || {
        cat "$work/$name.log" >&2
        echo "screenshots: $name failed" >&2
        exit 1
    }
    echo "$out/$name.png"
}

shot en-default
shot zh-default --chinese
shot en-loaded --load "$work/sample.bin"
shot zh-loaded --chinese --load "$work/sample.bin"
shot en-engineering --engineering
