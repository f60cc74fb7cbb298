#!/usr/bin/env bash
# The real program with a file capability, started by an ordinary user as
# such a capability would be used: it must refuse at once, with one line on
# standard error, show no window and write nothing. The same copy without
# the capability starts and makes its start-up write, so "nothing written"
# means something.
# With SHELL_PROGRAM (velmoractl), the same for it: `set d0=1` writes
# without the capability and is refused with it. With PINS_PROGRAM
# (velmora-pins), which writes nothing, the same for its reads.
# usage: secure_start_test.sh PROGRAM RECORDING_LIBRARY_DIR [SHELL_PROGRAM [PINS_PROGRAM]]
# Exits 77 (skipped) where file capabilities cannot be set or used here.
set -euo pipefail
program=$1
recording=$2
shell_program=${3:-}
pins_program=${4:-}

# shellcheck source=support/fail.sh
source "$(dirname "$0")/support/fail.sh"

[[ $(id -u) -eq 0 ]] || skip "needs root to set a file capability and to start the program as another user"
command -v setcap >/dev/null || skip "setcap is missing (Debian package libcap2-bin)"
command -v setpriv >/dev/null || skip "setpriv is missing (Debian package util-linux)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Somewhere the ordinary user may enter, apart from the build tree.
chmod 755 "$work"
cp -r "$recording" "$work/recording"
mkdir "$work/out"
chmod 777 "$work/out"
record=$work/out/writes
reads=$work/out/reads

# The sanitizer build reads its suppression files, and its symbolizer the
# program's files, as that user, and the tree may lie where nobody cannot
# read (under /root): give it copies of the suppressions, and no symbolizer
# (they name libraries, which the sanitizer knows without one).
readable_options() {
  local options=$1 name=$2 out=() option
  [[ $name != asan || -z $options ]] || out+=(symbolize=0)
  local IFS=:
  for option in $options; do
    if [[ $option == suppressions=?* ]]; then
      cp "${option#suppressions=}" "$work/out/$name.supp"
      chmod 644 "$work/out/$name.supp"
      option=suppressions=$work/out/$name.supp
    fi
    out+=("$option")
  done
  echo "${out[*]}"
}
ASAN_OPTIONS=$(readable_options "${ASAN_OPTIONS:-}" asan)
LSAN_OPTIONS=$(readable_options "${LSAN_OPTIONS:-}" lsan)
UBSAN_OPTIONS=$(readable_options "${UBSAN_OPTIONS:-}" ubsan)

as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
# run NAME SECONDS ARGS...: the copy $work/NAME as the ordinary user, its
# standard error in $work/out/stderr, its exit status in $status.
run() {
  local name=$1 seconds=$2
  shift 2
  status=0
  timeout "$seconds" "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/out" \
    QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$work/recording" PORTIO_RECORD="$record" \
    PORTIO_READS="$reads" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$work/$name" "$@" 2>"$work/out/stderr" || status=$?
}

# The loader's secure mode comes from the kernel; a nosuid mount, for one, gives none.
cp /bin/cat "$work/cat"
setcap cap_sys_rawio+ep "$work/cat" 2>/dev/null || skip "setcap does not work on $work"
secure=$("${as_user[@]}" "$work/cat" /proc/self/auxv | od -An -v -tu8 -w16 | awk '$1 == 23 {print $2}')
[[ $secure == 1 ]] || skip "a file capability gives no secure-execution mode on $work"

# What the refusal names beyond its first words, the same in both programs.
# shellcheck disable=SC2016 # $USER is for the reader to fill in
parts=("file capabilities" "ppdev" "group lp"
       'as root (sudo modprobe parport_pc ppdev; sudo usermod -aG lp $USER)')

# One program per row: its name, how it runs without the capability (the
# seconds it is given, its status: 124 for a window, which stays until it is
# ended, and the write it makes, or for the pins window the address it reads
# and the byte there), then its arguments.
declare -A copies=([velmora]=$program [velmoractl]=$shell_program [velmora-pins]=$pins_program)
rows=(
  "velmora      5  124 888 0"
  "velmoractl   20 0   888 1 set d0=1"
  "velmora-pins 5  124 888 0"
)
for row in "${rows[@]}"; do
  read -r name seconds expected_status address byte args <<<"$row"
  copy=${copies[$name]}
  [[ -n $copy ]] || continue
  trail=$record
  [[ $name != velmora-pins ]] || trail=$reads
  # shellcheck disable=SC2086 # the arguments are words of their own
  set -- $args
  cp "$copy" "$work/$name"

  run "$name" "$seconds" "$@"
  [[ $status -eq $expected_status ]] ||
    fail "$name without a capability: status $status, not $expected_status: $(cat "$work/out/stderr")"
  grep -qx "$address $byte [0-9]*" "$trail" 2>/dev/null ||
    fail "$name without a capability: the access of $byte at $address is missing"
  rm -f "$record" "$reads"

  setcap cap_sys_rawio+ep "$work/$name"
  run "$name" 20 "$@"
  err=$(cat "$work/out/stderr")
  [[ $status -eq 1 ]] || fail "$name with a file capability: status $status, not 1: $err"
  [[ $(wc -l <"$work/out/stderr") -eq 1 ]] || fail "$name: not one line on standard error: $err"
  [[ $err == "$name: refusing to run with elevated rights"* ]] || fail "$name's line: $err"
  for part in "${parts[@]}"; do
    [[ $err == *"$part"* ]] || fail "$name's line does not say \"$part\": $err"
  done
  [[ ! -s $record ]] || fail "$name wrote in secure-execution mode: $(cat "$record")"
  [[ ! -s $reads ]] || fail "$name read in secure-execution mode: $(cat "$reads")"
  echo "refused: $err"
done
