#!/bin/sh
# The cases of the kernel end-to-end test, run by the VM's init. Boards are
# simulated chips on the virtual USB host controller (vhci-hcd), served over USB/IP
# by vtq_usb_board, so that the USB core, usbhid and hidraw carry every report; the
# CLI runs without --simulate. A few cases use chips behind /dev/uhid instead, for
# what only uhid can make: HID devices on no USB port (the place is then the HID
# phys), several HID devices that claim one board, and a keyboard of a given ID.
# One line per case; the exit status is the number of failed cases. Every step is
# bounded by a timeout, and every case first checks that what it tests is there.
B=/opt/vtq/vtq4620
CHIP=/opt/vtq/vtq_uhid_chip
USB=/opt/vtq/vtq_usb_board
SETPRIV=/opt/vtq/setpriv
T=/tmp/vtq
mkdir -p $T $T/home
# write saves a backup under the home folder first.
export HOME=$T/home
cd $T
fails=0
# The VM runs on an emulated processor, several boards at once: its reports take far
# longer than a real bus's, so the per-byte time limits are widened.
FAST="--read-pause 0 --write-pause 4 --read-timeout 3000 --write-timeout 3000"
# The machine-wide lock files, as the installed tmpfiles.d entry makes them at boot.
mkdir -p -m 1777 /run/vtq4620
for f in 'VTQ_AudioMutex_{3F1C9A2E-7B44-4D0A-9E61-5C2B8F0D7A13}' 'VTQ_HidMutex_{A7D2E915-0C3B-4F68-B1E4-92C7D05F3B86}' \
  'VTQ_SpeakerMutex_{6E0B4C71-D29A-4B3F-8A57-1F3E6C9D2B40}'; do
  touch "/run/vtq4620/$f.lock" && chmod 0666 "/run/vtq4620/$f.lock"
done

# A case's output goes to $OUT (its own file for the cases that run side by side).
OUT=$T/out
pass() { echo "PASS $1"; }
fail() { echo "FAIL $1"; fails=$((fails + 1)); sed 's/^/    /' $OUT | tail -8; }
# check NAME WANTED_EXIT SECONDS COMMAND...
check() {
  name=$1; want=$2; secs=$3; shift 3
  timeout "$secs" "$@" >$OUT 2>&1
  rc=$?
  if [ "$rc" -eq "$want" ]; then pass "$name"; else echo "    exit $rc, wanted $want" >>$OUT; fail "$name"; fi
}
nodes() { ls /sys/class/hidraw 2>/dev/null | wc -l; }
# wait_nodes BEFORE COUNT: waits (at most 10 s) for COUNT more hidraw nodes than BEFORE.
wait_nodes() {
  i=0
  while [ "$(nodes)" -lt $(($1 + $2)) ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$(nodes)" -ge $(($1 + $2)) ]
}
# present NAME: a case's board (or chip) must be there before its case runs.
present() {
  if [ "$1" = ok ]; then return 0; fi
  echo "    $2 did not appear" >$OUT
  fail "$2: plugged in"
  return 1
}
# plug NAME ARGS...: a chip behind /dev/uhid; waits for its node.
plug() {
  name=$1; shift
  before=$(nodes)
  $CHIP --name "$name" "$@" 2>>$T/chip.err &
  echo $! >$T/pid.$name
  echo 1 >$T/count.$name
  wait_nodes "$before" 1 && present ok || present no "uhid chip $name"
}
# board NAME ARGS...: USB boards (--count K of them); waits for each one's node.
# place NAME [N] gives the USB port path of the board (the N-th of a --count).
board() {
  name=$1; shift
  count=1
  prev=
  for a in "$@"; do [ "$prev" = --count ] && count=$a; prev=$a; done
  before=$(nodes)
  $USB --name "$name" "$@" >$T/board.$name 2>>$T/board.err &
  echo $! >$T/pid.$name
  echo $count >$T/count.$name
  wait_nodes "$before" "$count" && present ok || present no "USB board $name"
}
place() { sed -n "${2:-1}s/^board [^ ]* at //p" $T/board.$1; }
# unplug NAME: ends the chip or board program (it unplugs its devices) and waits
# until the nodes of all its devices are gone.
unplug() {
  pid=$(cat $T/pid.$1)
  left=$(($(nodes) - $(cat $T/count.$1)))
  kill "$pid" 2>/dev/null
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null
  i=0
  while [ "$(nodes)" -gt "$left" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  sleep 0.3
}
size_of() { case $1 in 24C02) echo 256 ;; 24C04) echo 512 ;; 24C08) echo 1024 ;; 24C16) echo 2048 ;; esac; }
# json_seconds FILE: the "seconds" of a --json document.
json_seconds() { sed -n 's/^ *"seconds": \([0-9.]*\),*$/\1/p' "$1" | head -1; }
# lap NAME: the time the cases since the last lap took, under the last lap's name.
lap_name=start
lap_at=$(date +%s)
lap() { now=$(date +%s); echo "TIME $lap_name: $((now - lap_at)) s"; lap_name=$1; lap_at=$now; }

