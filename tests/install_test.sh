#!/usr/bin/env bash
# `cmake --install` of a build: the program, its port libraries, the menu
# entry and its icon land in the usual places, and the installed program
# finds its own port library, or the simulated one when that comes first on
# LD_LIBRARY_PATH.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$stage"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
program=$root/bin/velmora
[[ -x $program ]] || fail "no program at $program"

# The run path is relative to the program, so it holds wherever the tree goes.
runpath=$(readelf -d "$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[[ $runpath == '$ORIGIN/'* ]] || fail "run path '$runpath' is not relative to the program"
loaded_from=${runpath/\$ORIGIN/$root/bin}  # as the loader spells it
libdir=$(realpath -m "$loaded_from")
[[ -f $libdir/libportio.so ]] || fail "no port library in $libdir, where the run path points"
[[ -f $libdir/simulated/libportio.so ]] || fail "no simulated port library in $libdir/simulated"
[[ ! -e $libdir/recording ]] || fail "the recording library is for tests, not for installing"

desktop=$root/share/applications/velmora.desktop
[[ -f $desktop ]] || fail "no menu entry at $desktop"
desktop-file-validate "$desktop" || fail "the menu entry is not valid"
grep -qx "Exec=$prefix/bin/velmora" "$desktop" || fail "the menu entry does not start $prefix/bin/velmora"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -f $root/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no icon '$icon'"

# Starts the installed program headless, waits until its standard error holds
# a line matching $1, then ends it.
run_until() {
  local pattern=$1 log=$stage/stderr
  shift
  : >"$log"
  # A configuration file of the user running the tests must not move the port.
  env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$stage/config" "$@" "$program" \
    2>"$log" >/dev/null &
  pid=$!
  for _ in $(seq 150); do
    if grep -qE "$pattern" "$log"; then
      kill "$pid"
      wait "$pid" 2>/dev/null || true
      pid=
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  fail "no line matching '$pattern' from the installed program"
}

# Direct port I/O is taken away, as for an ordinary user; the loader says
# which library the start-up write loaded.
no_raw_io=()
if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
  no_raw_io=(setpriv --bounding-set -sys_rawio --inh-caps -sys_rawio)
fi
if readelf -d "$program" | grep -q 'NEEDED.*libasan'; then
  # AddressSanitizer's dlopen interceptor calls the loader from libasan, so
  # the loader searches libasan's run path instead of the program's.
  echo "install: sanitizer build, not checking the run-path load"
else
  run_until "calling init: $loaded_from/libportio.so\$" env LD_DEBUG=libs "${no_raw_io[@]}"
fi

# What the README says about trying the program without a port.
run_until '^simulated port 0x378 <- 0x00 ' env LD_LIBRARY_PATH="$libdir/simulated"

echo "install: 1 passed, 0 failed"
