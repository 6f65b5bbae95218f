#!/bin/sh
# The cases of the kernel end-to-end test, run by the VM's init: simulated chips
# behind /dev/uhid, the CLI without --simulate. One line per case; the exit status
# is the number of failed cases. Every step is bounded by a timeout.
B=/opt/vtq/vtq4620
CHIP=/opt/vtq/vtq_uhid_chip
T=/tmp/vtq
mkdir -p $T $T/home
# write saves a backup under the home folder first.
export HOME=$T/home
cd $T
fails=0
FAST="--read-pause 0 --write-pause 4"

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1"; fails=$((fails + 1)); sed 's/^/    /' $T/out | tail -8; }
# check NAME WANTED_EXIT SECONDS COMMAND...
check() {
  name=$1; want=$2; secs=$3; shift 3
  timeout "$secs" "$@" >$T/out 2>&1
  rc=$?
  if [ "$rc" -eq "$want" ]; then pass "$name"; else echo "    exit $rc, wanted $want" >>$T/out; fail "$name"; fi
}
nodes() { ls /sys/class/hidraw 2>/dev/null | wc -l; }
# plug NAME ARGS...: starts a chip program and waits (at most 5 s) for its node.
plug() {
  name=$1; shift
  before=$(nodes)
  $CHIP --name "$name" "$@" 2>>$T/chip.err &
  echo $! >$T/pid.$name
  i=0
  while [ "$(nodes)" -le "$before" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  [ "$(nodes)" -gt "$before" ] || echo "    no hidraw node for $name" >>$T/chip.err
}
# unplug NAME: ends the chip program (it destroys its device) and waits for it.
unplug() {
  pid=$(cat $T/pid.$1)
  kill "$pid" 2>/dev/null
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null
  sleep 0.3
}
size_of() { case $1 in 24C02) echo 256 ;; 24C04) echo 512 ;; 24C08) echo 1024 ;; 24C16) echo 2048 ;; esac; }

echo "kernel $(uname -r)"
check "list: no chip present" 3 20 $B list

# Every report type with every EEPROM type: write (with its read-back), verify, read.
for type in 0 1 2; do
  for eeprom in 24C02 24C04 24C08 24C16; do
    plug "t$type-$eeprom" --type $type --eeprom $eeprom
    dd if=/dev/urandom of=$T/img.bin bs=$(size_of $eeprom) count=1 2>/dev/null
    check "list: report type $type" 0 20 $B list
    check "write: report type $type, $eeprom" 0 240 $B $FAST write --no-backup $T/img.bin --size $eeprom
    check "verify: report type $type, $eeprom" 0 240 $B $FAST verify $T/img.bin --size $eeprom
    rm -f $T/back.bin
    check "read: report type $type, $eeprom" 0 240 $B $FAST read --size $eeprom -o $T/back.bin
    check "read gives what was written: report type $type, $eeprom" 0 5 cmp $T/img.bin $T/back.bin
    unplug "t$type-$eeprom"
  done
done

# Two chips with different IDs: both listed, each reached by --chip.
plug a --type 2 --pid 4620
plug b --type 1 --pid 4621
check "list: two chips with different IDs" 0 20 sh -c "$B list | grep -c 46 | grep -qx 2"
check "read --chip: the second of two chips" 0 120 $B $FAST --chip 3A70:4621 read --size 24C02 -o $T/b.bin
unplug a
unplug b

# Two boards with the same IDs: both listed with their places; a command that
# talks to a chip needs --port (exit 2 without, both named); --port reaches one.
plug left --type 2 --phys vtq-test/left
plug right --type 0 --phys vtq-test/right
check "list: two boards with the same IDs" 0 20 sh -c "$B list | grep -c 'place vtq-test/' | grep -qx 2"
check "list --json: place, node, report type, input length" 0 20 sh -c \
  "$B --json list | grep -q '\"place\": \"vtq-test/right\"' && $B --json list | grep -q '\"input_length\": 5'"
