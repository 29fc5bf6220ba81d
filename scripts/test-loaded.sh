#!/usr/bin/env bash
# Runs the test command several times in a row under a bounded load that this script starts
# and stops itself: twice as many busy processes as there are cores, so that a test that
# leans on an idle machine shows. Stops at the first failing run.
#   scripts/test-loaded.sh [RUNS]   (3 runs unless given)
# XW_LOAD_CPUS (a CPU list such as 0-3) confines the load and the tests to those cores, for a
# shared machine; then the load is twice as many processes as that list holds.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

runs=${1:-3}
pin=()
if [ -n "${XW_LOAD_CPUS:-}" ]; then
  pin=(taskset -c "$XW_LOAD_CPUS")
  cores=$("${pin[@]}" nproc)
else
  cores=$(nproc)
fi
busy=$((2 * cores))

load=()
stop_load() {
  [ ${#load[@]} -eq 0 ] && return 0
  kill "${load[@]}" 2>/dev/null || true
  wait "${load[@]}" 2>/dev/null || true
  load=()
}
trap stop_load EXIT
trap 'exit 130' INT TERM
for ((i = 0; i < busy; i++)); do
  "${pin[@]}" bash -c 'while :; do :; done' &
  load+=($!)
done

for ((run = 1; run <= runs; run++)); do
  echo "=== loaded run $run of $runs: $busy busy processes on $cores cores"
  start=$SECONDS
  if ! "${pin[@]}" bash "$XW_ROOT/scripts/test.sh"; then
    echo "loaded run $run of $runs failed after $((SECONDS - start)) s"
    exit 1
  fi
  echo "--- loaded run $run of $runs passed in $((SECONDS - start)) s"
done
echo "all $runs loaded runs passed"
