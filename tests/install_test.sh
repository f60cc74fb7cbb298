#!/usr/bin/env bash
# `cmake --install` of a build: the program, velmoractl, its port libraries,
# the menu entry and its icon, the manual pages, the bash completion and the
# drivers to load at boot land in the usual places, and the installed
# programs find their own port library, or the simulated one when that comes
# first on LD_LIBRARY_PATH.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/support/installed_program.sh"
build=$1

DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
root=$stage$prefix
program=$root/bin/velmora
[[ -x $program ]] || fail "no program at $program"
port_library_dir "$program"

desktop=$root/share/applications/org.velmora.Velmora.desktop
[[ -f $desktop ]] || fail "no menu entry at $desktop"
desktop-file-validate "$desktop" || fail "the menu entry is not valid"
grep -qx "Exec=$prefix/bin/velmora" "$desktop" || fail "the menu entry does not start $prefix/bin/velmora"
icon=$(sed -n 's/^Icon=//p' "$desktop")
[[ -f $root/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no icon '$icon'"

starts_with_both_libraries "$program"
shell_program_works "$root/bin/velmoractl"
[[ -f $root/share/man/man1/velmoractl.1.gz ]] || fail "no manual page velmoractl(1)"
completion=$root/share/bash-completion/completions/velmoractl
[[ -f $completion ]] || fail "no bash completion at $completion"
bash -c 'source "$1" && complete -p velmoractl' _ "$completion" >/dev/null ||
  fail "the bash completion does not complete velmoractl"
# Under the prefix's lib, where systemd looks (/usr/lib, /usr/local/lib), not
# in the multiarch library folder.
drivers_load_at_boot "$root/lib/modules-load.d/velmora.conf"

echo "install: 1 passed, 0 failed"
