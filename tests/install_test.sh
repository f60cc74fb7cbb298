#!/usr/bin/env bash
# `cmake --install` of a build: the program, velmoractl, the pins window, its
# port libraries, the menu entries and their icons, the manual pages, the bash
# completion and the drivers to load at boot land in the usual places, and the
# installed programs find their own port library, or the simulated one when
# that comes first on LD_LIBRARY_PATH. Installed under another prefix (--prefix), the
# README's C example builds with the installed header and pkg-config file,
# and the installed Python package (where python/velmora holds it) imports
# and writes: both find the library of that install.
# usage: install_test.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/support/installed_program.sh"
build=$1

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
DESTDIR=$stage cmake --install "$build" >/dev/null
prefix=$(cache CMAKE_INSTALL_PREFIX)
root=$stage$prefix
program=$root/bin/velmora
[[ -x $program ]] || fail "no program at $program"
port_library_dir "$program"
[[ -x $root/bin/velmora-pins ]] || fail "no program at $root/bin/velmora-pins"
[[ $(run_path "$root/bin/velmora-pins") == "$(run_path "$program")" ]] ||
  fail "velmora-pins has another run path than velmora"

# Each window's menu entry, valid, starting the installed program by its full
# path, with its icon in place.
for entry in org.velmora.Velmora:velmora org.velmora.Pins:velmora-pins; do
  desktop=$root/share/applications/${entry%%:*}.desktop
  [[ -f $desktop ]] || fail "no menu entry at $desktop"
  desktop-file-validate "$desktop" || fail "the menu entry $desktop is not valid"
  grep -qx "Exec=$prefix/bin/${entry#*:}" "$desktop" ||
    fail "the menu entry $desktop does not start $prefix/bin/${entry#*:}"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [[ -f $root/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "no icon '$icon' for $desktop"
done

starts_with_both_libraries "$program"
shell_program_works "$root/bin/velmoractl"
pins_program_works "$root/bin/velmora-pins" "$(cache CMAKE_PROJECT_VERSION)"
for page in velmora velmoractl velmora-pins; do
  [[ -f $root/share/man/man1/$page.1.gz ]] || fail "no manual page $page(1)"
done
completion=$root/share/bash-completion/completions/velmoractl
[[ -f $completion ]] || fail "no bash completion at $completion"
bash -c 'source "$1" && complete -p velmoractl' _ "$completion" >/dev/null ||
  fail "the bash completion does not complete velmoractl"
# Under the prefix's lib, where systemd looks (/usr/lib, /usr/local/lib), not
# in the multiarch library folder.
drivers_load_at_boot "$root/lib/modules-load.d/velmora.conf"

source_dir=$(cache velmora_SOURCE_DIR)
libdir_part=$(cache CMAKE_INSTALL_LIBDIR)
other=$stage/other
cmake --install "$build" --prefix "$other" >/dev/null
[[ -f $other/include/velmora/portio.h ]] || fail "no header at $other/include/velmora/portio.h"
[[ -f $other/$libdir_part/pkgconfig/velmora-portio.pc ]] || fail "no velmora-portio.pc in $other/$libdir_part/pkgconfig"
python_source=$(compgen -G "$source_dir/python/velmora/*.py" || true)
site_part=$(cache VELMORA_PYTHON_SITE)
site=$other/$site_part
if [[ -n $python_source ]]; then
  for module in $python_source _install.py; do
    [[ -f $site/velmora/$(basename "$module") ]] || fail "no $(basename "$module") in $site/velmora"
  done
fi
# Where Debian's Python finds it without PYTHONPATH, under the prefixes it knows.
if [[ $prefix == /usr || $prefix == /usr/local ]]; then
  /usr/bin/python3 -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$prefix/$site_part" ||
    fail "$prefix/$site_part is not on Debian's Python path"
fi
if [[ $(cache VELMORA_SANITIZE) == ON ]]; then
  # Its libraries load only into a program built with the sanitizers; the
  # plain build and the package test check the same files.
  echo "sanitizer build: not building the C example nor importing the Python package"
else
  recording=$(realpath "$build/$libdir_part/velmora/recording")
  c_example_works "$source_dir" "$other/$libdir_part/pkgconfig" "$other/$libdir_part/velmora" "$recording"
  if [[ -n $python_source ]]; then
    python_package_works "$site" "$other/$libdir_part/velmora" "$recording" "$(cache CMAKE_PROJECT_VERSION)"
  else
    echo "install: no python/velmora in the source, so no Python package to check"
  fi
fi

echo "install: 1 passed, 0 failed"
