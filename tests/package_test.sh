#!/usr/bin/env bash
# The Debian packages of a build, as one `cpack -G DEB` makes them: velmora,
# libportio-dev and (where python/velmora holds the Python package)
# python3-velmora. Their fields, their exact file lists in the places Debian
# expects, lintian without errors, the binaries hardened, the drivers loaded
# at boot; the programs unpacked with `dpkg -x` starting with their own port
# library and with the simulated one (the lamp window, velmoractl and the pins
# window); the README's C example built with the
# unpacked pkg-config file; the unpacked Python package imported and writing.
# usage: package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR CXX_COMPILER WARNINGS_AS_ERRORS
# A package is made from a build configured for /usr, the packager's way
# (README); PACKAGE_BUILD_DIR keeps that build between runs.
set -euo pipefail
source "$(dirname "$0")/support/installed_program.sh"
source_dir=$1
build=$2
compiler=$3
warnings_as_errors=$4

# quietly COMMAND...: runs it with its output in a log that only a failure shows.
quietly() {
  if ! "$@" >"$stage/log" 2>&1; then
    tail -n 40 "$stage/log" >&2
    fail "$* failed"
  fi
}
quietly cmake -S "$source_dir" -B "$build" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DVELMORA_TESTS=OFF \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="$warnings_as_errors"
quietly cmake --build "$build" --parallel "$(nproc)"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache CMAKE_PROJECT_VERSION)
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# Into a folder of its own, so that nothing of it stays in the build folder.
quietly cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/out"
deb=$stage/out/velmora_${version}_$arch.deb
dev_deb=$stage/out/libportio-dev_${version}_$arch.deb
python_deb=$stage/out/python3-velmora_${version}_all.deb
made=("$deb" "$dev_deb")
# The Python package's modules are the other helper's: checked wherever the
# source holds them, and then the package must exist.
if compgen -G "$source_dir/python/velmora/*.py" >/dev/null; then
  made+=("$python_deb")
fi
for package in "${made[@]}"; do
  [[ -f $package ]] || fail "no $(basename "$package"); cpack made: $(ls "$stage/out")"
