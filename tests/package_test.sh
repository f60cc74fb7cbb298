#!/usr/bin/env bash
# The Debian package of a build, as `cpack -G DEB` makes it: its fields, its
# exact file list in the places Debian expects, lintian without errors, its
# binaries hardened, the drivers it loads at boot, and the program unpacked
# with `dpkg -x` starting with its own port library and with the simulated
# one.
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
[[ -f $deb ]] || fail "no $(basename "$deb"); cpack made: $(ls "$stage/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == velmora && $(field Version) == "$version" &&
   $(field Architecture) == "$arch" ]] || fail "package $(field Package) $(field Version) $(field Architecture)"
for name in Maintainer Section Priority Description; do
  [[ -n $(field "$name") ]] || fail "no $name field"
done
[[ $(field Description | wc -l) -gt 2 ]] || fail "the description has no long text"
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

# Every file, in its place and mode, all owned by root; nothing else.
listing=$(dpkg-deb -c "$deb")
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[[ $owners == root/root ]] || fail "files owned by $owners"
files=$(awk '$1 !~ /^d/ { print $1, $6 }' <<<"$listing" | sort)
expected=$(sort <<EOF_FILES
-rwxr-xr-x ./usr/bin/velmora
-rwxr-xr-x ./usr/bin/velmoractl
-rw-r--r-- ./usr/lib/$multiarch/velmora/libportio.so
-rw-r--r-- ./usr/lib/$multiarch/velmora/simulated/libportio.so
-rw-r--r-- ./usr/lib/modules-load.d/velmora.conf
-rw-r--r-- ./usr/share/applications/org.velmora.Velmora.desktop
-rw-r--r-- ./usr/share/bash-completion/completions/velmoractl
-rw-r--r-- ./usr/share/doc/velmora/changelog.gz
-rw-r--r-- ./usr/share/doc/velmora/copyright
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/velmora.svg
-rw-r--r-- ./usr/share/man/man1/velmora.1.gz
-rw-r--r-- ./usr/share/man/man1/velmoractl.1.gz
-rw-r--r-- ./usr/share/metainfo/org.velmora.Velmora.metainfo.xml
EOF_FILES
)
[[ $files == "$expected" ]] || fail "the package holds:"$'\n'"$files"$'\n'"instead of:"$'\n'"$expected"
dirs=$(awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print $1, $6 }' <<<"$listing")
[[ -z $dirs ]] || fail "folders not 0755: $dirs"

lintian -I --pedantic --fail-on error "$deb" >"$stage/lintian.log" 2>&1 ||
  { cat "$stage/lintian.log" >&2; fail "lintian reports errors"; }
# Hardened without a packager's flags: relocations read-only, bound at once.
if grep -E 'hardening-no-(bindnow|relro)' "$stage/lintian.log" >&2; then
  fail "lintian finds binaries linked without -z relro or -z now"
fi
grep -v 'running with root privileges' "$stage/lintian.log" | sed 's/^/lintian: /' || true

root=$stage/root
dpkg -x "$deb" "$root"
program=$root/usr/bin/velmora
for binary in "$program" "$root/usr/bin/velmoractl" "$root/usr/lib/$multiarch/velmora/libportio.so" \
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

doc=$root/usr/share/doc/velmora
head -1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in the machine-readable format"
grep -qx 'License: MIT' "$doc/copyright" || fail "the copyright file names no MIT licence"
zcat "$doc/changelog.gz" | head -1 | grep -q "^velmora ($version) " ||
  fail "the changelog's newest entry is not version $version"
metainfo=$root/usr/share/metainfo/org.velmora.Velmora.metainfo.xml
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "the metainfo names no MIT licence"
# The metainfo with the menu entry and icon it points to, as software centres
# read them.
appstreamcli validate-tree --no-net "$root" >"$stage/appstream.log" 2>&1 ||
  { cat "$stage/appstream.log" >&2; fail "appstreamcli validate-tree finds errors"; }
grep -qx "Exec=/usr/bin/velmora" "$root/usr/share/applications/org.velmora.Velmora.desktop" ||
  fail "the menu entry does not start /usr/bin/velmora"
for page in velmora velmoractl; do
  warnings=$(zcat "$root/usr/share/man/man1/$page.1.gz" | groff -ww -z -man -Tutf8 2>&1)
  [[ -z $warnings ]] || fail "the manual page $page(1): $warnings"
done

port_library_dir "$program"
[[ $libdir == "$root/usr/lib/$multiarch/velmora" ]] || fail "the run path leads to $libdir"
starts_with_both_libraries "$program"
shell_program_works "$root/usr/bin/velmoractl"

echo "package: $(basename "$deb") passed"