echo "kernel $(uname -r)"
check "list: no chip present" 3 20 $B list

lap "every report type and EEPROM type"
# Every report type and every EEPROM type, through usbhid's SET_REPORT and
# GET_REPORT: write (with its read-back), verify, read. Report type 2 with every
# EEPROM type; 0 and 1 with a 24C02 and a 24C04, whose second block shows their
# frames carry the block bits (the larger types differ from a 24C04 only in the chip
# model, which type 2's cases cover). One after the other: the CLI's transfers take
# the machine-wide lock, so boards side by side would only wait.
for type in 2 0 1; do
  started=$(date +%s)
  eeproms="24C02 24C04"
  [ $type = 2 ] && eeproms="24C02 24C04 24C08 24C16"
  for eeprom in $eeproms; do
    board "t$type-$eeprom" --type $type --eeprom $eeprom || continue
    at=$(place "t$type-$eeprom")
    dd if=/dev/urandom of=$T/img.bin bs=$(size_of $eeprom) count=1 2>/dev/null
    check "list: report type $type at USB port $at" 0 20 sh -c "$B list | grep -q 'report type $type .* place $at\$'"
    check "write: report type $type, $eeprom" 0 240 $B $FAST write --no-backup $T/img.bin --size $eeprom
    check "verify: report type $type, $eeprom" 0 240 $B $FAST verify $T/img.bin --size $eeprom
    rm -f $T/back.bin
    check "read: report type $type, $eeprom" 0 240 $B $FAST read --size $eeprom -o $T/back.bin
    check "read gives what was written: report type $type, $eeprom" 0 5 cmp $T/img.bin $T/back.bin
    unplug "t$type-$eeprom"
  done
  echo "TIME report type $type, $eeproms: $(($(date +%s) - started)) s"
done

lap "the report round trip"
# The report round trip, on the virtual bus and on the simulated bench in the same
# VM: reports per second of a 24C02 read, per report type. Printed, not judged.
for type in 0 1 2; do
  board "speed$type" --type $type --stats $T/stats.$type || continue
  $B --json read --size 24C02 -o $T/speed.bin --force >$T/speed.usb.json 2>/dev/null
  unplug "speed$type"
  rm -rf $T/bench
  $B --simulate=$T/bench sim add --report-type $type >/dev/null 2>&1
  $B --simulate=$T/bench --json read --size 24C02 -o $T/speed.bin --force >$T/speed.sim.json 2>/dev/null
  reports=$(cat $T/stats.$type 2>/dev/null)
  usb=$(json_seconds $T/speed.usb.json)
  sim=$(json_seconds $T/speed.sim.json)
  echo "$reports $usb $sim" | awk -v t=$type '$1 > 0 && $2 > 0 && $3 > 0 {
    printf "SPEED report type %s: USB %.0f reports/s, simulated bench %.0f reports/s (%d reports, a 24C02 read: %.2f s and %.2f s)\n",
      t, $1 / $2, $1 / $3, $1, $2, $3 }'
done
rm -rf $T/bench

lap "two boards"
# Two boards with different IDs: both listed, each reached by --chip.
if board a --type 2 && board b --type 1 --vid 3A70 --pid 4621; then
  check "list: two boards with different IDs" 0 20 sh -c "$B list | grep -c 'place [0-9]*-[0-9]*\$' | grep -qx 2"
  check "read --chip: the second of two boards" 0 120 $B $FAST --chip 3A70:4621 read --size 24C02 -o $T/b.bin
