#!/usr/bin/env bash
# The hardening flags a configure gives velmoractl, for each kind of build
# and with a packager's exported flags: ours on every build, fortified calls
# only where the build optimises and has no sanitizers, and a packager's
# flags after ours, so that theirs have the last word. Configures only; the
# package test checks what the flags make of the binaries.
# usage: hardening_flags_test.sh SOURCE_DIR CXX_COMPILER
set -euo pipefail
source_dir=$1
compiler=$2
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
failures=0
passed=0

ours_compile=(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
ours_link=(-Wl,-z,relro -Wl,-z,now)

# index_of WORD LIST...: the place of WORD in LIST, or nothing.
index_of() {
  local word=$1 k=0
  shift
  for item in "$@"; do
    if [[ $item == "$word" ]]; then
      echo "$k"
      return
    fi
    k=$((k + 1))
  done
}

# check NAME BUILD_TYPE FORTIFY CXXFLAGS LDFLAGS [CMAKE_ARGS...]: configures
# and reads velmoractl's compile and link lines. FORTIFY is yes when ours
# must be there, no when it must not; "A<B" words in CXXFLAGS and LDFLAGS
# are ordered pairs (A ours, B the packager's) that must stand in that order.
check() {
  local name=$1 build_type=$2 fortify=$3 cxxflags=$4 ldflags=$5
  shift 5
  local build=$stage/$name problems=()
  local -a exported_cxx=() exported_ld=() pairs=()
  local word
  for word in $cxxflags; do
    if [[ $word == *'<'* ]]; then
      pairs+=("$word")
      exported_cxx+=("${word#*<}")
    else
      exported_cxx+=("$word")
    fi
  done
  for word in $ldflags; do
    if [[ $word == *'<'* ]]; then
      pairs+=("$word")
      exported_ld+=("${word#*<}")
    else
      exported_ld+=("$word")
    fi
  done
  if ! env CXXFLAGS="${exported_cxx[*]}" LDFLAGS="${exported_ld[*]}" \
      cmake -S "$source_dir" -B "$build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$compiler" \
      -DCMAKE_BUILD_TYPE="$build_type" -DVELMORA_TESTS=OFF "$@" >"$stage/$name.log" 2>&1; then
    tail -n 20 "$stage/$name.log" >&2
    echo "FAIL $name: the configure failed" >&2
    failures=$((failures + 1))
    return
  fi
  local dir=$build/ctl/CMakeFiles/velmoractl.dir
  local -a compile link
  read -ra compile <<<"$(sed -n 's/^CXX_\(FLAGS\|DEFINES\) = //p' "$dir/flags.make" | tr '\n' ' ')"
  read -ra link <<<"$(cat "$dir/link.txt")"

  local flag
  if [[ $name == off ]]; then
    for flag in "${ours_compile[@]}" -D_FORTIFY_SOURCE=2; do
      [[ -z $(index_of "$flag" "${compile[@]}") ]] || problems+=("$flag in the compile line")
    done
    for flag in "${ours_link[@]}"; do
      [[ -z $(index_of "$flag" "${link[@]}") ]] || problems+=("$flag in the link line")
    done
  else
    for flag in "${ours_compile[@]}" -fPIE; do
      [[ -n $(index_of "$flag" "${compile[@]}") ]] || problems+=("no $flag in the compile line")
    done
    for flag in "${ours_link[@]}" -pie; do
      [[ -n $(index_of "$flag" "${link[@]}") ]] || problems+=("no $flag in the link line")
    done
    local ours_fortify
    ours_fortify=$(index_of -D_FORTIFY_SOURCE=2 "${compile[@]}")
    if [[ $fortify == yes && -z $ours_fortify ]]; then
      problems+=("no -D_FORTIFY_SOURCE=2")
    elif [[ $fortify == no && -n $ours_fortify && $cxxflags != *-D_FORTIFY_SOURCE=2* ]]; then
      problems+=("-D_FORTIFY_SOURCE=2 where it does not belong")
    fi
    # A packager's _FORTIFY_SOURCE stands alone.
    if [[ $cxxflags == *_FORTIFY_SOURCE* ]]; then
      local count
      count=$(printf '%s\n' "${compile[@]}" | grep -c '_FORTIFY_SOURCE' || true)
      [[ $count -eq 1 ]] || problems+=("$count definitions of _FORTIFY_SOURCE beside the packager's")
    fi
  fi
  # Each exported flag is there.
  for flag in "${exported_cxx[@]}"; do
    [[ -n $(index_of "$flag" "${compile[@]}") ]] || problems+=("the packager's $flag is missing")
  done
  for flag in "${exported_ld[@]}"; do
    [[ -n $(index_of "$flag" "${link[@]}") ]] || problems+=("the packager's $flag is missing")
  done
  local pair a b line_a line_b
  for pair in "${pairs[@]}"; do
    a=${pair%%<*}
    b=${pair#*<}
    if [[ $a == -Wl,* || $a == -pie ]]; then
      line_a=$(index_of "$a" "${link[@]}")
      line_b=$(index_of "$b" "${link[@]}")
    else
      line_a=$(index_of "$a" "${compile[@]}")
      line_b=$(index_of "$b" "${compile[@]}")
    fi
    if [[ -n $line_a && -n $line_b && $line_a -gt $line_b ]]; then
      problems+=("ours $a comes after the packager's $b")
    fi
  done

  if [[ ${#problems[@]} -eq 0 ]]; then
    echo "ok   $name"
    passed=$((passed + 1))
  else
    local message
    message=$(printf '; %s' "${problems[@]}")
    echo "FAIL $name: ${message:2}" >&2
    echo "  compile: ${compile[*]}"$'\n'"  link: ${link[*]}" >&2
    failures=$((failures + 1))
  fi
}

#     name              build type      fortify  CXXFLAGS  LDFLAGS  CMake arguments
check release           Release         yes      ""        ""
check relwithdebinfo    RelWithDebInfo  yes      ""        ""
check minsizerel        MinSizeRel      yes      ""        ""
check debug             Debug           no       ""        ""
check sanitized         Release         no       ""        ""       -DVELMORA_SANITIZE=ON
check off               Release         no       ""        ""       -DVELMORA_HARDENING=OFF
# Debian's own flags (dpkg-buildflags with hardening=+all), build type None
# as debhelper sets it: they follow ours, and their fortify replaces ours.
check dpkg_buildflags   None            no \
  "-g -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2 -Wformat -Werror=format-security" \
  "-Wl,-z,relro -Wl,-z,now"
# A packager who turns some of it off has the last word.
check packager_off      Release         no \
  "-fstack-protector-strong<-fno-stack-protector -U_FORTIFY_SOURCE" \
  "-Wl,-z,now<-Wl,-z,lazy"

echo "hardening flags: $passed passed, $failures failed"
[[ $failures -eq 0 ]]
