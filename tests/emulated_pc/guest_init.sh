#!/bin/busybox sh
# /init of the emulated PC: runs every check in turn and powers off. Each
# line that matters goes to the serial console, where the host reads it:
#   CHECK PASS|FAIL name: detail    STANDIN xx    REPORT ...    MEASURE ...
#   EXIT what status                TIME what seconds    VELMORA-DONE
/bin/busybox mkdir -p /proc /sys /dev /tmp /bin /sbin /usr/bin /usr/sbin
/bin/busybox --install -s
export PATH=/bin:/sbin:/usr/bin:/usr/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
exec </dev/null >/dev/console 2>&1

# BIN (where the programs are) and the sanitizers' options, from the host.
. /etc/velmora-env
cd /tmp

run() {
  what=$1
  shift
  "$@"
  echo "EXIT $what $?"
}

# Seconds since boot, to the hundredth.
uptime_s() {
  read -r up _ </proc/uptime
  echo "$up"
}

load_drivers() {
  for m in parport parport_pc ppdev; do
    insmod /modules/$m.ko || echo "CHECK FAIL setup/insmod-$m: insmod failed"
  done
  # As udev sets them on a desktop system.
  for node in /dev/parport[0-9]*; do
    chown root:lp "$node" && chmod 0660 "$node"
  done
  for d in /proc/sys/dev/parport/parport[0-9]*; do
    echo "PORT ${d##*/} base-addr $(cat "$d/base-addr" | tr '\t' ' ')"
  done
}

echo "VELMORA-START"
# From the kernel's start: most of it unpacking the initramfs.
echo "TIME boot $(uptime_s) s"
load_drivers
# parport_pc's probe writes test patterns at 0x3BC; the stand-in's bytes
# count from here.
run mark "$BIN/emulated_pc_peek" --mark

run lp-user su -s /bin/sh velmora -c "$BIN/emulated_pc_check session lp-user /tmp/kept-lp-user"
run lp-user-kept "$BIN/emulated_pc_check" kept lp-user /tmp/kept-lp-user

# The port at 0xDC00, as a PCI card's: its report first, while nobody holds it.
run card-lp-user su -s /bin/sh velmora -c "$BIN/emulated_pc_check card lp-user /tmp/kept-card"
run card-lp-user-kept "$BIN/emulated_pc_check" kept card-lp-user /tmp/kept-card
run card-root "$BIN/emulated_pc_check" card root

run root-ppdev "$BIN/emulated_pc_check" session root-ppdev /tmp/kept-root-ppdev
run root-ppdev-kept "$BIN/emulated_pc_check" kept root-ppdev /tmp/kept-root-ppdev

run busy "$BIN/emulated_pc_check" busy
run lines su -s /bin/sh velmora -c "$BIN/emulated_pc_check lines"
run ctl-lp-user su -s /bin/sh velmora -c "$BIN/emulated_pc_check ctl lp-user"
# The pins window beside velmoractl, on Qt's offscreen platform: there is
# no display server here.
mkdir -m 0700 /tmp/runtime-velmora && chown velmora /tmp/runtime-velmora
began=$(uptime_s)
run pins-lp-user su -s /bin/sh velmora -c "XDG_RUNTIME_DIR=/tmp/runtime-velmora $BIN/emulated_pc_pins"
echo "TIME pins-lp-user $(awk "BEGIN { print $(uptime_s) - $began }") s"
run measure-ppdev "$BIN/emulated_pc_check" measure ppdev 2000

for m in ppdev parport_pc parport; do
  rmmod $m || echo "CHECK FAIL setup/rmmod-$m: rmmod failed"
done
run root-direct "$BIN/emulated_pc_check" session root-direct /tmp/kept-root-direct
run root-direct-kept "$BIN/emulated_pc_check" kept root-direct /tmp/kept-root-direct
run ctl-root-direct "$BIN/emulated_pc_check" ctl root-direct
run threads "$BIN/emulated_pc_check" threads
run measure-direct "$BIN/emulated_pc_check" measure direct 20000

echo "VELMORA-DONE"
sync
poweroff -f
