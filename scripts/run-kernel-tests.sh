#!/usr/bin/env bash
# The kernel end-to-end test: boots Debian's generic kernel in qemu (TCG, no KVM)
# with a busybox initramfs and runs the CLI, without --simulate, against the
# kernel's own USB and HID stacks: simulated boards on the virtual USB host
# controller (vhci-hcd, served over USB/IP by tests/kernel/UsbipBoard.cpp) reached
# through usbhid and hidraw, and, for what only it can make, chips behind /dev/uhid.
# One line per case; exits non-zero when any case fails or the VM does not finish
# in time.
#
#   scripts/run-kernel-tests.sh [--build-dir DIR] [--budget SECONDS] [--cases FILE]
#
# --cases runs another case file in the VM (while working on one case).
#
# The kernel package is fetched once with apt-get download into the cache folder
# ($VTQ_KERNEL_CACHE, default ~/.cache/vtq4620/kernel) and never enters the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-ci
budget=900
cases=tests/kernel/cases.sh
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    --cases) cases=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--budget SECONDS] [--cases FILE]" >&2; exit 2 ;;
  esac
done

# qemu, the busybox for the initramfs, cpio and depmod come on top of the build's
# packages, and udev for the case of the udev rule.
scripts/install-deps.sh qemu-system-x86 busybox-static cpio kmod udev
cache=${VTQ_KERNEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vtq4620/kernel}
mkdir -p "$cache"

# The CLI and the chip program, built with the rest when the build dir exists.
if [ ! -f "$build/CMakeCache.txt" ]; then cmake --preset ci >/dev/null; fi
cmake --build "$build" --target vtq4620 vtq_uhid_chip vtq_usb_board -j"$(nproc)" >/dev/null
cli=$build/bin/vtq4620
chip=$build/tests/vtq_uhid_chip
board=$build/tests/vtq_usb_board