check "read: two boards with the same IDs need --port" 2 60 $B $FAST read --size 24C02 -o $T/two.bin
dd if=/dev/urandom of=$T/img.bin bs=256 count=1 2>/dev/null
check "write --port: the chosen one of two boards" 0 120 $B $FAST --port vtq-test/right write --no-backup $T/img.bin --size 24C02
check "verify --port: the other board does not hold it" 1 120 $B $FAST --port vtq-test/left verify $T/img.bin
unplug left
unplug right

# A board whose first HID interface has 5-byte reports but is no chip, and whose
# chip speaks report type 2: the report ID comes from the chip's interface.
plug first --type 0 --refuse 1 --phys vtq-test/pair
plug second --type 2 --phys vtq-test/pair
check "list: the chip behind a board's second interface" 0 20 sh -c "$B list | grep -q 'report type 2  input report 8 bytes  place vtq-test/pair'"
check "read: report ID from the interface probed as the chip" 0 120 $B $FAST read --size 24C02 -o $T/pair.bin
unplug second
unplug first

# wait: returns when a chip arrives, and --gone when it leaves.
rm -f $T/wait.out
timeout 30 $B wait >$T/wait.out 2>&1 &
waiter=$!
sleep 1
plug late --type 1 --phys vtq-test/late
wait $waiter
rc=$?
cp $T/wait.out $T/out
if [ $rc -eq 0 ] && grep -q "place vtq-test/late" $T/wait.out; then pass "wait: a chip plugged in"; else fail "wait: a chip plugged in (exit $rc)"; fi
timeout 30 $B --port vtq-test/late wait --gone >$T/wait.out 2>&1 &
waiter=$!
sleep 1
unplug late
wait $waiter
rc=$?
cp $T/wait.out $T/out
if [ $rc -eq 0 ] && grep -q "place vtq-test/late" $T/wait.out; then pass "wait --gone: the chip unplugged"; else fail "wait --gone: the chip unplugged (exit $rc)"; fi

# A chip unplugged in the middle of a read and of a write: exit 4, no hang.
plug gone-r --type 2 --unplug-after 300
check "read: chip unplugged in the middle" 4 60 $B $FAST read --size 24C02 -o $T/gone.bin --force
unplug gone-r
plug gone-w --type 0 --unplug-after 300
dd if=/dev/urandom of=$T/img.bin bs=256 count=1 2>/dev/null
check "write: chip unplugged in the middle" 4 60 $B $FAST write --no-backup $T/img.bin --size 24C02
unplug gone-w

# A chip that stops answering: the kernel gives up on the report, the tool fails.
plug mute --type 1 --mute-after 200
check "read: chip stops answering" 4 120 $B $FAST read --size 24C02 -o $T/mute.bin --force
unplug mute

# A keyboard-like device is no chip and gets no report.
rm -f $T/kbd.log
plug kbd --type keyboard --vid 046D --pid C31C --log $T/kbd.log
check "list: a keyboard is no chip" 3 20 $B list
check "the keyboard got no report" 1 5 test -s $T/kbd.log
unplug kbd

# A user without access to the node hears which node, the system's reason and the rule.
plug perm --type 2
check "list as a user without access: the node and the reason" 0 20 sh -c \
  "/opt/vtq/setpriv --reuid=1000 --regid=1000 --clear-groups $B list 2>&1 | grep -q 'cannot open /dev/hidraw[0-9]*: Permission denied; a udev rule'"
# doctor and udev-rule against the kernel's nodes.
check "doctor: one line per check, the chip among them" 0 30 sh -c "$B doctor | grep -q '^ok    chip 3A70:4620 at vtq-test/perm'"
check "udev-rule: a rule line for each pair" 0 10 sh -c \
  "$B udev-rule --vid 12ab --pid 0001 --vid 3a70 --pid 4621 | grep -c 'TAG+=\"uaccess\"' | grep -qx 2"
unplug perm

exit $fails
