# Shared by the tests of an installed tree (`cmake --install`, the unpacked
# Debian package): their common start, where the program's run path leads,
# and that the program starts with its own port library, or with the
# simulated one when that comes first on LD_LIBRARY_PATH.
#
# Source it first: it gives the test a scratch folder $stage and fail
# MESSAGE, and at the test's exit ends the program it started and removes
# $stage.

set -euo pipefail
stage=$(mktemp -d)
pid=

# shellcheck source=fail.sh
source "$(dirname "${BASH_SOURCE[0]}")/fail.sh"

stop_program() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
}

trap 'stop_program; rm -rf "$stage"' EXIT

# run_path FILE: the run path (RUNPATH) of the program or library FILE, as
# written in it.
run_path() {
  readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p'
}

# port_library_dir PROGRAM: sets loaded_from, the folder of the program's run
# path as the loader spells it, and libdir, the same folder resolved, and
# checks that both port libraries are there.
port_library_dir() {
  local program=$1 runpath
  runpath=$(run_path "$program")
  # Relative to the program, so it holds wherever the tree goes.
  [[ $runpath == '$ORIGIN/'* ]] || fail "run path '$runpath' is not relative to the program"
  loaded_from=${runpath/\$ORIGIN/$(dirname "$program")}
  libdir=$(realpath -m "$loaded_from")
  [[ -f $libdir/libportio.so ]] || fail "no port library in $libdir, where the run path points"
  [[ -f $libdir/simulated/libportio.so ]] || fail "no simulated port library in $libdir/simulated"
  [[ ! -e $libdir/recording ]] || fail "the recording library is for tests, not for installing"
}

# without_raw_io: sets the array no_raw_io to a command prefix that takes
# direct port I/O away from what it starts, as for an ordinary user (empty
# when not root).
without_raw_io() {
  no_raw_io=()
  if [[ $(id -u) -eq 0 ]] && command -v setpriv >/dev/null; then
    no_raw_io=(setpriv --bounding-set -sys_rawio --inh-caps -sys_rawio)
  fi
}

# loaded_port_library COMMAND...: runs COMMAND with the loader's report and
# sets loaded to the port library it loaded, resolved ("" for none).
loaded_port_library() {
  local path
  path=$(env LD_DEBUG=libs "$@" 2>&1 >/dev/null | sed -n 's/.*calling init: \(.*\/libportio\.so\)$/\1/p' | head -1) || true
  loaded=
  if [[ -n $path ]]; then
    loaded=$(realpath "$path")
  fi
}

# run_until PATTERN PROGRAM [COMMAND...]: starts PROGRAM headless, under
# COMMAND if given, waits until its standard error holds a line matching
# PATTERN, then ends it.
run_until() {
  local pattern=$1 program=$2 log=$stage/stderr
  shift 2
  : >"$log"
  # A configuration file of the user running the tests must not move the port.
  env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$stage/config" "$@" "$program" \
    2>"$log" >/dev/null &
  pid=$!
  for _ in $(seq 150); do
    if grep -qE "$pattern" "$log"; then
      stop_program
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$log" >&2
  fail "no line matching '$pattern' from $program"
}

# starts_with_both_libraries PROGRAM: the start-up write goes through the
# library of the program's run path, and through the simulated one when that
# is first on LD_LIBRARY_PATH. Call port_library_dir first.
starts_with_both_libraries() {
  local program=$1
  # Direct port I/O is taken away, as for an ordinary user; the loader says
  # which library the start-up write loaded.
  local no_raw_io=()
  without_raw_io
  if readelf -d "$program" | grep -q 'NEEDED.*libasan'; then
    # GCC's AddressSanitizer calls the loader for dlopen from libasan, so the
    # loader searches libasan's run path instead of the program's.
    echo "sanitizer build with a shared libasan: not checking the run-path load"
  else
    run_until "calling init: $loaded_from/libportio.so\$" "$program" env LD_DEBUG=libs "${no_raw_io[@]}"
  fi
  # What the README says about trying the program without a port.
  run_until '^simulated port 0x378 <- 0x00 ' "$program" env LD_LIBRARY_PATH="$libdir/simulated"
}