# The versioned image package behind linux-image-amd64: the generic kernel, which
# carries the USB core, usbhid and vhci-hcd as modules (the cloud kernel has no USB).
package=$(apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1)
[ -n "$package" ] || { echo "kernel test: no linux-image-amd64 in the package lists (apt-get update?)" >&2; exit 1; }
kdir=$cache/$package
if [ ! -d "$kdir/boot" ]; then
  rm -rf "$kdir.tmp" && mkdir -p "$kdir.tmp"
  (cd "$kdir.tmp" && timeout 300 apt-get download "$package" >/dev/null 2>&1 && dpkg-deb -x ./*.deb unpacked)
  mv "$kdir.tmp/unpacked" "$kdir" && rm -rf "$kdir.tmp"
fi
[ -f "$kdir/lib/modules/"*/modules.dep ] || depmod -b "$kdir" "$(ls "$kdir/lib/modules")"
kernel=$(ls "$kdir"/boot/vmlinuz-* | head -1)
release=${kernel##*/vmlinuz-}

# The initramfs: busybox, the USB and HID modules with what they need, udev, the
# CLI with its libraries, the chip programs and the cases.
work=$(mktemp -d "${TMPDIR:-/tmp}/vtq-kernel.XXXXXX")
trap 'rm -rf "$work"' EXIT
fs=$work/fs
mkdir -p "$fs"/{bin,dev,proc,sys,tmp,run,etc,lib/modules/"$release",opt/vtq}
cp /bin/busybox "$fs/bin/busybox"
for tool in $("$fs/bin/busybox" --list); do [ "$tool" = busybox ] || ln -sf busybox "$fs/bin/$tool"; done
for module in $(for m in vhci-hcd usbhid uhid hid-generic; do modprobe -d "$kdir" -S "$release" --show-depends "$m"; done |
  sed -n 's/^insmod \([^ ]*\).*/\1/p' | sort -u); do
  mkdir -p "$fs$(dirname "${module#"$kdir"}")"
  cp "$module" "$fs${module#"$kdir"}"
done
cp "$kdir/lib/modules/$release/modules.order" "$kdir/lib/modules/$release/modules.builtin"* "$fs/lib/modules/$release/" 2>/dev/null || true
depmod -b "$fs" "$release"
# util-linux's setpriv runs a case as another user (busybox's cannot change ids);
# udev's daemon and udevadm serve the case of the udev rule.
setpriv=$(command -v setpriv)
udevd=/lib/systemd/systemd-udevd
[ -x "$udevd" ] || udevd=/usr/lib/systemd/systemd-udevd
udevadm=$(command -v udevadm)
cp "$cli" "$chip" "$board" "$setpriv" "$fs/opt/vtq/"
cp "$udevd" "$fs/opt/vtq/systemd-udevd"
cp "$udevadm" "$fs/opt/vtq/udevadm"
for binary in "$cli" "$chip" "$board" "$setpriv" "$udevd" "$udevadm"; do
  for lib in $(ldd "$binary" | grep -o '/[^ ]*' | sort -u); do
    mkdir -p "$fs$(dirname "$lib")"
    cp -L "$lib" "$fs$lib"
  done
done
# The rules that give a seat's user access: udev's own, and the tool's rule later.
mkdir -p "$fs/etc/udev/rules.d" "$fs/lib/udev/rules.d"
cp /lib/udev/rules.d/73-seat-late.rules "$fs/lib/udev/rules.d/" 2>/dev/null ||
  cp /usr/lib/udev/rules.d/73-seat-late.rules "$fs/lib/udev/rules.d/"
echo 'root:x:0:0:root:/root:/bin/sh' >"$fs/etc/passwd"
echo 'vtq:x:1000:1000:vtq:/tmp:/bin/sh' >>"$fs/etc/passwd"
echo 'vtq2:x:1001:1001:vtq2:/tmp:/bin/sh' >>"$fs/etc/passwd"
printf 'root:x:0:\nvtq:x:1000:\nvtq2:x:1001:\n' >"$fs/etc/group"
cp "$cases" "$fs/opt/vtq/cases.sh"
cat > "$fs/init" <<'INIT'
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mount -t tmpfs run /run
modprobe hid && modprobe uhid && modprobe hid-generic && modprobe usbhid quirks=0x3a70:0x4629:0x00040000 &&
  modprobe vhci-hcd || echo "FAIL modules"
sh /opt/vtq/cases.sh
echo "VTQ-KERNEL-TESTS-END rc=$?"
poweroff -f
INIT
chmod +x "$fs/init"
(cd "$fs" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.gz"

echo "kernel test: $package in qemu (TCG), budget ${budget}s"
start=$(date +%s)
log=$work/console.log
# One processor: every report is a ping-pong between the CLI, usbhid, vhci's threads and
# the board program, and across two emulated processors each wake-up is an emulated
# interrupt between them (a 24C02 read measured 1.5 s on one, 2 to 6 s on two).
timeout --kill-after=10 "$budget" qemu-system-x86_64 -accel tcg -m 1536 -smp 1 -nographic -no-reboot \
  -kernel "$kernel" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 quiet loglevel=3 panic=-1 rdinit=/init" </dev/null >"$log" 2>&1 || true
tr -d '\r' <"$log" | grep -E '^(PASS|FAIL|SKIP|SPEED|TIME) ' || true
# VTQ_KERNEL_CONSOLE=FILE keeps the VM's whole console.
[ -z "${VTQ_KERNEL_CONSOLE:-}" ] || tr -d '\r' <"$log" >"$VTQ_KERNEL_CONSOLE"
end=$(date +%s)
if ! tr -d '\r' <"$log" | grep -q '^VTQ-KERNEL-TESTS-END rc=0$'; then
  echo "kernel test: FAILED after $((end - start)) s; the VM console follows" >&2
  tr -d '\r' <"$log" | grep -vE '^(PASS) ' | tail -80 >&2
  exit 1
fi
echo "kernel test: all cases passed in $((end - start)) s"
