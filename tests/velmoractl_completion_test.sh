#!/usr/bin/env bash
# velmoractl's bash completion, as bash calls it: the words it offers for
# the word under the cursor.
# usage: velmoractl_completion_test.sh COMPLETION_FILE
set -uo pipefail
source "$1"
kernel=$(mktemp -d)
trap 'rm -rf "$kernel"' EXIT
mkdir "$kernel/parport0" "$kernel/parport2" "$kernel/default"
_velmoractl_parport_dir=$kernel
failed=0

# offers "EXPECTED" WORD...: the words offered for the last WORD.
offers() {
  local expected=$1
  shift
  COMP_WORDS=(velmoractl "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _velmoractl
  local got="${COMPREPLY[*]}"
  if [[ $got != "$expected" ]]; then
    echo "FAIL: velmoractl $*<TAB> offers '$got', not '$expected'" >&2
    failed=1
  fi
}

offers "get set watch list" ""
offers "set" s
offers "--help --version" --
offers "d0 d1 d2 d3 d4 d5 d6 d7 ack busy paperout select error" get ""
offers "paperout" get p
offers "busy" watch --count 3 b
offers "--interval" watch --i
offers "-p --port --json --help" get -
offers "lpt1 lpt2 lpt3 parport0 parport2" get -p ""
offers "parport0 parport2" set --port par
offers "d0= d1= d2= d3= d4= d5= d6= d7= data=" set ""
offers "d3=" set d0=1 d3
offers "d3=1 d3=0 d3=high d3=low d3=on d3=off" set d3=
offers "d3=on d3=off" set d3=o
offers "" set data=
offers "--for" set --f
offers "" set --for ""
offers "d0 d1 d2 d3 d4 d5 d6 d7 ack busy paperout select error" -p lpt2 get ""
offers "--help" list -

[[ $failed -eq 0 ]] && echo "completion: all offered as expected"
exit $failed
