#!/usr/bin/env bash
# The kernel end-to-end test: boots Debian's cloud kernel in qemu (TCG, no KVM) with
# a busybox initramfs, serves simulated chips through /dev/uhid and runs the CLI,
# without --simulate, against the kernel's own HID stack and hidraw nodes. One line
# per case; exits non-zero when any case fails or the VM does not finish in time.
#
#   scripts/run-kernel-tests.sh [--build-dir DIR] [--budget SECONDS]
#
# The kernel package is fetched once with apt-get download into the cache folder
# ($VTQ_KERNEL_CACHE, default ~/.cache/vtq4620/kernel) and never enters the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-ci
budget=900
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--budget SECONDS]" >&2; exit 2 ;;
  esac
done

# qemu, the busybox for the initramfs, cpio and depmod come on top of the build's packages.
scripts/install-deps.sh qemu-system-x86 busybox-static cpio kmod
cache=${VTQ_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vtq4620/kernel}
mkdir -p "$cache"

# The CLI and the chip program, built with the rest when the build dir exists.
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset ci >/dev/null; fi
cmake --build "$build" --target vtq4620 vtq_uhid_chip -j"$(nproc)" >/dev/null
cli=$build/bin/vtq4620
chip=$build/tests/vtq_uhid_chip

# The versioned image package behind linux-image-cloud-amd64.
package=$(apt-cache depends linux-image-cloud-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1)
[ -n "$package" ] || { echo "kernel test: no linux-image-cloud-amd64 in the package lists (apt-get update?)" >&2; exit 1; }
kdir=$cache/$package
if [ ! -d "$kdir/boot" ]; then
  rm -rf "$kdir.tmp" && mkdir -p "$kdir.tmp"
  (cd "$kdir.tmp" && timeout 300 apt-get download "$package" >/dev/null 2>&1 && dpkg-deb -x ./*.deb unpacked)
  mv "$kdir.tmp/unpacked" "$kdir" && rm -rf "$kdir.tmp"
fi
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -1)
release=${kernel##*/vmlinuz-}

# The initramfs: busybox, the three HID modules, the CLI with its libraries, the
# chip program and the cases.
work=$(mktemp -d "${TMPDIR:-/tmp}/vtq-kernel.XXXXXX")
trap 'rm -rf "$work"' EXIT
fs=$work/fs
mkdir -p "$fs"/{bin,dev,proc,sys,tmp,run,lib/modules/"$release",opt/vtq}
cp /bin/busybox "$fs/bin/busybox"
for tool in $("$fs/bin/busybox" --list); do [ "$tool" = busybox ] || ln -sf busybox "$fs/bin/$tool"; done
mods=lib/modules/$release/kernel/drivers/hid
mkdir -p "$fs/$mods"
cp "$kdir/$mods/hid.ko" "$kdir/$mods/uhid.ko" "$kdir/$mods/hid-generic.ko" "$fs/$mods/"
cp "$kdir/lib/modules/$release/modules.order" "$kdir/lib/modules/$release/modules.builtin"* "$fs/lib/modules/$release/" 2>/dev/null || true
depmod -b "$fs" "$release"
# util-linux's setpriv runs a case as a user without access (busybox's cannot change ids).
setpriv=$(command -v setpriv)
cp "$cli" "$chip" "$setpriv" "$fs/opt/vtq/"
for binary in "$cli" "$chip" "$setpriv"; do
  for lib in $(ldd "$binary" | grep -o '/[^ ]*' | sort -u); do
    mkdir -p "$fs$(dirname "$lib")"
    cp -L "$lib" "$fs$lib"
  done
done
cp tests/kernel/cases.sh "$fs/opt/vtq/cases.sh"
cat > "$fs/init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
modprobe hid && modprobe uhid && modprobe hid-generic || echo "FAIL modules"
sh /opt/vtq/cases.sh
echo "VTQ-KERNEL-TESTS-END rc=$?"
poweroff -f
INIT
chmod +x "$fs/init"
(cd "$fs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

echo "kernel test: $package in qemu (TCG), budget ${budget}s"
start=$(date +%s)
log=$work/console.log
timeout --kill-after=10 "$budget" qemu-system-x86_64 -accel tcg -m 1024 -smp 2 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null >"$log" 2>&1 || true
tr -d '\r' <"$log" | grep -E '^(PASS|FAIL|SKIP) ' || true
end=$(date +%s)
if ! tr -d '\r' <"$log" | grep -q '^VTQ-KERNEL-TESTS-END rc=0$'; then
  echo "kernel test: FAILED after $((end - start)) s; the VM console follows" >&2
  tr -d '\r' <"$log" | grep -vE '^(PASS) ' | tail -80 >&2
  exit 1
fi
echo "kernel test: all cases passed in $((end - start)) s"
