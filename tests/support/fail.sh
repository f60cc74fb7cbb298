# How the shell tests end early. Source it: fail MESSAGE ends the test as
# failed, skip MESSAGE as skipped (status 77, which ctest is told of).

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "skipped: $*" >&2
  exit 77
}
