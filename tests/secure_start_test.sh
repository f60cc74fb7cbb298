#!/usr/bin/env bash
# The real program with a file capability, started by an ordinary user as
# such a capability would be used: it must refuse at once, with one line on
# standard error, show no window and write nothing. The same copy without
# the capability starts and makes its start-up write, so "nothing written"
# means something.
# With SHELL_PROGRAM (velmoractl), the same for it: `set d0=1` writes
# without the capability and is refused with it.
# usage: secure_start_test.sh PROGRAM RECORDING_LIBRARY_DIR [SHELL_PROGRAM]
# Exits 77 (skipped) where file capabilities cannot be set or used here.
set -euo pipefail
program=$1
recording=$2
shell_program=${3:-}

skip() {
  echo "skipped: $*" >&2
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[[ $(id -u) -eq 0 ]] || skip "needs root to set a file capability and to start the program as another user"
command -v setcap >/dev/null || skip "setcap is missing (Debian package libcap2-bin)"
command -v setpriv >/dev/null || skip "setpriv is missing (Debian package util-linux)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Somewhere the ordinary user may enter, apart from the build tree.
chmod 755 "$work"
cp "$program" "$work/velmora"
cp -r "$recording" "$work/recording"
mkdir "$work/out"
chmod 777 "$work/out"
record=$work/out/writes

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
run_program() {
  local seconds=$1
  timeout "$seconds" "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/out" \
    QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH="$work/recording" PORTIO_RECORD="$record" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$work/velmora" 2>"$work/out/stderr"
}

# Without the capability: a window (offscreen), and the write of 0 to 0x378.
status=0
run_program 5 || status=$?
[[ $status -eq 124 ]] || fail "without a capability the program ended by itself (status $status): $(cat "$work/out/stderr")"
grep -qx '888 0 [0-9]*' "$record" 2>/dev/null || fail "without a capability the start-up write is missing"
rm -f "$record"

setcap cap_sys_rawio+ep "$work/velmora" 2>/dev/null || skip "setcap does not work on $work"
# The loader's secure mode comes from the kernel; a nosuid mount, for one, gives none.
cp /bin/cat "$work/cat"
setcap cap_sys_rawio+ep "$work/cat"
secure=$("${as_user[@]}" "$work/cat" /proc/self/auxv | od -An -v -tu8 -w16 | awk '$1 == 23 {print $2}')
[[ $secure == 1 ]] || skip "a file capability gives no secure-execution mode on $work"

status=0
run_program 20 || status=$?
err=$(cat "$work/out/stderr")
[[ $status -eq 1 ]] || fail "with a file capability the exit status is $status, not 1: $err"
[[ $(wc -l <"$work/out/stderr") -eq 1 ]] || fail "not one line on standard error: $err"
for part in "velmora: refusing to run with elevated rights" "file capabilities" "ppdev" "group lp" \
            'as root (sudo modprobe parport_pc ppdev; sudo usermod -aG lp $USER)'; do
  [[ $err == *"$part"* ]] || fail "the line does not say \"$part\": $err"
done
[[ ! -s $record ]] || fail "written in secure-execution mode: $(cat "$record")"
echo "refused: $err"

[[ -n $shell_program ]] || exit 0
cp "$shell_program" "$work/velmoractl"
run_shell_program() {
  timeout 20 "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$work/out" \
    LD_LIBRARY_PATH="$work/recording" PORTIO_RECORD="$record" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" "$work/velmoractl" set d0=1 2>"$work/out/stderr"
}
status=0
run_shell_program || status=$?
[[ $status -eq 0 ]] || fail "velmoractl without a capability: status $status: $(cat "$work/out/stderr")"
grep -qx '888 1 [0-9]*' "$record" 2>/dev/null || fail "velmoractl without a capability wrote nothing"
rm -f "$record"
setcap cap_sys_rawio+ep "$work/velmoractl"
status=0
run_shell_program || status=$?
err=$(cat "$work/out/stderr")
[[ $status -eq 1 ]] || fail "velmoractl with a file capability: status $status, not 1: $err"
[[ $(wc -l <"$work/out/stderr") -eq 1 ]] || fail "velmoractl: not one line on standard error: $err"
[[ $err == "velmoractl: refusing to run with elevated rights"* ]] || fail "velmoractl's line: $err"
[[ ! -s $record ]] || fail "velmoractl wrote in secure-execution mode: $(cat "$record")"
echo "refused: $err"