fi
unplug a
unplug b

# Two boards of one VID:PID on two ports: a command that talks to a chip needs
# --port (exit 2 without), and --port with the USB port path reaches one of them.
if board left --type 2 && board right --type 0; then
  l=$(place left)
  r=$(place right)
  check "list: two boards of one VID:PID, each at its port" 0 20 sh -c \
    "$B list | grep -q 'place $l\$' && $B list | grep -q 'place $r\$'"
  check "list --json: place, node, report type, input length" 0 20 sh -c \
    "$B --json list | grep -q '\"place\": \"$r\"' && $B --json list | grep -q '\"input_length\": 5'"
  check "read: two boards of one VID:PID need --port" 2 60 $B $FAST read --size 24C02 -o $T/two.bin
  dd if=/dev/urandom of=$T/img.bin bs=256 count=1 2>/dev/null
  check "write --port $r: the chosen one of two boards" 0 120 $B $FAST --port $r write --no-backup $T/img.bin --size 24C02
  check "verify --port $l: the other board does not hold it" 1 120 $B $FAST --port $l verify $T/img.bin
fi
unplug left
unplug right

lap "wait"
# wait: returns when a board arrives, and --gone when it leaves.
rm -f $T/wait.out
timeout 30 $B wait >$T/wait.out 2>&1 &
waiter=$!
sleep 1
if board late --type 1; then
  wait $waiter
  rc=$?
  cp $T/wait.out $T/out
  if [ $rc -eq 0 ] && grep -q "place $(place late)\$" $T/wait.out; then pass "wait: a board plugged in"; else fail "wait: a board plugged in (exit $rc)"; fi
  timeout 30 $B --port "$(place late)" wait --gone >$T/wait.out 2>&1 &
  waiter=$!
  sleep 1
  unplug late
  wait $waiter
  rc=$?
  cp $T/wait.out $T/out
  if [ $rc -eq 0 ]; then pass "wait --gone: the board unplugged"; else fail "wait --gone: the board unplugged (exit $rc)"; fi
fi
unplug late

lap "unplug and mute"
# A board unplugged in the middle of a read and of a write: exit 4, no hang.
if board gone-r --type 2 --unplug-after 300; then
  check "read: board unplugged in the middle" 4 60 $B $FAST read --size 24C02 -o $T/gone.bin --force
fi
unplug gone-r
if board gone-w --type 0 --unplug-after 300; then
  dd if=/dev/urandom of=$T/img.bin bs=256 count=1 2>/dev/null
  check "write: board unplugged in the middle" 4 60 $B $FAST write --no-backup $T/img.bin --size 24C02
fi
unplug gone-w

# A board that stops answering its control transfers: usbhid's time-out ends the
# report, the tool fails with exit 4 and does not hang.
if board mute --type 1 --mute-after 200; then
  check "read: board stops answering (usbhid's time-out)" 4 120 $B $FAST read --size 24C02 -o $T/mute.bin --force
fi
unplug mute

lap "the output reports' way"
# The output reports' way: a HID interface without an interrupt OUT endpoint gets
# them as SET_REPORT; with one, usbhid sends them there, which the chip ignores,
# unless the usbhid quirk (loaded for 3A70:4629 in this VM) sends them as SET_REPORT.
if board ep --type 2; then
  check "doctor: no interrupt OUT endpoint, SET_REPORT on the control pipe" 0 30 sh -c \
    "$B doctor | grep -q '^ok    output reports of 3A70:4620 at $(place ep): sent as SET_REPORT on the control pipe'"
fi
unplug ep
if board epout --type 2 --interrupt-out 1; then
  check "read: output reports on the interrupt OUT endpoint do not reach the chip, so no chip answers" 3 120 \
    $B $FAST read --size 24C02 -o $T/ep.bin --force
  check "doctor: a node with an interrupt OUT endpoint, the quirk's line" 0 30 sh -c \
    "$B doctor | grep -q '^warn  /dev/hidraw[0-9]* (3A70:4620): its interface has an interrupt OUT endpoint.*options usbhid quirks=0x3a70:0x4620:0x00040000'"
