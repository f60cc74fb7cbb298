#!/usr/bin/env bash
# Runs a libFuzzer target for a fixed number of inputs from a fixed seed,
# starting from the seed files; what it finds goes to a fresh work folder in
# the build tree, never into the seeds.
# usage: run_fuzz.sh FUZZER SEED_DIR WORK_DIR RUNS
set -euo pipefail
fuzzer=$1 seeds=$2 work=$3 runs=$4
rm -rf "$work"
mkdir -p "$work/corpus"
"$fuzzer" -runs="$runs" -seed=1 -max_len=4096 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" 2>&1 | tee "$work/log"
# libFuzzer ends with status 0 only when no input failed; say the figure.
done_line=$(grep -E '^Done [0-9]+ runs' "$work/log")
echo "fuzz: ${done_line#Done }, none failed"
