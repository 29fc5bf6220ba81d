# The benchmarks in quick mode: each one runs, and the module's hot paths allocate nothing.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages libbenchmark-dev
xw_build "$XW_BUILD/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_BENCH=ON -DXWSOUND2_TESTS=OFF
ctest --test-dir "$XW_BUILD/bench/bench" --output-on-failure