fi
unplug epout
if board quirk --type 2 --interrupt-out 1 --vid 3A70 --pid 4629; then
  check "doctor: an interrupt OUT endpoint with the quirk in force" 0 30 sh -c \
    "$B doctor >$T/doctor.out; cat $T/doctor.out; grep -q '^ok    output reports of 3A70:4629 at $(place quirk): the interface has an interrupt OUT endpoint, and usbhid.s quirk sends them as SET_REPORT' $T/doctor.out && ! grep -q '^warn  /dev/hidraw' $T/doctor.out"
  check "read: the usbhid quirk sends them as SET_REPORT" 0 120 $B $FAST read --size 24C02 -o $T/quirk.bin --force
fi
unplug quirk

lap "write --confirm"
# write --confirm: the board restarts through its port's power switch and comes
# back with the identity its EEPROM now holds, or the write fails.
$B new -o $T/default.bin >/dev/null
$B set $T/default.bin -o $T/good.bin --pid 4623 --serial 00000000002A --serial-enable 1 \
  --manufacturer "Test Maker" --manufacturer-enable 1 --product "Confirm Board" >/dev/null
$B set $T/default.bin -o $T/nosig.bin --pid 4624 >/dev/null && printf '\000' | dd of=$T/nosig.bin conv=notrunc 2>/dev/null
if board conf --type 2; then
  at=$(place conf)
  check "write --confirm: the board comes back as the image says" 0 120 sh -c \
    "$B $FAST write --no-backup $T/good.bin --size 24C02 --confirm >$T/conf.out 2>&1; rc=\$?; cat $T/conf.out; [ \$rc -eq 0 ] &&
     grep -q 'confirm: the board at $at came back as 3A70:4623 manufacturer \"Test Maker\" product \"Confirm Board\" serial 00000000002A after a port power cycle: OK' $T/conf.out"
  check "the USB core sees the new identity" 0 5 sh -c \
    "[ \$(cat /sys/bus/usb/devices/$at/idProduct) = 4623 ] && [ \"\$(cat /sys/bus/usb/devices/$at/serial)\" = 00000000002A ]"
  check "write --confirm: an image without a valid signature, the board comes back with its built-in identity" 1 120 sh -c \
    "$B $FAST --chip 3A70:4623 write --no-backup $T/nosig.bin --size 24C02 --confirm >$T/conf.out 2>&1; rc=\$?; cat $T/conf.out;
     grep -q 'confirm: the board at $at: FAILED: the board came back as 3A70:4620 product \"USB Audio Device\": PID 4620, not 4624, product .*(the image has no valid signature' $T/conf.out && exit \$rc"
fi
unplug conf

lap "program on a hub"
# A hub with several boards: program --parallel programs them all at once, and
# with --confirm each one must come back with its own serial.
# program_until N FILE ARGS...: a program run until N boards have ended (or it ends by
# itself), then Ctrl-C; its exit status.
program_until() {
  n=$1; file=$2; shift 2
  $B "$@" >$file 2>&1 &
  prog=$!
  i=0
  while kill -0 $prog 2>/dev/null && [ "$(grep -cE '  (passed|failed)  ' $file)" -lt $n ] && [ $i -lt 600 ]; do
    sleep 0.5; i=$((i + 1))
  done
  kill -INT $prog 2>/dev/null
  wait $prog
}
if board hub --type 2 --count 4; then
  program_until 4 $T/prog.out $FAST program $T/good.bin --size 24C02 --serial-start 000000000200 --count 4 --parallel 4 \
    --db $T/rec.db --confirm
  rc=$?
  cp $T/prog.out $T/out
  if [ $rc -eq 0 ] && [ "$(grep -c '  passed  .*came back as 3A70:4623 manufacturer "Test Maker" product "Confirm Board" serial 0000000002' $T/prog.out)" -eq 4 ]; then
    pass "program --parallel 4 --confirm: four boards on one hub"
  else fail "program --parallel 4 --confirm: four boards on one hub (exit $rc)"; fi
  check "the record stores what each board enumerated as" 0 20 sh -c \
    "$B report --db $T/rec.db --csv >$T/rep.csv; cat $T/rep.csv; for s in 200 201 202 203; do grep -q \"serial 000000000\$s\" $T/rep.csv || exit 1; done"
  # Every board fails, so the run goes on until Ctrl-C, once all four have ended.
  program_until 4 $T/prog.out $FAST program $T/nosig.bin --size 24C02 --db $T/rec.db --confirm
  rc=$?
  cp $T/prog.out $T/out
  if [ $rc -eq 1 ] && [ "$(grep -c '  failed  .*confirm: the board came back as 3A70:4620' $T/prog.out)" -eq 4 ]; then
    pass "program --confirm: boards that cannot take the image's identity fail"
  else fail "program --confirm: boards that cannot take the image's identity fail (exit $rc)"; fi
