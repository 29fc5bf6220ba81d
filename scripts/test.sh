#!/usr/bin/env bash
# Runs every test of the project: installs what is missing, then each stage of
# scripts/test.d in name order. Stops at the first failing stage.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

need_packages cmake ninja-build g++ libgtest-dev libgmock-dev binutils
need_packages pkg-config libopenal-dev libsndfile1-dev libedit-dev libcairo2-dev python3 # reference engine, shell
need_packages pulseaudio pulseaudio-utils # the live-playback test's sound server
need_packages sox python3-soundfile # tools that read the renders back
mkdir -p "$XW_BUILD/logs"
passed=0
failed=0
for stage in "$XW_ROOT"/scripts/test.d/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== $name"
  log="$XW_BUILD/logs/$name.log"
  start=$SECONDS
  if ! bash "$stage" 2>&1 | tee "$log"; then
    echo "stage $name failed after $((SECONDS - start)) s (log: build/logs/$name.log)"
    exit 1
  fi
  echo "--- $name: $((SECONDS - start)) s"
  # ctest's closing line: "100% tests passed, 0 tests failed out of N"
  while read -r f n; do
    failed=$((failed + f))
    passed=$((passed + n - f))
  done < <(sed -n 's/.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\).*/\1 \2/p' "$log")
done
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
