#!/usr/bin/env bash
# Runs the full benchmark suite and writes docs/performance.md: the machine, the command,
# and each program's figures. Extra arguments go to every benchmark program.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

need_packages cmake ninja-build g++ libbenchmark-dev pkg-config libopenal-dev libsndfile1-dev libedit-dev libcairo2-dev valgrind
mkdir -p "$XW_BUILD"
xw_build "$XW_BUILD/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_BENCH=ON -DXWSOUND2_TESTS=OFF

report="$XW_ROOT/docs/performance.md"
sections=$(mktemp -d)
trap 'rm -rf "$sections"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

i=0
while read -r program; do
  [ -n "$program" ] || continue
  i=$((i + 1))
  echo "=== $(basename "$program")"
  "$program" --report="$sections/$i.md" "$@"
done <"$XW_BUILD/bench/bench/programs.txt"

load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
mhz=$(sed -n 's/^cpu MHz[[:space:]]*: //p' /proc/cpuinfo | head -1)
compiler=$(g++ --version | head -1)
gbench=$(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo unknown)

mkdir -p "$(dirname "$report")"
{
  echo "# Performance"
  echo
  echo "Written by \`bash scripts/bench.sh\`$([ $# -gt 0 ] && printf ' %s' "$@") on $(date -u +%Y-%m-%d)."
  echo
  echo "| machine | |"
  echo "|---|---|"
  echo "| cpu | ${cpu:-unknown}${mhz:+, ${mhz%.*} MHz} |"
  echo "| cores | $(nproc) online of $(nproc --all) |"
  echo "| system | $(uname -sr), $compiler |"
  echo "| build | RelWithDebInfo (-O2 -g); Google Benchmark $gbench from Debian |"
  echo "| load average (1, 5, 15 min) | $load_before before, $load_after after |"
  echo
  echo "The machine may be shared while the suite runs, so times are noisy, ratios of times"
  echo "taken in the same run included: the two sides of a time ratio run in turns, render by"
  echo "render or child by child, and the tables give the median pair with the smallest and"
  echo "largest where they say so. Beside every time ratio stand the instruction counts of both"
  echo "sides, from one run of the same work under Valgrind's callgrind: they do not depend on"
  echo "the load. Where a time ratio lies more than 3 % from its instruction ratio, on either"
  echo "side, it is flagged **apart**; the goals are judged as each table says. Debian's"
  echo "Google Benchmark library reports itself built for debugging; that touches only its own"
  echo "timing loop, which both sides of every ratio share."
  echo
  for f in $(ls "$sections" | sort -n); do cat "$sections/$f"; done
  # By program name: the build directory's own path may hold the word.
  if ! sed 's|.*/||' "$XW_BUILD/bench/bench/programs.txt" | grep -qi render; then
    echo "## Rendering"
    echo
    echo "Not measured yet: it needs the reference engine rendering offline, and a plain program"
    echo "on the same audio library rendering the same scene without the module."
  fi
} >"$report"
echo "wrote docs/performance.md"