fi
unplug hub

lap "one board, one conversation"
# One board, one conversation: program and write started together on one board, in
# both orders. The second waits, and says so after a second; both end well; the chip
# holds the image of the one that ended last; each backup holds what the board held
# before that program began, never a mix of both programs' bytes.
if board lk --type 2 --eeprom 24C08; then
  at=$(place lk)
  dd if=/dev/urandom of=$T/lk-w.bin bs=1024 count=1 2>/dev/null
  $B set $T/default.bin -o $T/lk-p256.bin --product "Locked Board" >/dev/null
  # The image as the chip holds it once written: erased (0xFF) up to the EEPROM's size.
  { cat $T/lk-p256.bin; dd if=/dev/zero bs=768 count=1 2>/dev/null | tr '\000' '\377'; } >$T/lk-p.bin
  for first in write program; do
    $B $FAST --port $at read --size 24C08 -o $T/lk-before.bin --force >/dev/null 2>&1
    rm -rf $T/home/.local/share/vtq4620/backups $T/lk.db
    wcmd="$B $FAST --port $at write $T/lk-w.bin --size 24C08"
    pcmd="$B $FAST --port $at program $T/lk-p.bin --size 24C08 --count 1 --db $T/lk.db"
    if [ $first = write ]; then
      $wcmd >$T/lk-first.out 2>&1 & one=$!
      sleep 2
      $pcmd >$T/lk-second.out 2>&1 & two=$!
      last=$T/lk-p.bin; firstimg=$T/lk-w.bin
    else
      $pcmd >$T/lk-first.out 2>&1 & one=$!
      sleep 2
      $wcmd >$T/lk-second.out 2>&1 & two=$!
      last=$T/lk-w.bin; firstimg=$T/lk-p.bin
    fi
    wait $one; rc1=$?
    wait $two; rc2=$?
    cat $T/lk-first.out $T/lk-second.out >$T/out
    $B $FAST --port $at read --size 24C08 -o $T/lk-after.bin --force >/dev/null 2>&1
    # The write's backup is named on its line, the program's is in the record.
    if [ $first = write ]; then wout=$T/lk-first.out; else wout=$T/lk-second.out; fi
    wbackup=$(sed -n 's/^backup: //p' $wout)
    pbackup=$($B report --db $T/lk.db --json | sed -n 's/^ *"backup_path": "\(.*\)",$/\1/p')
    if [ $first = write ]; then wwant=$T/lk-before.bin; pwant=$T/lk-w.bin; else wwant=$T/lk-p.bin; pwant=$T/lk-before.bin; fi
    if [ $rc1 -eq 0 ] && [ $rc2 -eq 0 ] && grep -q 'waiting for the chip: another program is using it' $T/lk-second.out &&
      ! grep -q 'waiting for the chip' $T/lk-first.out && cmp -s $last $T/lk-after.bin &&
      cmp -s "$wbackup" $wwant && cmp -s "$pbackup" $pwant; then
      pass "$first first, then the other on one board: the second waits, both end well, nothing mixed"
    else
      echo "    exit $rc1 and $rc2; write backup $wbackup, program backup $pbackup" >>$T/out
      fail "$first first, then the other on one board: the second waits, both end well, nothing mixed"
    fi
  done

  # Two users on one board, in turn and at once: both work, one after the other, and
  # the first leaves no file of its own that could keep the second out.
  node=$(basename "$(ls -d /sys/bus/usb/devices/$at/$at:1.0/*/hidraw/hidraw* | head -1)")
  chmod 0666 /dev/$node
  mkdir -p $T/u1000 $T/u1001 && chown 1000:1000 $T/u1000 && chown 1001:1001 $T/u1001
  AS1000="$SETPRIV --reuid=1000 --regid=1000 --clear-groups env HOME=$T/u1000"
  AS1001="$SETPRIV --reuid=1001 --regid=1001 --clear-groups env HOME=$T/u1001"
  dd if=/dev/urandom of=$T/u1.bin bs=256 count=1 2>/dev/null
  dd if=/dev/urandom of=$T/u2.bin bs=256 count=1 2>/dev/null
  chmod 0644 $T/u1.bin $T/u2.bin
  check "two users in turn: the first writes" 0 120 $AS1000 $B $FAST --port $at write --no-backup $T/u1.bin --size 24C02
  check "two users in turn: the second writes after it" 0 120 $AS1001 $B $FAST --port $at write --no-backup $T/u2.bin --size 24C02
  check "two users in turn: the board holds the second's image" 0 60 sh -c \
    "$B $FAST --port $at read --size 24C02 -o $T/u-after.bin --force && cmp $T/u2.bin $T/u-after.bin"
  $AS1000 $B $FAST --port $at write --no-backup $T/u1.bin --size 24C02 >$T/u1.out 2>&1 & one=$!
  $AS1001 $B $FAST --port $at write --no-backup $T/u2.bin --size 24C02 >$T/u2.out 2>&1 & two=$!
  wait $one; rc1=$?
  wait $two; rc2=$?
  cat $T/u1.out $T/u2.out >$T/out
  $B $FAST --port $at read --size 24C02 -o $T/u-after.bin --force >/dev/null 2>&1
  # The one that waited ended last: the board holds its image.
  waited=
  grep -q 'waiting for the chip: another program is using it' $T/u1.out && waited=$T/u1.bin
  grep -q 'waiting for the chip: another program is using it' $T/u2.out && waited="$waited$T/u2.bin"
  if [ $rc1 -eq 0 ] && [ $rc2 -eq 0 ] && [ -n "$waited" ] && [ -f "$waited" ] && cmp -s "$waited" $T/u-after.bin; then
    pass "two users at once: both work, one after the other"
  else echo "    exit $rc1 and $rc2, the one that waited: ${waited:-none}" >>$T/out; fail "two users at once: both work, one after the other"; fi
  check "the users left no file of their own outside their homes" 0 20 sh -c \
    "f=\$(find /run /dev /tmp -xdev \( -user 1000 -o -user 1001 \) ! -path '$T/u1000*' ! -path '$T/u1001*' 2>/dev/null); echo \"\$f\"; [ -z \"\$f\" ]"