done
[[ $(ls "$stage/out"/*.deb | wc -l) -eq ${#made[@]} ]] || fail "cpack made: $(ls "$stage/out")"

# package_fields DEB NAME ARCHITECTURE SECTION: its own name, the build's
# version, a maintainer, a summary of its own and a long description.
summaries=
package_fields() {
  local package=$1 name=$2 architecture=$3 section=$4 value
  for field in Package Version Architecture Section Priority; do
    value=$(dpkg-deb -f "$package" "$field")
    case $field in
      Package) [[ $value == "$name" ]] ;;
      Version) [[ $value == "$version" ]] ;;
      Architecture) [[ $value == "$architecture" ]] ;;
      Section) [[ $value == "$section" ]] ;;
      Priority) [[ $value == optional ]] ;;
    esac || fail "$name: $field: $value"
  done
  [[ -n $(dpkg-deb -f "$package" Maintainer) ]] || fail "$name: no Maintainer field"
  [[ $(dpkg-deb -f "$package" Description | wc -l) -gt 2 ]] || fail "$name: the description has no long text"
  # sed reads to the end where head would stop: dpkg-deb, cut off mid-write,
  # would end on SIGPIPE, and the assignment's status end the test silently.
  summaries+=$(dpkg-deb -f "$package" Description | sed -n 1p)$'\n'
}
package_fields "$deb" velmora "$arch" electronics
package_fields "$dev_deb" libportio-dev "$arch" libdevel
[[ ! -f $python_deb ]] || package_fields "$python_deb" python3-velmora all python
[[ -z $(sort <<<"$summaries" | uniq -d) ]] || fail "two packages share a summary: $summaries"
field() { dpkg-deb -f "$deb" "$1"; }
# The further packages need velmora of their very version, and nothing of
# the window's.
[[ $(dpkg-deb -f "$dev_deb" Depends) == "velmora (= $version)" ]] ||
  fail "libportio-dev: Depends: $(dpkg-deb -f "$dev_deb" Depends)"
if [[ -f $python_deb ]]; then
  [[ $(dpkg-deb -f "$python_deb" Depends) == "python3, velmora (= $version)" ]] ||
    fail "python3-velmora: Depends: $(dpkg-deb -f "$python_deb" Depends)"
fi
# Found from the binaries by dpkg-shlibdeps, and the plug-in that no binary
# names: the window's platform. The icon is built in as PNGs: the program
# runs without Qt's SVG plug-ins.
depends=$(field Depends)
for package in libqt6widgets6 libc6 libstdc++6 qt6-qpa-plugins; do
  [[ ", $depends," == *", $package"[\ ,]* ]] || fail "Depends: $depends does not name $package"
done
[[ ", $depends," != *", libqt6svg6"[\ ,]* ]] || fail "Depends: $depends names libqt6svg6"
# The layout's font, and Qt's Wayland plug-in for a Wayland desktop.
recommends=$(field Recommends)
for package in fonts-liberation2 qt6-wayland; do
  [[ ", $recommends," == *", $package"[\ ,]* ]] || fail "Recommends: $recommends does not name $package"
done

# files_are DEB EXPECTED: every file, in its place and mode, all owned by
# root; nothing else; every folder 0755.
files_are() {
  local package=$1 expected listing owners files dirs
  expected=$(sort <<<"$2")
  listing=$(dpkg-deb -c "$package")
  owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
  [[ $owners == root/root ]] || fail "$(basename "$package"): files owned by $owners"
  files=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort)
  [[ $files == "$expected" ]] ||
    fail "$(basename "$package") holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$expected"
  dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }' <<<"$listing")
  [[ -z $dirs ]] || fail "$(basename "$package"): folders not 0755: $dirs"
}
files_are "$deb" "$(cat <<EOF_FILES
-rwxr-xr-x ./usr/bin/velmora
-rwxr-xr-x ./usr/bin/velmora-pins
-rwxr-xr-x ./usr/bin/velmoractl
-rw-r--r-- ./usr/lib/$multiarch/velmora/libportio.so
-rw-r--r-- ./usr/lib/$multiarch/velmora/simulated/libportio.so
-rw-r--r-- ./usr/lib/modules-load.d/velmora.conf
-rw-r--r-- ./usr/share/applications/org.velmora.Pins.desktop
-rw-r--r-- ./usr/share/applications/org.velmora.Velmora.desktop
-rw-r--r-- ./usr/share/bash-completion/completions/velmoractl
-rw-r--r-- ./usr/share/doc/velmora/changelog.gz
-rw-r--r-- ./usr/share/doc/velmora/copyright
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/velmora-pins.svg
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/velmora.svg
-rw-r--r-- ./usr/share/man/man1/velmora-pins.1.gz
-rw-r--r-- ./usr/share/man/man1/velmora.1.gz
-rw-r--r-- ./usr/share/man/man1/velmoractl.1.gz
-rw-r--r-- ./usr/share/metainfo/org.velmora.Velmora.metainfo.xml
EOF_FILES
)"
files_are "$dev_deb" "\
-rw-r--r-- ./usr/include/velmora/portio.h
-rw-r--r-- ./usr/lib/$multiarch/pkgconfig/velmora-portio.pc
-rw-r--r-- ./usr/share/doc/libportio-dev/changelog.gz
-rw-r--r-- ./usr/share/doc/libportio-dev/copyright"
if [[ -f $python_deb ]]; then
  modules=
  for module in "$source_dir"/python/velmora/*.py; do
    [[ $(basename "$module") == _install.py ]] ||
      modules+="-rw-r--r-- ./usr/lib/python3/dist-packages/velmora/$(basename "$module")"$'\n'
  done
  files_are "$python_deb" "$modules-rw-r--r-- ./usr/lib/python3/dist-packages/velmora/_install.py
-rw-r--r-- ./usr/share/doc/python3-velmora/changelog.gz
-rw-r--r-- ./usr/share/doc/python3-velmora/copyright"
fi

lintian -I --pedantic --fail-on error "${made[@]}" >"$stage/lintian.log" 2>&1 ||
  { cat "$stage/lintian.log" >&2; fail "lintian reports errors"; }
# Hardened without a packager's flags: relocations read-only, bound at once.
if grep -E 'hardening-no-(bindnow|relro)' "$stage/lintian.log" >&2; then
  fail "lintian finds binaries linked without -z relro or -z now"
fi
grep -v 'running with root privileges' "$stage/lintian.log" | sed 's/^/lintian: /' || true

root=$stage/root
for package in "${made[@]}"; do
  dpkg -x "$package" "$root"
done
program=$root/usr/bin/velmora
for binary in "$program" "$root/usr/bin/velmora-pins" "$root/usr/bin/velmoractl" "$root/usr/lib/$multiarch/velmora/libportio.so" \
              "$root/usr/lib/$multiarch/velmora/simulated/libportio.so"; do
  if readelf -S --wide "$binary" | grep -qE ' \.(symtab|debug_[a-z]+) '; then
    fail "${binary#"$root"} is not stripped"
  fi
done

# Debian's hardening in every ELF file of the package, as hardening-check
# finds it: stack protector, PIE (a shared library passes as such), RELRO and
# immediate binding. Its verdict on fortified calls is not asked: where every
# call that _FORTIFY_SOURCE could check has a size unknown at compile time,
# or one the compiler proved safe, all stay plain calls and it finds "only
# unprotected functions" (with Clang, whose C++ gets no checked printf
# family from glibc, in every file). That every file was compiled with it is
# read from the build's compile commands instead. Control-flow protection
# is not asked either: the linker marks a binary only when every object in
# it has it, and Debian 12's C start-up files do not.
elves=()
while IFS= read -r -d '' file; do
  if readelf -h "$file" >/dev/null 2>&1; then
    elves+=("$file")
  fi
done < <(find "$root" -type f -print0)
[[ ${#elves[@]} -gt 0 ]] || fail "no ELF file in the package"
for elf in "${elves[@]}"; do
  report=$(hardening-check --nofortify --nocfprotection "$elf") ||
    fail "hardening-check ${elf#"$root"}:"$'\n'"$report"
done
unfortified=$(grep '"command":' "$build/compile_commands.json" | grep -v -- ' -D_FORTIFY_SOURCE=2 ' || true)
[[ -z $unfortified ]] || fail "compiled without -D_FORTIFY_SOURCE=2:"$'\n'"$unfortified"

drivers_load_at_boot "$root/usr/lib/modules-load.d/velmora.conf"

for package in "${made[@]}"; do
  doc=$root/usr/share/doc/$(dpkg-deb -f "$package" Package)
  head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$doc/copyright is not in the machine-readable format"
  grep -qx 'License: MIT' "$doc/copyright" || fail "$doc/copyright names no MIT licence"
  zcat "$doc/changelog.gz" | sed -n 1p | grep -q "^velmora ($version) " ||
    fail "$doc/changelog.gz: the newest entry is not version $version"
done
metainfo=$root/usr/share/metainfo/org.velmora.Velmora.metainfo.xml
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no MIT licence"
# The metainfo with the menu entry and icon it points to, as software centres
# read them.
appstreamcli validate-tree --no-net "$root" >"$stage/appstream.log" 2>&1 ||
  { cat "$stage/appstream.log" >&2; fail "appstreamcli validate-tree finds errors"; }
grep -qx "Exec=/usr/bin/velmora" "$root/usr/share/applications/org.velmora.Velmora.desktop" ||
  fail "the menu entry does not start /usr/bin/velmora"
grep -qx "Exec=/usr/bin/velmora-pins" "$root/usr/share/applications/org.velmora.Pins.desktop" ||
  fail "the pins window's menu entry does not start /usr/bin/velmora-pins"
grep -qx "    <binary>velmora-pins</binary>" "$metainfo" || fail "the metainfo does not name velmora-pins"
for page in velmora velmoractl velmora-pins; do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -ww -z -man -Tutf8 2>&1)
  [[ -z $warnings ]] || fail "the manual page $page(1): $warnings"
done

port_library_dir "$program"
[[ $libdir == "$root/usr/lib/$multiarch/velmora" ]] || fail "the run path leads to $libdir"
[[ $(run_path "$root/usr/bin/velmora-pins") == "$(run_path "$program")" ]] ||
  fail "velmora-pins has another run path than velmora"
starts_with_both_libraries "$program"
shell_program_works "$root/usr/bin/velmoractl"
pins_program_works "$root/usr/bin/velmora-pins" "$version"

# For C programs and from Python, with what the packages unpacked hold; the
# recording library of the package's build stands in.
recording=$build/$(cache CMAKE_INSTALL_LIBDIR)/velmora/recording
c_example_works "$source_dir" "$root/usr/lib/$multiarch/pkgconfig" "$libdir" "$recording"
if [[ -f $python_deb ]]; then
  python_package_works "$root/usr/lib/python3/dist-packages" "$libdir" "$recording" "$version"
else
  echo "package: no python/velmora in the source, so no python3-velmora to check"
fi

echo "package: $(cd "$stage/out" && ls -- *.deb | tr '\n' ' ')passed"
