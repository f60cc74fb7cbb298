#!/usr/bin/env bash
# Fails unless the shared library LIBRARY defines exactly the dynamic symbols
# named after it: a port library's interface is its C routines alone.
# usage: exports_test.sh LIBRARY SYMBOL...
set -euo pipefail
library=$1
shift
expected=$(printf '%s\n' "$@" | sort)
actual=$(nm -D --defined-only --format=posix "$library" | awk '{print $1}' | sort)
if [[ $actual != "$expected" ]]; then
  echo "$library exports:" >&2
  diff <(echo "$expected") <(echo "$actual") | sed -n 's/^> /  unexpected: /p; s/^< /  missing: /p' >&2
  exit 1
fi
