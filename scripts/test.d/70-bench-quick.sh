# The benchmarks in quick mode: each one runs, the module's hot paths allocate nothing, the
# renders through the module match the plain ones, a long file streamed renders the same bytes
# as decoded, and a ten-minute file playing holds no more than its memory goal.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_packages libbenchmark-dev pkg-config libopenal-dev libsndfile1-dev libedit-dev libcairo2-dev valgrind
xw_build "$XW_BUILD/bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXWSOUND2_BENCH=ON -DXWSOUND2_TESTS=OFF
ctest --test-dir "$XW_BUILD/bench/bench" --output-on-failure