fi
unplug lk

lap "udev"
# udev: the generated rule, matched against the USB attributes (ATTRS{idVendor}),
# gives the seat's user access; checked as that user. udev's uaccess reads the seat's
# active user from the file logind would keep.
mkdir -p /run/systemd/seats
printf 'ACTIVE=c1\nACTIVE_UID=1000\nACTIVE_SESSIONS=c1\n' >/run/systemd/seats/seat0
$B udev-rule --vid 3a70 --pid 4620 --vid 3a70 --pid 4623 >/etc/udev/rules.d/70-vtq4620.rules
/opt/vtq/systemd-udevd --daemon >/dev/null 2>&1
udev_ok=no
i=0
while [ ! -e /run/udev/control ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
[ -e /run/udev/control ] && udev_ok=ok
present $udev_ok "udev's daemon" && {
  AS_USER="$SETPRIV --reuid=1000 --regid=1000 --clear-groups env HOME=$T/user"
  mkdir -p $T/user && chown 1000:1000 $T/user
  if board acl --type 2; then
    /opt/vtq/udevadm settle -t 10
    at=$(place acl)
    check "udev-rule: the seat's user may use the board" 0 60 sh -c \
      "$AS_USER $B list 2>&1 | grep -q 'place $at\$' && $AS_USER $B $FAST read --size 24C02 -o $T/user/acl.bin"
    # The user cannot switch the port's power: the tool asks for a re-plug, which the
    # board program does when it hears SIGUSR1.
    $AS_USER $B $FAST write --no-backup $T/good.bin --size 24C02 --confirm --confirm-timeout 30 >$T/replug.out 2>&1 &
    writer=$!
    i=0
    while ! grep -q 'unplug the board at' $T/replug.out && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
    kill -USR1 "$(cat $T/pid.acl)"
    wait $writer
    rc=$?
    cp $T/replug.out $T/out
    if [ $rc -eq 0 ] && grep -q "confirm: the board at $at came back as 3A70:4623 .* after a re-plug: OK" $T/replug.out; then
      pass "write --confirm as a user: the operator re-plugs, the board comes back as the image says"
    else fail "write --confirm as a user: the operator re-plugs, the board comes back as the image says (exit $rc)"; fi
  fi
  unplug acl
  if board noacl --type 2 --vid 3A70 --pid 4622; then
    /opt/vtq/udevadm settle -t 10
    check "udev-rule: a board of other IDs stays closed to the user" 0 30 sh -c \
      "$AS_USER $B list 2>&1 | grep -q 'cannot open /dev/hidraw[0-9]*: Permission denied; a udev rule'"
  fi
  unplug noacl
}
/opt/vtq/udevadm control --exit >/dev/null 2>&1
i=0
while [ -e /run/udev/control ] && [ $i -lt 30 ]; do sleep 0.1; i=$((i + 1)); done
rm -rf /run/udev /run/systemd

lap "access"
# A user without access to the node hears which node, the system's reason and the rule.
if board perm --type 2; then
  check "list as a user without access: the node and the reason" 0 20 sh -c \
    "$SETPRIV --reuid=1000 --regid=1000 --clear-groups $B list 2>&1 | grep -q 'cannot open /dev/hidraw[0-9]*: Permission denied; a udev rule'"
  check "doctor: one line per check, the board among them" 0 30 sh -c "$B doctor | grep -q '^ok    chip 3A70:4620 at $(place perm)'"
fi
unplug perm
check "udev-rule: a rule line for each pair" 0 10 sh -c \
  "$B udev-rule --vid 12ab --pid 0001 --vid 3a70 --pid 4621 | grep -c 'TAG+=\"uaccess\"' | grep -qx 2"

lap "uhid"
# uhid: two chips of one VID:PID on no USB port: the place is each one's HID phys.
if plug uleft --type 2 --phys vtq-test/left && plug uright --type 0 --phys vtq-test/right; then
  check "list: two chips on no USB port, each at its phys" 0 20 sh -c "$B list | grep -c 'place vtq-test/' | grep -qx 2"
  check "read: two chips of one VID:PID need --port" 2 60 $B $FAST read --size 24C02 -o $T/two.bin
  dd if=/dev/urandom of=$T/img.bin bs=256 count=1 2>/dev/null
  check "write --port vtq-test/right: the chosen one of two chips" 0 120 $B $FAST --port vtq-test/right write --no-backup $T/img.bin --size 24C02
  check "verify --port vtq-test/left: the other chip does not hold it" 1 120 $B $FAST --port vtq-test/left verify $T/img.bin
fi
unplug uleft
unplug uright

# uhid: a board whose first HID interface has 5-byte reports but is no chip, and
# whose chip speaks report type 2: the report ID comes from the chip's interface.
if plug first --type 0 --refuse 1 --phys vtq-test/pair && plug second --type 2 --phys vtq-test/pair; then
  check "list: the chip behind a board's second interface" 0 20 sh -c "$B list | grep -q 'report type 2  input report 8 bytes  place vtq-test/pair'"
  check "read: report ID from the interface probed as the chip" 0 120 $B $FAST read --size 24C02 -o $T/pair.bin
fi
unplug second
unplug first

# uhid: a keyboard-like device is no chip and gets no report. It must be there (its
# node, its log opened) for the case to mean anything.
rm -f $T/kbd.log
if plug kbd --type keyboard --vid 046D --pid C31C --log $T/kbd.log; then
  check "the keyboard is there" 0 5 sh -c "grep -q 'HID_ID=0003:0000046D:0000C31C' /sys/class/hidraw/*/device/uevent && test -f $T/kbd.log"
  check "list: a keyboard is no chip" 3 20 $B list
  # The kernel's own LED report (1 byte) may reach it; no chip frame (4, 5 or 8 bytes)
  # and no input report request may.
  check "the keyboard got no report" 0 5 sh -c "cat $T/kbd.log; test -f $T/kbd.log && ! grep -qE '^(get_report|output [458] bytes)' $T/kbd.log"
fi
unplug kbd

lap end
exit $fails