# shell_program_works PROGRAM: velmoractl beside the window, with the same run
# path, loads the port library through it, and the simulated one when that
# is first on LD_LIBRARY_PATH. Call port_library_dir for the window first.
shell_program_works() {
  local program=$1 window_runpath runpath out
  [[ -x $program ]] || fail "no program at $program"
  window_runpath=$(run_path "$(dirname "$program")/velmora")
  runpath=$(run_path "$program")
  [[ $runpath == "$window_runpath" ]] || fail "velmoractl's run path '$runpath' is not the window's '$window_runpath'"
  if readelf -d "$program" | grep -q 'NEEDED.*libQt'; then
    fail "velmoractl links Qt"
  fi
  if ! readelf -d "$program" | grep -q 'NEEDED.*libasan'; then
    out=$(env -u LD_LIBRARY_PATH LD_DEBUG=libs XDG_CONFIG_HOME="$stage/config" "$program" list 2>&1 >/dev/null) ||
      fail "velmoractl list with its own library failed: $out"
    grep -q "calling init: $loaded_from/libportio.so\$" <<<"$out" ||
      fail "velmoractl did not load $loaded_from/libportio.so"
  fi
  out=$(env LD_LIBRARY_PATH="$libdir/simulated" XDG_CONFIG_HOME="$stage/config" "$program" list) ||
    fail "velmoractl list with the simulated library failed"
  [[ $out == "This is the simulated port library"* ]] || fail "velmoractl list: $out"
  out=$(env LD_LIBRARY_PATH="$libdir/simulated" "$program" set d0=1 2>&1) ||
    fail "velmoractl set with the simulated library failed: $out"
  [[ $out == "simulated port 0x378 <- 0x01 "* ]] || fail "velmoractl set d0=1: $out"
}

# pins_program_works PROGRAM VERSION: the pins window beside the lamp window,
# with the same run path, gives its version, and once shown (offscreen) reads
# the port through the library of its run path, and through the simulated one
# when that is first on LD_LIBRARY_PATH. Call port_library_dir for the lamp
# window first.
pins_program_works() {
  local program=$1 version=$2 window_runpath runpath out
  [[ -x $program ]] || fail "no program at $program"
  window_runpath=$(run_path "$(dirname "$program")/velmora")
  runpath=$(run_path "$program")
  [[ $runpath == "$window_runpath" ]] || fail "velmora-pins' run path '$runpath' is not the window's '$window_runpath'"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$program" --version 2>&1) ||
    fail "velmora-pins --version failed: $out"
  [[ $out == "velmora-pins $version" ]] || fail "velmora-pins --version: $out"
  local no_raw_io=()
  without_raw_io
  if readelf -d "$program" | grep -q 'NEEDED.*libasan'; then
    echo "sanitizer build with a shared libasan: not checking velmora-pins' run-path load"
  else
    run_until "calling init: $loaded_from/libportio.so\$" "$program" env LD_DEBUG=libs "${no_raw_io[@]}"
  fi
  run_until "calling init: $libdir/simulated/libportio.so\$" "$program" \
    env LD_DEBUG=libs LD_LIBRARY_PATH="$libdir/simulated" "${no_raw_io[@]}"
}

# c_example_works SOURCE_DIR PKGCONFIG_DIR LIBDIR RECORDING_DIR: the README's
# C example, built with nothing but what the pkg-config file in PKGCONFIG_DIR
# gives, runs through the recording library when that is first on
# LD_LIBRARY_PATH, and through the library in LIBDIR (its run path) when not.
c_example_works() {
  local source_dir=$1 pkgconfig_dir=$2 libdir=$3 recording=$4 flags runpath
  awk '/^## For C programs/ { section = 1 } section && /^```c$/ { code = 1; next }
       code && /^```$/ { exit } code' "$source_dir/README.md" >"$stage/example.c"
  [[ -s $stage/example.c ]] || fail "no C example under the README's \"For C programs\""
  flags=$(PKG_CONFIG_LIBDIR=$pkgconfig_dir pkg-config --cflags --libs velmora-portio) ||
    fail "pkg-config finds no velmora-portio in $pkgconfig_dir"
  # shellcheck disable=SC2086  # the flags are words
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$stage/example" "$stage/example.c" $flags ||
    fail "the README's C example does not build with: $flags"
  runpath=$(run_path "$stage/example")
  [[ -n $runpath && $(realpath -m "$runpath") == $(realpath "$libdir") ]] ||
    fail "the C example's RUNPATH '$runpath' is not $libdir"
  env PORTIO_RECORD="$stage/example.record" LD_LIBRARY_PATH="$recording" "$stage/example" ||
    fail "the C example failed with the recording library"
  [[ $(cut -d' ' -f1-2 "$stage/example.record") == "888 32" ]] ||
    fail "the C example recorded: $(cat "$stage/example.record")"
  local no_raw_io
  without_raw_io
  loaded_port_library env -u LD_LIBRARY_PATH "${no_raw_io[@]}" "$stage/example"
  [[ $loaded == "$(realpath "$libdir/libportio.so")" ]] ||
    fail "the C example loaded '$loaded', not $libdir/libportio.so"
}

# python_package_works SITE_DIR LIBDIR RECORDING_DIR VERSION: Debian's Python
# imports the package installed in SITE_DIR (its dist-packages), of VERSION;
# a write through it goes to the recording library when that is first on
# LD_LIBRARY_PATH, and without a stand-in it loads the library in LIBDIR,
# beside it.
python_package_works() {
  local site=$1 libdir=$2 recording=$3 version=$4 out
  local python=(env -u LD_LIBRARY_PATH PYTHONPATH="$site" /usr/bin/python3 -s)
  # From the scratch folder: the source tree's python/ is not on the path.
  out=$(cd "$stage" && "${python[@]}" -c 'import velmora; print(velmora.__version__); print(velmora.__file__)') ||
    fail "import velmora from $site failed"
  [[ $(head -1 <<<"$out") == "$version" ]] || fail "velmora.__version__ is $(head -1 <<<"$out"), not $version"
  [[ $(realpath "$(tail -1 <<<"$out")") == "$(realpath "$site/velmora/__init__.py")" ]] ||
    fail "imported $(tail -1 <<<"$out"), not the package in $site"
  (cd "$stage" && env LD_LIBRARY_PATH="$recording" PORTIO_RECORD="$stage/python.record" \
    PYTHONPATH="$site" /usr/bin/python3 -s -c 'import velmora; velmora.Port(0x378).data = 0x5A') ||
    fail "a write through the package with the recording library failed"
  [[ $(cut -d' ' -f1-2 "$stage/python.record" 2>/dev/null) == "888 90" ]] ||
    fail "the package's write recorded: $(cat "$stage/python.record" 2>/dev/null)"
  loaded_port_library bash -c 'cd "$1" && shift && exec "$@"' _ "$stage" "${python[@]}" -c 'import velmora; velmora.report()'
  [[ $loaded == "$(realpath "$libdir/libportio.so")" ]] ||
    fail "the package loaded '$loaded', not $libdir/libportio.so beside it"
}

# drivers_load_at_boot FILE: the modules-load.d file names the parallel-port
# drivers for systemd-modules-load, one a line, and nothing that would take
# the port from us or from the printer: not lp, no blacklist, no options.
drivers_load_at_boot() {
  local file=$1 modules
  [[ -f $file ]] || fail "no list of drivers to load at boot at $file"
  grep -qE '^#' "$file" || fail "$file says nothing of why it is there"
  # What systemd-modules-load reads: all but blank lines and comments.
  modules=$(grep -vE '^[[:space:]]*([#;]|$)' "$file")
  [[ $modules == $'parport_pc\nppdev' ]] ||
    fail "$file loads:"$'\n'"$modules"$'\n'"instead of parport_pc and ppdev, one a line"
}
